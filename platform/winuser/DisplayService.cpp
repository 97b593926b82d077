#include "winuser/DisplayService.h"

#include <cstdio>
#include <string>
#include <string_view>
#include <unordered_set>

namespace winuser {

namespace {

// Beyond any display server's framebuffer (X11's and Wayland's sizes are 16-bit or less in practice).
constexpr std::uint32_t maxSide = 65535;
// Rates from here on round to more than dmDisplayFrequency holds.
constexpr double refreshLimit = 4294967295.5;

enum Fault { badSize, badRefresh, emptyKey, repeatedKey, faultCount };

const char* const faultNames[faultCount] = {
    "a width or height outside 1-65535",
    "a refresh rate that is not a finite positive number of hertz below 2^32",
    "an empty id",
    "an id another mode of the same device has",
};

}  // namespace

void admitModes(DisplayConfig& config, const char* service) {
    std::size_t faults[faultCount] = {};
    std::size_t total = 0;
    std::unordered_set<std::string_view> seen;
    for (DisplayDevice& device : config.devices) {
        std::vector<DisplayMode>& modes = device.modes;
        seen.clear();
        seen.reserve(modes.size());
        std::size_t kept = 0;
        std::int32_t current = -1;
        for (std::size_t i = 0; i < modes.size(); ++i) {
            const DisplayMode& m = modes[i];
            Fault fault = faultCount;
            if (m.width < 1 || m.width > maxSide || m.height < 1 || m.height > maxSide)
                fault = badSize;
            else if (!(m.refresh > 0 && m.refresh < refreshLimit))  // NaN fails both)
                fault = badRefresh;
            else if (m.key.empty())
                fault = emptyKey;
            // seen holds views of the keys kept so far, in slots below kept; the moves below only
            // fill slot kept, so none of those strings ever moves.
            else if (seen.count(m.key))
                fault = repeatedKey;
            if (fault != faultCount) {
                ++faults[fault];
                ++total;
                continue;
            }
            if (device.currentMode == std::int32_t(i)) current = std::int32_t(kept);
            if (kept != i) modes[kept] = std::move(modes[i]);
            seen.insert(modes[kept].key);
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
