// GNOME's display configuration through sd-bus: org.gnome.Mutter.DisplayConfig on the session bus, and
// the same interface as Cinnamon's window manager (muffin) offers it under its own name.
// GetCurrentState gives the monitors, their modes and the logical monitors (the layout); a change is one
// ApplyMonitorsConfig with the whole layout, since mutter switches off any monitor left out of it.
#include "winuser/gnome/Gnome.h"

#include <poll.h>
#include <systemd/sd-bus.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string_view>
#include <utility>

#include "winuser/SdBus.h"
#include "winuser/gnome/GnomeState.h"

namespace winuser {

namespace {

using namespace gnome;

// Where a desktop offers the interface. Muffin's copy has the same methods and signal with the same
// signatures, under its own names, but lacks the ApplyMonitorsConfigAllowed property.
struct Desktop {
    const char* backend;  // the backend's name, for admitModes and messages
    const char* serviceName;
    const char* objectPath;
    const char* interfaceName;
    bool hasApplyAllowed;
};

constexpr Desktop gnomeDesktop{"gnome", "org.gnome.Mutter.DisplayConfig", "/org/gnome/Mutter/DisplayConfig",
                               "org.gnome.Mutter.DisplayConfig", true};
constexpr Desktop cinnamonDesktop{"cinnamon", "org.cinnamon.Muffin.DisplayConfig",
                                  "/org/cinnamon/Muffin/DisplayConfig", "org.cinnamon.Muffin.DisplayConfig",
                                  false};
// No call waits longer than this for mutter: a stuck compositor must not hang the window.
constexpr std::uint64_t callTimeoutUsec = 5'000'000;

// ApplyMonitorsConfig's methods.
constexpr std::uint32_t methodTemporary = 1;
constexpr std::uint32_t methodPersistent = 2;

// How long the first state of a connection, read before its matches were in place, is trusted without
// them: the same rule as the RandR snapshot's (far longer than one listing takes, far shorter than
// anything outside this process needs to change the configuration and have someone ask again).
constexpr auto trustFirstFor = std::chrono::milliseconds(2);

// What one desktop's row asked on a new connection: its GetCurrentState, which never starts a service
// (a name without an owner answers at once with an error, so the answer also says whether the desktop
// is there); or, for a row that is seldom the one (ownerOnly), only whether its name has an owner.
struct FirstAsk {
    sd_bus_slot* call = nullptr;
    Message reply;           // once answered
    int error = 0;           // a negative errno when the question could not be sent
    bool ownerOnly = false;  // asked NameHasOwner only
    bool taken = false;      // by a row of the table, which asks anew the next time

    ~FirstAsk() { clear(); }
    void clear() {
        call = sd_bus_slot_unref(call);
        reply.m = sd_bus_message_unref(reply.m);
        error = 0;
        ownerOnly = false;
    }
};

class GnomeService final : public DisplayService {
public:
    // Takes the connection; the answer of first is the service's first state.
    GnomeService(sd_bus* bus, const Desktop& desktop, const FirstAsk& first) : bus_(bus), desktop_(desktop) {
        // A desktop whose name has an owner that did not answer (stuck, or not mutter): the first read
        // fails as a call of its own would have, without waiting for it once more.
        firstFailed_ = sd_bus_message_is_method_error(first.reply.m, nullptr) || !take(first.reply.m);
        // Counted from when the model is made, as the RandR snapshot's trust is: a listing of many
        // modes must not outlast it while the state is still being taken in. The connection was just
        // processed up to the answer, so the first listing need not look at it again.
        if (!firstFailed_) firstAt_ = lastPump_ = std::chrono::steady_clock::now();
    }
    ~GnomeService() override {
        sd_bus_slot_unref(changedSlot_);
        sd_bus_slot_unref(ownerSlot_);
        sd_bus_flush_close_unref(bus_);
    }

    // Sends first's question for desktop; the answer comes in while the connection is processed.
    static void ask(sd_bus* bus, const Desktop& desktop, FirstAsk& first) {
        Message call;
        int r = sd_bus_message_new_method_call(bus, &call.m, desktop.serviceName, desktop.objectPath,
                                               desktop.interfaceName, "GetCurrentState");
        if (r >= 0) r = sd_bus_message_set_auto_start(call.m, 0);
        if (r >= 0) r = sd_bus_call_async(bus, &first.call, call.m, &GnomeService::onFirstAnswer, &first, 0);
        first.error = r < 0 ? r : 0;
    }

