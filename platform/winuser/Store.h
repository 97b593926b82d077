// The text of the per-user display settings store: one stored setting per output.
//
//     screenmodes-store 1
//     output =<output> <width> <height> <bits> <hz> <display flags> <dot clock> <htotal> <vtotal> ...
//            ... <mode flags> =<mode name> [=<desktop mark>]  (one line per output)
//     end
//
// Names are written after '=' with every byte outside '!'..'~', and '%' itself, as %XX, so any name
// survives and a line always splits into the same words. The closing "end" line tells a whole file
// from one cut short. Parsing and formatting do no I/O, so they can be fed any bytes.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace winuser {

struct StoredSetting {
    std::string output;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::uint32_t bitsPerPel = 0;
    std::uint32_t frequency = 0;
    std::uint32_t displayFlags = 0;
    // The timings and name of the exact RandR mode: mode ids do not survive a server restart, these
    // do. All zero (and the name empty) for a backend that has no such mode.
    std::uint32_t dotClock = 0;
    std::uint32_t hTotal = 0;
    std::uint32_t vTotal = 0;
    std::uint32_t modeFlags = 0;
    std::string modeName;
    // What the desktop's own display store held for the output once it was kept in step with this
    // setting (DesktopStore.h); empty where the desktop has no such store.
    std::string desktopMark;

    bool operator==(const StoredSetting&) const = default;
};

// Fills settings (cleared first) from text. On failure returns false, leaves settings empty and sets
// error to "line <n>: <what is wrong>".
bool parseStore(std::string_view text, std::vector<StoredSetting>& settings, std::string& error);

// The text that parseStore reads back as settings.
std::string formatStore(const std::vector<StoredSetting>& settings);

}  // namespace winuser
