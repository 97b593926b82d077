// The mode table of the Simulated backend: a text file describing one or more pretend devices and
// their modes,
//
//     device <name> [primary] [off] [disconnected]
//     <width> <height> <bits per pixel> <hz> [interlaced]      (one line per mode of that device)
//
// Numbers are decimal, each an unsigned 32-bit number. Mode lines before any "device" line belong to
// a device named SIMULATED0. A device shows its first mode at start, unless it is off or
// disconnected; a name is one word of at most 31 bytes (what DEVMODEA's dmDeviceName holds), and no
// two devices share one. Blank lines and lines whose first non-blank character is '#' are skipped.
// The parser does no I/O, so it can be fed any bytes.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace winuser {

inline constexpr char simulatedDefaultDevice[] = "SIMULATED0";

struct SimulatedMode {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::uint32_t bitsPerPel = 0;
    std::uint32_t frequency = 0;
    bool interlaced = false;

    bool operator==(const SimulatedMode&) const = default;
};

struct SimulatedDevice {
    std::string name = simulatedDefaultDevice;
    bool primary = false;
    bool connected = true;
    bool on = true;
    std::vector<SimulatedMode> modes;

    bool operator==(const SimulatedDevice&) const = default;
};

// Fills devices (cleared first) from text. On failure returns false, leaves devices empty and sets
// error to "line <n>: <what is wrong>". A table without any mode is an error too.
bool parseModeTable(std::string_view text, std::vector<SimulatedDevice>& devices, std::string& error);

}  // namespace winuser