    static void askOwner(sd_bus* bus, const Desktop& desktop, FirstAsk& first) {
        first.ownerOnly = true;
        int r = sd_bus_call_method_async(bus, &first.call, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                                         "org.freedesktop.DBus", "NameHasOwner", &GnomeService::onFirstAnswer,
                                         &first, "s", desktop.serviceName);
        first.error = r < 0 ? r : 0;
    }

    // The cache rule: the state of one GetCurrentState is used until a MonitorsChanged signal or a new
    // owner of the service's name arrives, or this process applies a change; the connection's first
    // state, for trustFirstFor (see subscribe). Signals are taken from the connection here, without
    // waiting (see pump).
    const DisplayConfig* read() override {
        if (std::exchange(firstFailed_, false)) return nullptr;
        if (firstAt_ && std::chrono::steady_clock::now() - *firstAt_ >= trustFirstFor) {
            firstAt_.reset();
            fresh_ = false;
        }
        if (!pump()) return nullptr;
        if (!fresh_ && !fetch()) return nullptr;
        return &config_;
    }

    LONG apply(const DisplayConfig& config, std::size_t device, std::size_t mode, bool persist) override {
        if (device >= config.devices.size() || mode >= config.devices[device].modes.size())
            return DISP_CHANGE_BADMODE;
        const std::string connector = config.devices[device].name;
        const std::string modeId = config.devices[device].modes[mode].key;
        if (!pump() || (!haveState_ && !fetch())) return DISP_CHANGE_FAILED;
        for (int attempt = 0;; ++attempt) {
            BusError error;
            LONG result = applyTo(state_, connector, modeId, persist, error);
            // Whatever happened, what we hold may no longer be what mutter shows.
            fresh_ = false;
            if (result != DISP_CHANGE_FAILED || !error.is(SD_BUS_ERROR_ACCESS_DENIED) || attempt > 0)
                return result;
            // Access denied: a stale serial, or changes not allowed at all. Only the first is worth a
            // second try, against the configuration as it is now.
            const std::uint32_t before = state_.serial;
            if (!applyAllowed() || !fetch() || state_.serial == before) return DISP_CHANGE_FAILED;
        }
    }

    // GNOME keeps what a persistent change stored in its own files, and its interface does not say
    // what that is.
    bool storedMode(const DisplayConfig&, std::size_t, DisplayMode&) override { return false; }

    bool desktopRestoresSettings() const override { return true; }

private:
    // Subscribes to what makes a state read before stale: MonitorsChanged, and a new owner of the name
    // (mutter restarted). The matches go out without waiting for their replies, right before the
    // connection's second call, the first that has to be read behind them (the bus handles a
    // connection's messages in order, so they are in place before it): the first state came before
    // them, so it is trusted for trustFirstFor only, and then read once more. So the first listing sends
    // no more than its one question.
    int subscribe() {
        if (unsubscribed_) {
            // A match that did not go in: both are asked for once more, behind the state read next.
            changedSlot_ = sd_bus_slot_unref(changedSlot_);
            ownerSlot_ = sd_bus_slot_unref(ownerSlot_);
            unsubscribed_ = false;
        }
        int r = changedSlot_
                    ? 0
                    : sd_bus_match_signal_async(bus_, &changedSlot_, desktop_.serviceName,
                                                desktop_.objectPath, desktop_.interfaceName,
                                                "MonitorsChanged", &GnomeService::onChange,
                                                &GnomeService::onSubscribed, this);
        if (r < 0 || ownerSlot_) return r;
        const std::string owner = std::string(
                                      "type='signal',sender='org.freedesktop.DBus',path='/org/"
                                      "freedesktop/DBus',interface='org.freedesktop.DBus',member="
                                      "'NameOwnerChanged',arg0='") +
                                  desktop_.serviceName + "'";
        return sd_bus_add_match_async(bus_, &ownerSlot_, owner.c_str(), &GnomeService::onChange,
                                      &GnomeService::onSubscribed, this);
    }

    // The bus's answer to a match. Without a handler of its own sd-bus closes the connection when a
    // match fails to go in, and it takes a reply that it has not yet handled when the call's time runs
    // out for a failure as well (a listing that ended before the bus answered, then a pause before the
    // next call, as when someone picks a mode). Here a failed match only means that no state is
    // trusted until the matches are in place again.
    static int onSubscribed(sd_bus_message* reply, void* self, sd_bus_error*) {
        if (sd_bus_message_is_method_error(reply, nullptr)) {
            auto* service = static_cast<GnomeService*>(self);
            service->unsubscribed_ = true;
            service->fresh_ = false;
        }
        return 0;
    }

