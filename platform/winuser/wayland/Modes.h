// What the backends on Wayland output protocols do alike with an output's mode objects: their place in
// the model, and letting one go. An output here is anything with modes and newModes (the mode objects,
// owned, in the compositor's order; newModes until its next done) and a state and a pending state with
// a current mode; a mode anything with width, height, refresh (millihertz) and admitted.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "winuser/DisplayService.h"
#include "winuser/wayland/ModeKeys.h"

namespace winuser::wayland {

// One mode object of an output, as its events describe it.
template <typename Output, typename Proxy>
struct ModeObject {
    Output* output = nullptr;
    Proxy* proxy = nullptr;
    std::int32_t width = 0, height = 0;
    std::int32_t refresh = 0;    // millihertz; 0 when the compositor sent none (no fixed rate)
    std::int32_t admitted = -1;  // its place among the device's modes in the model; -1 if left out
};

// The model's modes of these mode objects, keyed by keys (modeKeys of the same list): 32 bits per
// pixel, as every compositor draws, and the rate in hertz.
template <typename Mode>
void addModes(DisplayDevice& device, const std::vector<Mode*>& modes, const std::vector<std::string>& keys) {
    device.modes.reserve(device.modes.size() + modes.size());
    for (std::size_t i = 0; i < modes.size(); ++i) {
        DisplayMode& mode = device.modes.emplace_back();
        mode.width = std::uint32_t(modes[i]->width);
        mode.height = std::uint32_t(modes[i]->height);
        mode.bitsPerPel = 32;
        mode.refresh = modes[i]->refresh / 1000.0;
        mode.key = keys[i];
    }
}

// Where each mode object went once admitModes kept the sound ones in their order: its place among the
// device's modes, or -1.
template <typename Mode>
void noteAdmitted(const DisplayDevice& device, const std::vector<Mode*>& modes,
                  const std::vector<std::string>& keys) {
    std::size_t k = 0;
    for (std::size_t i = 0; i < modes.size(); ++i)
        modes[i]->admitted =
            k < device.modes.size() && device.modes[k].key == keys[i] ? std::int32_t(k++) : -1;
}

// A mode object the compositor took back: out of its output's lists, nobody's current mode, destroyed
// (with destroy for its proxy).
template <typename Output, typename Mode, typename Destroy>
void forgetMode(Output& output, Mode* mode, Destroy destroy) {
    std::erase(output.modes, mode);
    std::erase(output.newModes, mode);
    if (output.state.current == mode) output.state.current = nullptr;
    if (output.pending.current == mode) output.pending.current = nullptr;
    destroy(mode->proxy);
    delete mode;
}

// Every mode object of an output, when it goes.
template <typename Output, typename Destroy>
void destroyModes(Output& output, Destroy destroy) {
    for (auto* list : {&output.modes, &output.newModes})
        for (auto* mode : *list) {
            destroy(mode->proxy);
            delete mode;
        }
}

}  // namespace winuser::wayland
