// What every backend on a Wayland output protocol does alike with libwayland-client: find the session's
// display as libwayland would, connect once and learn its globals, wait for the compositor with a
// deadline (so that a stuck compositor never hangs the caller), keep the state by the compositor's own
// events, and drop a connection that broke or timed out, to connect again at the next call.
//
// The backends of the table that speak such a protocol (KWin's, then wlroots') share one connection while
// the table is tried: the first connects and reads the globals once; one whose protocol the globals do
// not offer hands the display on to the next, which binds its own globals on it. The globals alone say
// which protocol the compositor has, so the choice costs one connection and one round trip, and the
// backend chosen keeps that connection.
#pragma once

#include <wayland-client.h>

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "winuser/DisplayService.h"

namespace winuser::wayland {

using Clock = std::chrono::steady_clock;

// No wait for a compositor is longer than this.
inline constexpr std::chrono::milliseconds waitLimit{5000};

enum class Wait { done, timedOut, broken };

// The socket to connect to: WAYLAND_DISPLAY, else wayland-0 when it exists in XDG_RUNTIME_DIR and the
// session is not an X11 one (whose wayland-0 is another session's). Empty, with why set to one line for
// the user, when there is none: an X11 session must not wait on a socket nobody listens on.
std::string displaySocket(std::string& why);

// Whoever binds a display's globals: it is told of each, those announced before it came too.
class RegistryHandler {
public:
    virtual void global(wl_registry* registry, std::uint32_t name, std::string_view interface,
                        std::uint32_t version) = 0;
    virtual void globalRemove(std::uint32_t name) = 0;

protected:
    ~RegistryHandler() = default;
};

// One connection to a compositor, and its registry.
class Display {
public:
    ~Display();
    Display(const Display&) = delete;
    Display& operator=(const Display&) = delete;

    // Connects to socket and makes one round trip, which brings the globals. Null with why set otherwise.
    static std::unique_ptr<Display> open(const std::string& socket, std::string& why);

    const std::string& socket() const { return socket_; }
    // Whether the compositor announced a global of that interface (and has not taken it back).
    bool offers(std::string_view interface) const;

    // From now on the registry's events go to handler, starting with every global announced so far; then
    // one round trip: the binds the handler made go out, and the bound objects' first state comes back.
    // False with why set when the compositor does not answer.
    bool attach(RegistryHandler& handler, std::string& why);

    // Handles events until *flag is true, the connection breaks or the deadline passes. With flag null
    // it handles what the socket holds now without waiting, and says done unless the connection broke.
    Wait dispatch(const bool* flag, Clock::time_point deadline);
    // One round trip: every event the compositor sent before it saw this request has been handled.
    Wait sync(Clock::time_point deadline);

private:
    struct Global {
        std::uint32_t name;
        std::string interface;
        std::uint32_t version;
    };
    Display() = default;
    static void onGlobal(void* self, wl_registry* registry, std::uint32_t name, const char* interface,
                         std::uint32_t version);
    static void onGlobalRemove(void* self, wl_registry* registry, std::uint32_t name);
    static const wl_registry_listener registryListener;

    std::string socket_;
    wl_display* display_ = nullptr;
    wl_registry* registry_ = nullptr;
    std::vector<Global> globals_;  // until a handler is attached
    RegistryHandler* handler_ = nullptr;
};

// What a backend keeps of one connection: the display with its objects bound, and whether an event
// changed what the model shows since it was last built. Each backend's connection binds its globals
// and builds the model from what their events said.
class Connection : public RegistryHandler {
public:
    virtual ~Connection() = default;

    // Binds this backend's globals on display and reads their first state. False with why set otherwise.
    bool open(std::unique_ptr<Display> display, std::string& why);

    // Handles what the socket holds now, without waiting. False when the connection is gone.
    bool pump() { return display_->dispatch(nullptr, Clock::now()) == Wait::done; }
    // Waits until flag is true, the connection breaks, or the deadline passes.
    Wait waitFor(const bool& flag, Clock::time_point deadline) { return display_->dispatch(&flag, deadline); }
    Wait sync(Clock::time_point deadline) { return display_->sync(deadline); }

    // True once since the model was last built: an event changed what it would show.
    bool takeChanged() { return std::exchange(changed_, false); }
    // Builds the model, or brings it up to date, from what the events said.
    virtual void fill(DisplayConfig& config) = 0;
    // False once what the backend speaks through is gone (its global taken back).
    virtual bool alive() const { return true; }

protected:
    // After the first state came: whether the compositor described itself enough to be used.
    virtual bool usable(const std::string& socket, std::string& why) = 0;

    bool changed_ = true;

private:
    // Last, so that the derived connection's objects are destroyed before the display goes.
    std::unique_ptr<Display> display_;
};

// A backend's check of a display and its connection on it: null with why set when the display does not
// offer what the backend speaks. It leaves display as it was then, for the next backend of the table, or
// resets it where no later backend could use it.
using Connect = std::unique_ptr<Connection> (*)(std::unique_ptr<Display>& display, std::string& why);

// The service of a backend on an output protocol: the cache rule, and a connection made again after one
// was dropped (so that a compositor started again on the same display is used again).
class Service : public DisplayService {
public:
    // The model is built again only after an event changed what it shows. The socket is looked at once
    // a millisecond at most while nothing changed, as a listing reads once per mode; an event of the
    // last millisecond is as good as one still on its way.
    const DisplayConfig* read() override;

protected:
    Service(std::string socket, Connect connect, std::unique_ptr<Connection> connection)
        : socket_(std::move(socket)), connect_(connect), connection_(std::move(connection)) {}

    // Before a change: the connection with what the socket holds handled, made again if there was none;
    // null (and dropped) when it is gone. The next read looks at the socket again, whatever happens.
    Connection* current();
    // Drops the connection: a compositor reads nothing more of a client gone, so a change that timed out
    // does not happen behind a failure reported.
    void drop() { connection_.reset(); }
    Connection* connection() const { return connection_.get(); }

    // Whether device and mode name a mode of config.
    static bool names(const DisplayConfig& config, std::size_t device, std::size_t mode) {
        return device < config.devices.size() && mode < config.devices[device].modes.size();
    }

private:
    bool connected();

    std::string socket_;
    Connect connect_;
    std::unique_ptr<Connection> connection_;
    Clock::time_point lastPump_;
    DisplayConfig config_;
};

// The first connection of a backend, on the display the backend before it handed on or else a new one.
// Null with why set when there is no display or it does not offer what the backend speaks; then the
// display is handed on to the next backend of the table (unless SCREENMODES_BACKEND named this one).
std::unique_ptr<Connection> firstConnection(Connect connect, std::string& why, std::string& socket);

// The opener of a backend whose service is S (made of the socket and its first connection).
template <typename S>
std::unique_ptr<DisplayService> openService(Connect connect, std::string& why) {
    std::string socket;
    std::unique_ptr<Connection> connection = firstConnection(connect, why, socket);
    if (!connection) return nullptr;
    return std::make_unique<S>(std::move(socket), std::move(connection));
}

}  // namespace winuser::wayland
