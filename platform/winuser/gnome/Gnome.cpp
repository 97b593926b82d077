// GNOME's display configuration through sd-bus: org.gnome.Mutter.DisplayConfig on the session bus, and
// the same interface as Cinnamon's window manager (muffin) offers it under its own name.
// GetCurrentState gives the monitors, their modes and the logical monitors (the layout); a change is one
// ApplyMonitorsConfig with the whole layout, since mutter switches off any monitor left out of it.
#include "winuser/gnome/Gnome.h"

#include <poll.h>
#include <systemd/sd-bus.h>

#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstring>
#include <functional>
#include <string_view>

#include "winuser/SdBus.h"

namespace winuser {

namespace {

// Where a desktop offers the interface. Muffin's copy has the same methods and signal with the same
// signatures, under its own names, but lacks the ApplyMonitorsConfigAllowed property.
struct Desktop {
    const char* backend;  // the backend's name, for admitModes and messages
    const char* serviceName;
    const char* objectPath;
    const char* interfaceName;
    bool hasApplyAllowed;
};

constexpr Desktop gnome{"gnome", "org.gnome.Mutter.DisplayConfig", "/org/gnome/Mutter/DisplayConfig",
                        "org.gnome.Mutter.DisplayConfig", true};
constexpr Desktop cinnamon{"cinnamon", "org.cinnamon.Muffin.DisplayConfig",
                           "/org/cinnamon/Muffin/DisplayConfig", "org.cinnamon.Muffin.DisplayConfig", false};
// No call waits longer than this for mutter: a stuck compositor must not hang the window.
constexpr std::uint64_t callTimeoutUsec = 5'000'000;

// ApplyMonitorsConfig's methods.
constexpr std::uint32_t methodTemporary = 1;
constexpr std::uint32_t methodPersistent = 2;
// GetCurrentState's layout modes: positions and sizes in logical or in physical pixels.
constexpr std::uint32_t layoutLogical = 1;

struct GnomeMode {
    std::string id;
    std::int32_t width = 0, height = 0;
    double refresh = 0;
    double preferredScale = 1;
    std::vector<double> scales;
    bool current = false, interlaced = false;
};

// A monitor as GetCurrentState names it: connector, vendor, product, serial.
struct MonitorId {
    std::string connector, vendor, product, serial;
};

struct GnomeMonitor {
    MonitorId id;
    std::vector<GnomeMode> modes;
    bool underscanning = false;
};

struct LogicalMonitor {
    std::int32_t x = 0, y = 0;
    double scale = 1;
    std::uint32_t transform = 0;
    bool primary = false;
    std::vector<std::size_t> monitors;  // indexes into State::monitors
};

struct State {
    std::uint32_t serial = 0;
    std::uint32_t layoutMode = 0;
    std::vector<GnomeMonitor> monitors;
    std::vector<LogicalMonitor> logical;
};

// Reads an a{sv} dictionary, handing each key to take; take reads the value (a variant) and returns
// true, or returns false to have it skipped.
int readProperties(sd_bus_message* m, const std::function<bool(std::string_view)>& take) {
    int r = sd_bus_message_enter_container(m, 'a', "{sv}");
    if (r < 0) return r;
    while ((r = sd_bus_message_enter_container(m, 'e', "sv")) > 0) {
        const char* key = nullptr;
        if ((r = sd_bus_message_read_basic(m, 's', &key)) < 0) return r;
        if (!take(key) && (r = sd_bus_message_skip(m, "v")) < 0) return r;
        if ((r = sd_bus_message_exit_container(m)) < 0) return r;
    }
    if (r < 0) return r;
    return sd_bus_message_exit_container(m);
}

// A variant holding a boolean; false if it holds anything else.
bool readBool(sd_bus_message* m) {
    int value = 0;
    if (sd_bus_message_enter_container(m, 'v', "b") <= 0) {
        sd_bus_message_skip(m, "v");
        return false;
    }
    sd_bus_message_read_basic(m, 'b', &value);
    sd_bus_message_exit_container(m);
    return value != 0;
}

int readMonitorId(sd_bus_message* m, MonitorId& id) {
    const char *connector, *vendor, *product, *serial;
    int r = sd_bus_message_read(m, "(ssss)", &connector, &vendor, &product, &serial);
    if (r < 0) return r;
    id = {connector, vendor, product, serial};
    return 0;
}

int readMode(sd_bus_message* m, GnomeMode& mode) {
    int r = sd_bus_message_enter_container(m, 'r', "siiddada{sv}");
    if (r < 0) return r;
    const char* id = nullptr;
    if ((r = sd_bus_message_read(m, "siidd", &id, &mode.width, &mode.height, &mode.refresh,
                                 &mode.preferredScale)) < 0)
        return r;
    mode.id = id;
    const void* scales = nullptr;
    std::size_t size = 0;
    if ((r = sd_bus_message_read_array(m, 'd', &scales, &size)) < 0) return r;
    mode.scales.resize(size / sizeof(double));
    if (size) std::memcpy(mode.scales.data(), scales, mode.scales.size() * sizeof(double));
    r = readProperties(m, [&](std::string_view key) {
        bool* flag = key == "is-current"      ? &mode.current
                     : key == "is-interlaced" ? &mode.interlaced
                                              : nullptr;
        if (flag) *flag = readBool(m);
        return flag != nullptr;
    });
    if (r < 0) return r;
    return sd_bus_message_exit_container(m);
}

int readMonitor(sd_bus_message* m, GnomeMonitor& monitor) {
    int r = sd_bus_message_enter_container(m, 'r', "(ssss)a(siiddada{sv})a{sv}");
    if (r < 0) return r;
    if ((r = readMonitorId(m, monitor.id)) < 0) return r;
    if ((r = sd_bus_message_enter_container(m, 'a', "(siiddada{sv})")) < 0) return r;
    while ((r = sd_bus_message_at_end(m, false)) == 0) {
        monitor.modes.emplace_back();
        if ((r = readMode(m, monitor.modes.back())) < 0) return r;
    }
    if (r < 0 || (r = sd_bus_message_exit_container(m)) < 0) return r;
    r = readProperties(m, [&](std::string_view key) {
        if (key != "is-underscanning") return false;
        monitor.underscanning = readBool(m);
        return true;
    });
    if (r < 0) return r;
    return sd_bus_message_exit_container(m);
}

int readLogicalMonitor(sd_bus_message* m, State& state, LogicalMonitor& logical) {
    int r = sd_bus_message_enter_container(m, 'r', "iiduba(ssss)a{sv}");
    if (r < 0) return r;
    int primary = 0;
    if ((r = sd_bus_message_read(m, "iidub", &logical.x, &logical.y, &logical.scale, &logical.transform,
                                 &primary)) < 0)
        return r;
    logical.primary = primary != 0;
    if ((r = sd_bus_message_enter_container(m, 'a', "(ssss)")) < 0) return r;
    while ((r = sd_bus_message_at_end(m, false)) == 0) {
        MonitorId id;
        if ((r = readMonitorId(m, id)) < 0) return r;
        for (std::size_t i = 0; i < state.monitors.size(); ++i)
            if (state.monitors[i].id.connector == id.connector) logical.monitors.push_back(i);
    }
    if (r < 0 || (r = sd_bus_message_exit_container(m)) < 0) return r;
    if ((r = sd_bus_message_skip(m, "a{sv}")) < 0) return r;
    return sd_bus_message_exit_container(m);
}

int readState(sd_bus_message* m, State& state) {
    int r = sd_bus_message_read_basic(m, 'u', &state.serial);
    if (r < 0) return r;
    if ((r = sd_bus_message_enter_container(m, 'a', "((ssss)a(siiddada{sv})a{sv})")) < 0) return r;
    while ((r = sd_bus_message_at_end(m, false)) == 0) {
        state.monitors.emplace_back();
        if ((r = readMonitor(m, state.monitors.back())) < 0) return r;
    }
    if (r < 0 || (r = sd_bus_message_exit_container(m)) < 0) return r;
    if ((r = sd_bus_message_enter_container(m, 'a', "(iiduba(ssss)a{sv})")) < 0) return r;
    while ((r = sd_bus_message_at_end(m, false)) == 0) {
        state.logical.emplace_back();
        if ((r = readLogicalMonitor(m, state, state.logical.back())) < 0) return r;
    }
    if (r < 0 || (r = sd_bus_message_exit_container(m)) < 0) return r;
    return readProperties(m, [&](std::string_view key) {
        if (key != "layout-mode") return false;
        sd_bus_message_read(m, "v", "u", &state.layoutMode);
        return true;
    });
}

const GnomeMode* currentMode(const GnomeMonitor& monitor) {
    for (auto& mode : monitor.modes)
        if (mode.current) return &mode;
    return nullptr;
}

const GnomeMode* findMode(const GnomeMonitor& monitor, std::string_view id) {
    for (auto& mode : monitor.modes)
        if (mode.id == id) return &mode;
    return nullptr;
}

// Mutter offers each mode its own list of scales and refuses any other, so a scale is only ever one
// the new mode lists, sent back bit for bit: the one in use if the mode offers it, else the mode's
// preferred scale; and where mutter prefers a scale it does not offer (it prefers the monitor's scale
// for all its modes), the offered one nearest to it.
double scaleFor(const GnomeMode& mode, double scale) {
    auto nearest = [&](double to) {
        double best = mode.scales.empty() ? to : mode.scales.front();
        for (double s : mode.scales)
            if (std::fabs(s - to) < std::fabs(best - to)) best = s;
        return best;
    };
    double kept = nearest(scale);
    return std::fabs(kept - scale) < 1e-6 ? kept : nearest(mode.preferredScale);
}

// True for the turns by 90 and 270 degrees, flipped or not.
bool swapsAxes(std::uint32_t transform) {
    return transform % 2 == 1;
}

// The size a mode takes in the layout: in logical pixels the scale divides it, in physical ones not.
std::pair<std::int32_t, std::int32_t> layoutSize(const GnomeMode& mode, double scale, std::uint32_t transform,
                                                 std::uint32_t layoutMode) {
    std::int32_t w = mode.width, h = mode.height;
    // Sizes are 1-65535 (admitModes), but the scale is the service's too: one that would make a side
    // larger than that is no scale a monitor has, and the size is taken as it is rather than converted
    // out of range.
    if (layoutMode == layoutLogical && scale >= 1.0 / 65536 && scale <= 65536) {
        w = std::int32_t(std::lround(w / scale));
        h = std::int32_t(std::lround(h / scale));
    }
    if (swapsAxes(transform)) std::swap(w, h);
    return {w, h};
}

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
        fillConfig();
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

