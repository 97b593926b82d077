/*
 * Filters a display configuration in place, device by device. For each device a first pass gives a
 * mode at most one fault, a key comparison among the modes that passed then marks repeats, and a
 * last pass closes the gaps and moves currentMode along. Fault counts add up across devices, so
 * one call prints at most one line.
 */
#include "winuser/DisplayService.h"

#include <cstdio>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "winuser/Alike.h"

namespace winuser {

namespace {

// Beyond any display server's framebuffer (X11's and Wayland's sizes are 16-bit or less in practice).
constexpr std::uint32_t maxSide = 65535;
// Rates from here on round to more than dmDisplayFrequency holds.
constexpr double refreshLimit = 4294967295.5;

// These values index faultNames, so both must keep the same order. faultCount is the array size
// and also marks a mode without a fault.
enum Fault { badSize, badRefresh, emptyKey, repeatedKey, faultCount };

const char* const faultNames[faultCount] = {
    "a width or height outside 1-65535",
    "a refresh rate that is not a finite number of hertz from 0 to below 2^32",
    "an empty id",
    "an id another mode of the same device has",
};

}  // namespace

void admitModes(DisplayConfig& config, const char* service) {
    std::size_t faults[faultCount] = {};
    std::size_t total = 0;
    std::vector<Fault> fault;
    std::vector<std::size_t> sound;
    for (DisplayDevice& device : config.devices) {
        std::vector<DisplayMode>& modes = device.modes;
        fault.assign(modes.size(), faultCount);
        sound.clear();
        for (std::size_t i = 0; i < modes.size(); ++i) {
            const DisplayMode& m = modes[i];
            if (m.width < 1 || m.width > maxSide || m.height < 1 || m.height > maxSide)
                fault[i] = badSize;
            else if (!(m.refresh >= 0 && m.refresh < refreshLimit))  // NaN fails both
                fault[i] = badRefresh;
            else if (m.key.empty())
                fault[i] = emptyKey;
            else
                sound.push_back(i);
        }
        // Of the modes sound otherwise, all but the first of each key are repeats.
        const std::vector<std::size_t> before = lastAlike(
            sound.size(), [&](std::size_t a) { return std::hash<std::string_view>{}(modes[sound[a]].key); },
            [&](std::size_t a, std::size_t b) { return modes[sound[a]].key == modes[sound[b]].key; });
        // A mode with another fault does not claim its key: if mode 0 has width 0 and key a, and
        // mode 1 is otherwise sound with key a, mode 1 stays.
        for (std::size_t a = 0; a < sound.size(); ++a)
            if (before[a] != noneAlike) fault[sound[a]] = repeatedKey;

        std::size_t kept = 0;
        std::int32_t current = -1;
        for (std::size_t i = 0; i < modes.size(); ++i) {
            if (fault[i] != faultCount) {
                ++faults[fault[i]];
                ++total;
                continue;
            }
            // Indexes shift down past the modes left out: with modes 0 to 3, mode 1 faulty and
            // currentMode 3, kept is 2 here, so current becomes 2.
            if (device.currentMode == std::int32_t(i)) current = std::int32_t(kept);
            // kept never exceeds i, so a move overwrites only an entry already handled; the test
            // avoids moving a mode onto itself.
            if (kept != i) modes[kept] = std::move(modes[i]);
            ++kept;
        }
        if (kept == modes.size()) continue;
        modes.resize(kept);
        device.currentMode = current;
    }
    if (!total) return;
    std::string why;
    for (int f = 0; f < faultCount; ++f)
        if (faults[f])
            why += (why.empty() ? "" : ", ") + std::to_string(faults[f]) + " with " + faultNames[f];
    std::fprintf(stderr, "screenmodes: %s: left out %zu mode%s that the service described wrongly (%s)\n",
                 service, total, total == 1 ? "" : "s", why.c_str());
}

}  // namespace winuser
