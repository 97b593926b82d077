// Feeds any bytes to the Simulated backend's mode-table parser. A table it accepts has modes and reads
// back the same when written out in the documented format, every device named; one it refuses leaves
// no devices and says why.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "winuser/ModeTable.h"

namespace {

void check(bool condition) {
    if (!condition) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    std::vector<winuser::SimulatedDevice> devices;
    std::string error;
    if (!winuser::parseModeTable(text, devices, error)) {
        check(devices.empty());
        check(!error.empty());
        return 0;
    }
    check(!devices.empty());
    std::string again;
    std::size_t modes = 0;
    for (const auto& d : devices) {
        check(!d.name.empty() && d.name.size() <= 31);
        check(d.connected || !d.on);
        again += "device " + d.name + (d.primary ? " primary" : "") + (d.on ? "" : " off") +
                 (d.connected ? "" : " disconnected") + "\n";
        for (const auto& m : d.modes) {
            again += std::to_string(m.width) + " " + std::to_string(m.height) + " " +
                     std::to_string(m.bitsPerPel) + " " + std::to_string(m.frequency) +
                     (m.interlaced ? " interlaced\n" : "\n");
            ++modes;
        }
    }
    check(modes > 0);
    std::vector<winuser::SimulatedDevice> reread;
    check(winuser::parseModeTable(again, reread, error));
    check(reread == devices);
    return 0;
}