    void fillConfig() {
        config_.devices.clear();
        config_.devices.reserve(state_.monitors.size());
        for (auto& monitor : state_.monitors) {
            DisplayDevice device;
            device.name = monitor.id.connector;
            device.connected = true;
            device.modes.reserve(monitor.modes.size());
            for (std::size_t i = 0; i < monitor.modes.size(); ++i) {
                const GnomeMode& m = monitor.modes[i];
                if (m.current) device.currentMode = std::int32_t(i);
                device.modes.push_back(DisplayMode{std::uint32_t(m.width), std::uint32_t(m.height), 32,
                                                   m.refresh, m.interlaced, false, m.id});
            }
            config_.devices.push_back(std::move(device));
        }
        for (auto& logical : state_.logical) {
            for (std::size_t k = 0; k < logical.monitors.size(); ++k) {
                DisplayDevice& device = config_.devices[logical.monitors[k]];
                device.position = POINTL{logical.x, logical.y};
                // GNOME's transforms 0-3 turn by 0, 90, 180 and 270 degrees, 4-7 likewise after a flip,
                // which the record cannot say.
                device.orientation = logical.transform % 4;
                // The current device is the primary logical monitor's first monitor, also when mirrored.
                device.primary = logical.primary && k == 0;
            }
        }
        admitModes(config_, desktop_.backend);
    }

