// The key of each mode of an output on a Wayland output protocol: its size and rate in millihertz
// ("1280x720@59940"), and where two modes share those, which of them it is ("#2", "#3", ... in the
// compositor's order). It names the same mode across reads, and across a compositor started again,
// which gives its modes new objects; so it is also what the store keeps of an exact mode.
#pragma once

#include <charconv>
#include <cstddef>
#include <cstdint>
#include <string>
#include <tuple>
#include <vector>

#include "winuser/Alike.h"

namespace winuser::wayland {

// Mode is anything with width, height and refresh; no allocation per mode but its key's.
template <typename Mode>
std::vector<std::string> modeKeys(const std::vector<Mode*>& modes) {
    // Which of its look-alikes each mode is, in the compositor's order.
    auto fields = [&](std::size_t i) {
        return std::tuple(modes[i]->width, modes[i]->height, modes[i]->refresh);
    };
    const std::vector<std::size_t> before = lastAlike(
        modes.size(),
        [&](std::size_t i) {
            const auto [w, h, r] = fields(i);
            std::uint64_t x = std::uint64_t(std::uint32_t(w)) * 0x9E3779B97F4A7C15u ^
                              std::uint64_t(std::uint32_t(h)) * 0xC2B2AE3D27D4EB4Fu ^
                              std::uint64_t(std::uint32_t(r)) * 0x165667B19E3779F9u;
            return std::size_t(x ^ (x >> 32));
        },
        [&](std::size_t a, std::size_t b) { return fields(a) == fields(b); });
    std::vector<int> nth(modes.size(), 1);
    for (std::size_t i = 0; i < modes.size(); ++i)
        if (before[i] != noneAlike) nth[i] = nth[before[i]] + 1;

    std::vector<std::string> keys;
    keys.reserve(modes.size());
    for (std::size_t i = 0; i < modes.size(); ++i) {
        // Four numbers of at most 11 characters and three separators always fit; each write is
        // bounded all the same, so that no field can run past the buffer.
        char key[64];
        char* const end = key + sizeof key;
        char* p = key;
        auto number = [&](auto value) { p = std::to_chars(p, end, value).ptr; };
        auto separator = [&](char c) {
            if (p != end) *p++ = c;
        };
        number(modes[i]->width);
        separator('x');
        number(modes[i]->height);
        separator('@');
        number(modes[i]->refresh);
        if (nth[i] > 1) {
            separator('#');
            number(nth[i]);
        }
        keys.emplace_back(key, p);
    }
    return keys;
}

}  // namespace winuser::wayland
