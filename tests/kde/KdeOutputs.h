// The tests' own client of KWin's output protocols, apart from the display layer's: it reads every
// output as the compositor sends it and applies configurations of any property, so that a test can see
// and change what the layer must leave alone. Blocking: only for compositors that run.
#pragma once

#include <cstdint>
#include <optional>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

namespace kdetest {

struct ModeState {
    std::int32_t width = 0, height = 0, refresh = 0;  // refresh in millihertz
    bool preferred = false;
    bool operator==(const ModeState&) const = default;
};

struct OutputState {
    std::string name;
    bool enabled = false;
    std::int32_t x = 0, y = 0, transform = 0;
    double scale = 1;
    std::optional<std::uint32_t> priority;  // as the device sends it (version 18 on); lower first
    std::vector<ModeState> modes;
    int current = -1;  // index into modes
    bool operator==(const OutputState&) const = default;
};

struct State {
    std::vector<OutputState> outputs;
    std::vector<std::string> order;  // kde_output_order_v1's list
    const OutputState* output(const std::string& name) const;
    // Plasma's order, disabled outputs too: by the devices' priorities where each sent one (KWin 6.7,
    // whose order list names the enabled outputs only), else the order list (KWin 5.27 and 6.3 keep a
    // disabled output in it).
    std::vector<std::string> plasmaOrder() const;
};

struct Change {
    std::string output;
    std::optional<int> mode;  // index into the output's modes
    std::optional<bool> enabled;
    std::optional<std::pair<std::int32_t, std::int32_t>> position;
    std::optional<double> scale;
    std::optional<std::int32_t> transform;
    std::optional<std::uint32_t> priority;
};

// Reads the outputs of the Wayland display named (null: WAYLAND_DISPLAY), from the devices' own globals
// or, where the compositor offers it (KWin 6.7), kde_output_device_registry_v2. False, with error set,
// when it cannot be reached or offers no KDE output device.
bool readState(const char* display, State& state, std::string& error);

// Applies one configuration of changes; "applied", "failed", or why it could not be sent.
std::string apply(const char* display, const std::vector<Change>& changes);

// One line per output ("Virtual-0 enabled 0,0 scale 1 transform 0 [priority 1 ]current 1024x768@60000
// modes 1024x768@60000") and one for the order ("order Virtual-0 Virtual-1").
std::string describe(const State& state);

// An output as describe has it, for test failures.
std::ostream& operator<<(std::ostream& out, const OutputState& output);

}  // namespace kdetest