    // MonitorsChanged, or the name's owner changed.
    static int onChange(sd_bus_message*, void* self, sd_bus_error*) {
        static_cast<GnomeService*>(self)->fresh_ = false;
        return 0;
    }

    // Handles what the connection has received, without blocking. False when the connection is gone.
    // It runs for every mode of a listing, where a system call per mode would be most of the cost, so
    // while the state is fresh it looks at most once a millisecond; a change announced in the last
    // millisecond is as good as one whose signal is still on its way.
    bool pump() {
        const auto now = std::chrono::steady_clock::now();
        if (fresh_ && now - lastPump_ < std::chrono::milliseconds(1)) return true;
        lastPump_ = now;
        std::uint64_t queued = 0;
        pollfd socket{sd_bus_get_fd(bus_), POLLIN, 0};
        if (sd_bus_get_n_queued_read(bus_, &queued) >= 0 && queued == 0 && ::poll(&socket, 1, 0) == 0)
            return true;
        int r;
        while ((r = sd_bus_process(bus_, nullptr)) > 0) {
        }
        return r >= 0;
    }

    static int onFirstAnswer(sd_bus_message* reply, void* first, sd_bus_error*) {
        auto* ask = static_cast<FirstAsk*>(first);
        ask->reply.m = sd_bus_message_ref(reply);
        return 0;
    }

    bool fetch() {
        BusError error;
        Message reply;
        fresh_ = haveState_ = false;
        if ((!changedSlot_ || !ownerSlot_ || unsubscribed_) && subscribe() < 0) return false;
        firstAt_.reset();  // this call goes after the matches
        if (sd_bus_call_method(bus_, desktop_.serviceName, desktop_.objectPath, desktop_.interfaceName,
                               "GetCurrentState", &error.error, &reply.m, "") < 0)
            return false;
        return take(reply.m);
    }

    // The state of a GetCurrentState reply.
    bool take(sd_bus_message* reply) {
        fresh_ = haveState_ = false;
        State state;
        if (readState(reply, state) < 0) return false;
        state_ = std::move(state);
        modelOf(state_, config_, desktop_.backend);
        // A signal received while waiting for the reply is handled at the next read, and makes it ask
        // again: one call too many at worst, never a change missed.
        fresh_ = haveState_ = true;
        return true;
    }

    // Without the property (muffin) a refusal of a fresh serial is taken as final by the caller anyway.
    bool applyAllowed() {
        if (!desktop_.hasApplyAllowed) return true;
        BusError error;
        int allowed = 0;
        if (sd_bus_get_property_trivial(bus_, desktop_.serviceName, desktop_.objectPath,
                                        desktop_.interfaceName, "ApplyMonitorsConfigAllowed", &error.error,
                                        'b', &allowed) < 0)
            return false;
        return allowed != 0;
    }

