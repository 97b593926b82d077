#include "winuser/DisplayService.h"

#include <cstdio>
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
    // The keys of a device's sound modes so far. One pass over the modes with no allocation per mode:
    // this runs on every first listing, over every mode the service has.
    AlikeTable keys;
    std::vector<Fault> fault;  // filled only for a device with a mode to leave out
    for (DisplayDevice& device : config.devices) {
        std::vector<DisplayMode>& modes = device.modes;
        keys.reset(modes.size());
        fault.clear();
        for (std::size_t i = 0; i < modes.size(); ++i) {
            const DisplayMode& m = modes[i];
            Fault f = faultCount;
            if (m.width < 1 || m.width > maxSide || m.height < 1 || m.height > maxSide) {
                f = badSize;
            } else if (!(m.refresh >= 0 && m.refresh < refreshLimit)) {  // NaN fails both
                f = badRefresh;
            } else if (m.key.empty()) {
                f = emptyKey;
            } else {
                // Of the modes sound otherwise, all but the first of each key are repeats.
                std::uint32_t& slot =
                    keys.slot(textHash(m.key), [&](std::size_t j) { return modes[j].key == m.key; });
                if (slot)
                    f = repeatedKey;
                else
                    slot = std::uint32_t(i + 1);
            }
            if (f == faultCount) continue;
            if (fault.empty()) fault.assign(modes.size(), faultCount);
            fault[i] = f;
        }
        if (fault.empty()) continue;

        std::size_t kept = 0;
        std::int32_t current = -1;
        for (std::size_t i = 0; i < modes.size(); ++i) {
            if (fault[i] != faultCount) {
                ++faults[fault[i]];
                ++total;
                continue;
            }
            if (device.currentMode == std::int32_t(i)) current = std::int32_t(kept);
            if (kept != i) modes[kept] = std::move(modes[i]);
            ++kept;
        }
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
