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

class GnomeService final : public DisplayService {
public:
    GnomeService(sd_bus* bus, const Desktop& desktop) : bus_(bus), desktop_(desktop) {}
    ~GnomeService() override {
        sd_bus_slot_unref(changedSlot_);
        sd_bus_slot_unref(ownerSlot_);
        sd_bus_flush_close_unref(bus_);
    }

    // Subscribes to what makes a state read before stale: MonitorsChanged, and a new owner of the name
    // (mutter restarted). The matches go out without waiting for their replies; the bus handles them in
    // order, so they are in place before the first GetCurrentState.
    int subscribe() {
        int r = sd_bus_match_signal_async(bus_, &changedSlot_, desktop_.serviceName, desktop_.objectPath,
                                          desktop_.interfaceName, "MonitorsChanged", &GnomeService::onChange,
                                          nullptr, this);
        if (r < 0) return r;
        return sd_bus_match_signal_async(bus_, &ownerSlot_, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                                         "org.freedesktop.DBus", "NameOwnerChanged", &GnomeService::onOwner,
                                         nullptr, this);
    }

    // The cache rule: the state of one GetCurrentState is used until a MonitorsChanged signal or a new
    // owner of the service's name arrives, or this process applies a change. Signals are taken from the
    // connection here, without waiting (see pump).
    const DisplayConfig* read() override {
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
    static int onChange(sd_bus_message*, void* self, sd_bus_error*) {
        static_cast<GnomeService*>(self)->fresh_ = false;
        return 0;
    }

    static int onOwner(sd_bus_message* m, void* self, sd_bus_error*) {
        auto* service = static_cast<GnomeService*>(self);
        const char* name = nullptr;
        if (sd_bus_message_read_basic(m, 's', &name) >= 0 && name &&
            std::strcmp(name, service->desktop_.serviceName) == 0)
            service->fresh_ = false;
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

    bool fetch() {
        BusError error;
        Message reply;
        fresh_ = haveState_ = false;
        if (sd_bus_call_method(bus_, desktop_.serviceName, desktop_.objectPath, desktop_.interfaceName,
                               "GetCurrentState", &error.error, &reply.m, "") < 0)
            return false;
        State state;
        if (readState(reply.m, state) < 0) return false;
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
            r = keepLayoutMode ? sd_bus_message_append(call.m, "a{sv}", 1, "layout-mode", "u", state.layoutMode)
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
    std::chrono::steady_clock::time_point lastPump_;
    bool haveState_ = false;  // state_ holds a whole GetCurrentState
    bool fresh_ = false;      // ... and nothing has changed since
    State state_;
    DisplayConfig config_;
};

// Whether the session bus is sure to be absent, told without sd-bus: with no address in the
// environment sd-bus connects to $XDG_RUNTIME_DIR/bus, and where that is missing its attempt only
// costs the time it takes (a socket set up and dropped), twice, since GNOME's row and Cinnamon's both
// ask, before every other desktop's backend is tried.
bool noSessionBus() {
    const char* address = std::getenv("DBUS_SESSION_BUS_ADDRESS");
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    if ((address && *address) || !runtime || runtime[0] != '/') return false;
    return ::access((std::string(runtime) + "/bus").c_str(), F_OK) != 0 && errno == ENOENT;
}

// GNOME's row and Cinnamon's, which the table of backends tries one right after the other, both ask
// the session bus whether their name has an owner. A connection that found no GNOME is kept for
// Cinnamon's question instead of being made again (and, where GNOME's row is tried alone, closed only
// with the process); it is used only while the environment still names the bus it was made for.
sd_bus* spareBus = nullptr;
std::string spareAddress;

std::string sessionBusAddress() {
    const char* address = std::getenv("DBUS_SESSION_BUS_ADDRESS");
    return address ? address : "";
}

std::unique_ptr<DisplayService> openService(const Desktop& desktop, bool keepSpare, std::string& why) {
    sd_bus* bus = std::exchange(spareBus, nullptr);
    if (bus && spareAddress != sessionBusAddress()) bus = sd_bus_flush_close_unref(bus);
    int r = bus ? 0 : noSessionBus() ? -ENOENT : sd_bus_open_user(&bus);
    if (r < 0) {
        why = std::string("no session bus (") + std::strerror(-r) + ")";
        return nullptr;
    }
    sd_bus_set_method_call_timeout(bus, callTimeoutUsec);
    BusError error;
    Message reply;
    int owned = 0;
    r = sd_bus_call_method(bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                           "NameHasOwner", &error.error, &reply.m, "s", desktop.serviceName);
    if (r >= 0) r = sd_bus_message_read(reply.m, "b", &owned);
    if (r < 0) {
        why = std::string("the session bus does not answer (") +
              (error.error.message ? error.error.message : std::strerror(-r)) + ")";
        sd_bus_flush_close_unref(bus);
        return nullptr;
    }
    if (!owned) {
        why = std::string("no display configuration on the session bus (") + desktop.serviceName + ")";
        if (keepSpare) {
            spareBus = bus;
            spareAddress = sessionBusAddress();
        } else {
            sd_bus_flush_close_unref(bus);
        }
        return nullptr;
    }
    auto service = std::make_unique<GnomeService>(bus, desktop);
    if ((r = service->subscribe()) < 0) {
        why = std::string("cannot watch the display configuration (") + std::strerror(-r) + ")";
        return nullptr;
    }
    return service;
}

}  // namespace

std::unique_ptr<DisplayService> openGnomeService(std::string& why) {
    return openService(gnomeDesktop, true, why);
}

std::unique_ptr<DisplayService> openCinnamonService(std::string& why) {
    return openService(cinnamonDesktop, false, why);
}

}  // namespace winuser
