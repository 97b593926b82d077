#include "winuser/gnome/GnomeState.h"

#include <cmath>
#include <cstring>
#include <functional>

namespace winuser::gnome {

namespace {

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

}  // namespace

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
        if (key == "supports-changing-layout-mode") {
            state.supportsChangingLayoutMode = readBool(m);
            return true;
        }
        if (key != "layout-mode") return false;
        if (sd_bus_message_read(m, "v", "u", &state.layoutMode) < 0) {
            state.layoutMode = 0;
            return false;
        }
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

void modelOf(const State& state, DisplayConfig& config, const char* service) {
    config.devices.clear();
    config.devices.reserve(state.monitors.size());
    for (auto& monitor : state.monitors) {
        DisplayDevice device;
        device.name = monitor.id.connector;
        device.connected = true;
        device.modes.reserve(monitor.modes.size());
        for (std::size_t i = 0; i < monitor.modes.size(); ++i) {
            const GnomeMode& m = monitor.modes[i];
            if (m.current) device.currentMode = std::int32_t(i);
            device.modes.push_back(DisplayMode{std::uint32_t(m.width), std::uint32_t(m.height), 32, m.refresh,
                                               m.interlaced, false, m.id});
        }
        config.devices.push_back(std::move(device));
    }
    for (auto& logical : state.logical) {
        for (std::size_t k = 0; k < logical.monitors.size(); ++k) {
            DisplayDevice& device = config.devices[logical.monitors[k]];
            device.position = POINTL{logical.x, logical.y};
            // GNOME's transforms 0-3 turn by 0, 90, 180 and 270 degrees, 4-7 likewise after a flip,
            // which the record cannot say.
            device.orientation = logical.transform % 4;
            // The current device is the primary logical monitor's first monitor, also when mirrored.
            device.primary = logical.primary && k == 0;
        }
    }
    admitModes(config, service);
}

LONG planChange(const State& state, const std::string& connector, const std::string& modeId, Change& change) {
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
    change.layout = std::move(layout);
    change.target = target;
    change.wanted = wanted;
    return DISP_CHANGE_SUCCESSFUL;
}

}  // namespace winuser::gnome
