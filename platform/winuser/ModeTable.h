// The mode table of the Simulated backend: a text file with one mode per line,
//
//     <width> <height> <bits per pixel> <hz> [interlaced]
//
// in decimal, each an unsigned 32-bit number. Blank lines and lines whose first non-blank character
// is '#' are skipped. The parser does no I/O, so it can be fed any bytes.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace winuser {

struct SimulatedMode {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::uint32_t bitsPerPel = 0;
    std::uint32_t frequency = 0;
    bool interlaced = false;

    bool operator==(const SimulatedMode&) const = default;
};

// Fills modes (cleared first) from text. On failure returns false, leaves modes empty and sets error
// to "line <n>: <what is wrong>". A table without any mode is an error too.
bool parseModeTable(std::string_view text, std::vector<SimulatedMode>& modes, std::string& error);

}  // namespace winuser
