// The key of each mode of an output on a Wayland output protocol: its size and rate in millihertz
// ("1280x720@59940"), and where two modes share those, which of them it is ("#2", "#3", ... in the
// compositor's order). It names the same mode across reads, and across a compositor started again,
// which gives its modes new objects; so it is also what the store keeps of an exact mode.
#pragma once

#include <algorithm>
#include <charconv>
#include <cstddef>
#include <string>
#include <tuple>
#include <vector>

namespace winuser::wayland {

// Mode is anything with width, height and refresh; no allocation per mode but its key's.
template <typename Mode>
std::vector<std::string> modeKeys(const std::vector<Mode*>& modes) {
    // Which of its look-alikes each mode is, from the modes sorted by size and rate (stable, so in the
    // compositor's order among equals).
    std::vector<std::size_t> sorted(modes.size());
    for (std::size_t i = 0; i < sorted.size(); ++i) sorted[i] = i;
    auto fields = [&](std::size_t i) {
        return std::tie(modes[i]->width, modes[i]->height, modes[i]->refresh);
    };
    std::stable_sort(sorted.begin(), sorted.end(),
                     [&](std::size_t a, std::size_t b) { return fields(a) < fields(b); });
    std::vector<int> nth(modes.size(), 1);
    for (std::size_t i = 1; i < sorted.size(); ++i)
        if (fields(sorted[i]) == fields(sorted[i - 1])) nth[sorted[i]] = nth[sorted[i - 1]] + 1;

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