    // One ApplyMonitorsConfig: state's layout with only connector's mode replaced by modeId.
    LONG applyTo(const State& state, const std::string& connector, const std::string& modeId, bool persist,
                 BusError& error) {
        Change change;
        if (LONG planned = planChange(state, connector, modeId, change); planned != DISP_CHANGE_SUCCESSFUL)
            return planned;
        const std::vector<LogicalMonitor>& layout = change.layout;
        const std::size_t target = change.target;
        const GnomeMode* wanted = change.wanted;

        Message call, reply;
        int r = sd_bus_message_new_method_call(bus_, &call.m, desktop_.serviceName, desktop_.objectPath,
                                               desktop_.interfaceName, "ApplyMonitorsConfig");
        if (r >= 0)
            r = sd_bus_message_append(call.m, "uu", state.serial,
                                      persist ? methodPersistent : methodTemporary);
        if (r >= 0) r = sd_bus_message_open_container(call.m, 'a', "(iiduba(ssa{sv}))");
        for (auto& logical : layout) {
            if (r >= 0) r = sd_bus_message_open_container(call.m, 'r', "iiduba(ssa{sv})");
            if (r >= 0)
                r = sd_bus_message_append(call.m, "iidub", logical.x, logical.y, logical.scale,
                                          logical.transform, int(logical.primary));
            if (r >= 0) r = sd_bus_message_open_container(call.m, 'a', "(ssa{sv})");
            for (std::size_t i : logical.monitors) {
                const GnomeMonitor& monitor = state.monitors[i];
                const GnomeMode* mode = i == target ? wanted : currentMode(monitor);
                if (!mode) continue;
                if (r >= 0) r = sd_bus_message_open_container(call.m, 'r', "ssa{sv}");
                if (r >= 0)
                    r = sd_bus_message_append(call.m, "ss", monitor.id.connector.c_str(), mode->id.c_str());
                if (r >= 0) {
                    if (monitor.underscanning)
                        r = sd_bus_message_append(call.m, "a{sv}", 1, "enable_underscanning", "b", 1);
                    else
                        r = sd_bus_message_append(call.m, "a{sv}", 0);
                }
                if (r >= 0) r = sd_bus_message_close_container(call.m);
            }
            if (r >= 0) r = sd_bus_message_close_container(call.m);
            if (r >= 0) r = sd_bus_message_close_container(call.m);
        }
        if (r >= 0) r = sd_bus_message_close_container(call.m);
        // The layout mode it is in, where the service takes one: mutter 50 would otherwise go over to
        // its default, the logical one, and every position would be read in the other mode.
        const bool keepLayoutMode = state.supportsChangingLayoutMode &&
                                    (state.layoutMode == layoutLogical || state.layoutMode == layoutPhysical);
        if (r >= 0)
            r = keepLayoutMode
                    ? sd_bus_message_append(call.m, "a{sv}", 1, "layout-mode", "u", state.layoutMode)
                    : sd_bus_message_append(call.m, "a{sv}", 0);
        if (r < 0) return DISP_CHANGE_FAILED;

        if (sd_bus_call(bus_, call.m, callTimeoutUsec, &error.error, &reply.m) >= 0)
            return DISP_CHANGE_SUCCESSFUL;
        // Mutter answers an unknown connector or mode, or a layout it cannot show, with InvalidArgs.
        if (error.is(SD_BUS_ERROR_INVALID_ARGS)) return DISP_CHANGE_BADMODE;
        return DISP_CHANGE_FAILED;
    }

    sd_bus* bus_;
    const Desktop& desktop_;
    sd_bus_slot* changedSlot_ = nullptr;
    sd_bus_slot* ownerSlot_ = nullptr;
    bool unsubscribed_ = false;  // a match failed to go in (see onSubscribed)
    std::chrono::steady_clock::time_point lastPump_;
    bool firstFailed_ = false;
    // While the first state is the one read before the matches were in place: when it was read.
    std::optional<std::chrono::steady_clock::time_point> firstAt_;
    bool haveState_ = false;  // state_ holds a whole GetCurrentState
    bool fresh_ = false;      // ... and nothing has changed since
    State state_;
    DisplayConfig config_;
};

// Whether the session bus is sure to be absent, told without sd-bus: with no address in the
// environment sd-bus connects to $XDG_RUNTIME_DIR/bus, and where that is missing its attempt only
// costs the time it takes (a socket set up and dropped), before every other desktop's backend is tried.
bool noSessionBus() {
    const char* address = std::getenv("DBUS_SESSION_BUS_ADDRESS");
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    if ((address && *address) || !runtime || runtime[0] != '/') return false;
    return ::access((std::string(runtime) + "/bus").c_str(), F_OK) != 0 && errno == ENOENT;
}

// GNOME's row and Cinnamon's, which the table of backends tries one right after the other, both ask
// the session bus. The first of them to be tried asks for both on one new connection, in one batch (two
// round trips in all with the connection's own: its authentication, then everything else): its own
// GetCurrentState, and only whether the other's name has an owner (a Cinnamon session then asks for its
// state, a round trip more, where GNOME's or none is the common case). So a first GNOME listing sends
// what a client that makes one GetCurrentState sends, and the answer that neither desktop is there
// costs what the question does. A row that finds no owner leaves the connection and the other row's
// answer for that row, and the second such row closes it. A connection left so is used only while the
// environment still names the bus it was made for (and, where one row is tried alone, closed only with
// the process).
struct Asked {
    sd_bus* bus = nullptr;
    int openError = 0;  // why there is no connection: a negative errno
    std::string address;
    FirstAsk desktops[2];  // gnomeDesktop's, cinnamonDesktop's

