// Feeds any bytes to the Simulated backend's mode-table parser. A table it accepts has modes and reads
// back the same when written out in the documented format; one it refuses leaves no modes and says why.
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
    std::vector<winuser::SimulatedMode> modes;
    std::string error;
    if (!winuser::parseModeTable(text, modes, error)) {
        check(modes.empty());
        check(!error.empty());
        return 0;
    }
    check(!modes.empty());
    std::string again;
    for (const auto& m : modes) {
        again += std::to_string(m.width) + " " + std::to_string(m.height) + " " +
                 std::to_string(m.bitsPerPel) + " " + std::to_string(m.frequency) +
                 (m.interlaced ? " interlaced\n" : "\n");
    }
    std::vector<winuser::SimulatedMode> reread;
    check(winuser::parseModeTable(again, reread, error));
    check(reread == modes);
    return 0;
}
