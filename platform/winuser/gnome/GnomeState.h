// What GNOME's display configuration says, as this layer holds it: GetCurrentState decoded, the
// neutral model made of it, and the layout a change of one monitor's mode sends back. No bus here, so
// that the decoding can be fuzzed on its own.
#pragma once

#include <systemd/sd-bus.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "winuser/DisplayService.h"

namespace winuser::gnome {

// GetCurrentState's layout modes: positions and sizes in logical or in physical pixels.
constexpr std::uint32_t layoutLogical = 1;
constexpr std::uint32_t layoutPhysical = 2;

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
    // Whether the service takes a layout mode with a configuration. Mutter 50 takes a configuration
    // without one for its default, logical, layout mode, so a change names the mode it keeps.
    bool supportsChangingLayoutMode = false;
    std::vector<GnomeMonitor> monitors;
    std::vector<LogicalMonitor> logical;
};

// Reads GetCurrentState's reply (its signature is checked as it is read). A negative errno when the
// message is not what the interface says.
int readState(sd_bus_message* m, State& state);

// The neutral model of state, its modes admitted (admitModes) under the service's name.
void modelOf(const State& state, DisplayConfig& config, const char* service);

const GnomeMode* currentMode(const GnomeMonitor& monitor);
const GnomeMode* findMode(const GnomeMonitor& monitor, std::string_view id);

// The layout that sets connector to the mode modeId and keeps everything else: every other monitor its
// mode, scale, transform and primary flag, the monitors right of or below the changed one moved by the
// change in size.
struct Change {
    std::vector<LogicalMonitor> layout;
    std::size_t target = 0;  // into State::monitors
    const GnomeMode* wanted = nullptr;
};
// DISP_CHANGE_SUCCESSFUL with change filled, or why no such layout can be sent: BADMODE for a connector
// or mode state does not have, FAILED for a monitor that shows nothing or a layout out of range.
LONG planChange(const State& state, const std::string& connector, const std::string& modeId, Change& change);

}  // namespace winuser::gnome