    ~Asked() { sd_bus_flush_close_unref(bus); }
};
std::unique_ptr<Asked> spare;

std::string sessionBusAddress() {
    const char* address = std::getenv("DBUS_SESSION_BUS_ADDRESS");
    return address ? address : "";
}

// Processes the connection until first has its answer (a call's error when it timed out, or the
// connection went). False when the question was never sent or the connection failed.
bool awaitAnswer(sd_bus* bus, const FirstAsk& first) {
    if (first.error < 0) return false;
    while (!first.reply.m) {
        int r = sd_bus_process(bus, nullptr);
        if (r > 0) continue;
        if (r == 0) r = sd_bus_wait(bus, UINT64_MAX);
        if (r < 0 && r != -EINTR) return false;
    }
    return sd_bus_is_open(bus) > 0;
}

std::string busSilent(const char* message, int error) {
    return std::string("the session bus does not answer (") + (message ? message : std::strerror(error)) + ")";
}

std::unique_ptr<DisplayService> openService(const Desktop& desktop, std::string& why) {
    const std::size_t row = &desktop == &gnomeDesktop ? 0 : 1;
    std::unique_ptr<Asked> asked = std::move(spare);
    if (asked && (asked->address != sessionBusAddress() || asked->desktops[row].taken)) asked.reset();
    if (!asked) {
        asked = std::make_unique<Asked>();
        asked->address = sessionBusAddress();
        asked->openError = noSessionBus() ? -ENOENT : sd_bus_open_user(&asked->bus);
        if (asked->openError >= 0) {
            sd_bus_set_method_call_timeout(asked->bus, callTimeoutUsec);
            GnomeService::ask(asked->bus, desktop, asked->desktops[row]);
            GnomeService::askOwner(asked->bus, row == 0 ? cinnamonDesktop : gnomeDesktop,
                                   asked->desktops[1 - row]);
        }
    }
    FirstAsk& first = asked->desktops[row];
    first.taken = true;
    if (asked->openError < 0) {
        why = std::string("no session bus (") + std::strerror(-asked->openError) + ")";
        // The other row, tried next, is told the same without looking again.
        if (!asked->desktops[0].taken || !asked->desktops[1].taken) spare = std::move(asked);
        return nullptr;
    }
    auto unanswered = [&] {
        const sd_bus_error* error = first.reply.m ? sd_bus_message_get_error(first.reply.m) : nullptr;
        why = busSilent(error ? error->message : nullptr, first.error < 0 ? -first.error : EIO);
        return nullptr;
    };
    if (!awaitAnswer(asked->bus, first)) return unanswered();
    if (first.ownerOnly) {
        int hasOwner = 0;
        if (sd_bus_message_is_method_error(first.reply.m, nullptr) ||
            sd_bus_message_read(first.reply.m, "b", &hasOwner) < 0)
            return unanswered();
        if (hasOwner) {
            first.clear();
            GnomeService::ask(asked->bus, desktop, first);
            if (!awaitAnswer(asked->bus, first)) return unanswered();
        }
    }
    // Still ownerOnly here: the name has no owner.
    bool owned = !first.ownerOnly &&
                 !sd_bus_message_is_method_error(first.reply.m, SD_BUS_ERROR_SERVICE_UNKNOWN) &&
                 !sd_bus_message_is_method_error(first.reply.m, SD_BUS_ERROR_NAME_HAS_NO_OWNER);
    if (sd_bus_message_is_method_error(first.reply.m, SD_BUS_ERROR_NO_REPLY)) {
        // No answer in time: a stuck owner (whose row it stays, as any call to it then fails), or a
        // stuck bus, which the bus itself tells apart.
        BusError error;
        Message reply;
        int hasOwner = 0;
        int r = sd_bus_call_method(asked->bus, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                                   "org.freedesktop.DBus", "NameHasOwner", &error.error, &reply.m, "s",
                                   desktop.serviceName);
        if (r >= 0) r = sd_bus_message_read(reply.m, "b", &hasOwner);
        if (r < 0) {
            why = busSilent(error.error.message, -r);
            return nullptr;
        }
        owned = hasOwner;
    }
    if (!owned) {
        why = std::string("no display configuration on the session bus (") + desktop.serviceName + ")";
        if (!asked->desktops[0].taken || !asked->desktops[1].taken) spare = std::move(asked);
        return nullptr;
    }
    return std::make_unique<GnomeService>(std::exchange(asked->bus, nullptr), desktop, first);
}

}  // namespace

std::unique_ptr<DisplayService> openGnomeService(std::string& why) {
    return openService(gnomeDesktop, why);
}

std::unique_ptr<DisplayService> openCinnamonService(std::string& why) {
    return openService(cinnamonDesktop, why);
}

}  // namespace winuser