    // One ApplyMonitorsConfig: state's layout with only connector's mode replaced by modeId.
    LONG applyTo(const State& state, const std::string& connector, const std::string& modeId, bool persist,
                 BusError& error) {
        std::size_t target = state.monitors.size();
        for (std::size_t i = 0; i < state.monitors.size(); ++i)
            if (state.monitors[i].id.connector == connector) target = i;
        if (target == state.monitors.size()) return DISP_CHANGE_BADMODE;
        const GnomeMode* wanted = findMode(state.monitors[target], modeId);
        if (!wanted) return DISP_CHANGE_BADMODE;

        std::vector<LogicalMonitor> layout = state.logical;
        // The logical monitor showing the device. A device that shows nothing would have to be switched
        // on and placed, which is more than a change of its mode: refused.
        LogicalMonitor* changed = nullptr;
        for (auto& logical : layout)
            for (std::size_t i : logical.monitors)
                if (i == target) changed = &logical;
        const GnomeMode* old = currentMode(state.monitors[target]);
        if (!changed || !old) return DISP_CHANGE_FAILED;
        const double scale = scaleFor(*wanted, changed->scale);
        auto [w0, h0] = layoutSize(*old, changed->scale, changed->transform, state.layoutMode);
        auto [w1, h1] = layoutSize(*wanted, scale, changed->transform, state.layoutMode);
        // Monitors beyond its right or bottom edge move by the change, so the layout keeps its shape:
        // adjacent, without overlap.
        // In 64 bits: the positions are the service's, and a layout that would leave 32 bits is refused.
        const std::int64_t right = std::int64_t(changed->x) + w0, bottom = std::int64_t(changed->y) + h0;
        for (auto& logical : layout) {
            if (&logical == changed) continue;
            const std::int64_t x = logical.x + (logical.x >= right ? std::int64_t(w1) - w0 : 0);
            const std::int64_t y = logical.y + (logical.y >= bottom ? std::int64_t(h1) - h0 : 0);
            if (x < INT32_MIN || x > INT32_MAX || y < INT32_MIN || y > INT32_MAX) return DISP_CHANGE_FAILED;
            logical.x = std::int32_t(x);
            logical.y = std::int32_t(y);
        }
        changed->scale = scale;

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
        if (r >= 0) r = sd_bus_message_append(call.m, "a{sv}", 0);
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

std::unique_ptr<DisplayService> openService(const Desktop& desktop, std::string& why) {
    sd_bus* bus = nullptr;
    int r = sd_bus_open_user(&bus);
    if (r < 0) {
        why = std::string("no session bus (") + std::strerror(-r) + ")";
        return nullptr;
    }
    sd_bus_set_method_call_timeout(bus, callTimeoutUsec);
    auto service = std::make_unique<GnomeService>(bus, desktop);
    BusError error;
    Message reply;
    int owned = 0;
    r = sd_bus_call_method(bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                           "NameHasOwner", &error.error, &reply.m, "s", desktop.serviceName);
    if (r >= 0) r = sd_bus_message_read(reply.m, "b", &owned);
    if (r < 0) {
        why = std::string("the session bus does not answer (") +
              (error.error.message ? error.error.message : std::strerror(-r)) + ")";
        return nullptr;
    }
    if (!owned) {
        why = std::string("no display configuration on the session bus (") + desktop.serviceName + ")";
        return nullptr;
    }
    if ((r = service->subscribe()) < 0) {
        why = std::string("cannot watch the display configuration (") + std::strerror(-r) + ")";
        return nullptr;
    }
    return service;
}

}  // namespace

std::unique_ptr<DisplayService> openGnomeService(std::string& why) {
    return openService(gnome, why);
}

std::unique_ptr<DisplayService> openCinnamonService(std::string& why) {
    return openService(cinnamon, why);
}

}  // namespace winuser
