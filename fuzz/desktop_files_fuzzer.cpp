// The desktops' display files: LXDE's autostart entry, LXQt's monitor settings and MATE's
// monitors.xml, each kept in step with a change and held against the desktop's own reader
// (tests/desktops/RealReaders.h). The first byte picks the format, the second the change (the output,
// whether the mode is named by its size, the rotation, which outputs are connected); the rest is the
// file. A file we take as valid that the reader refuses or reads otherwise, or a rewrite the reader does
// not read as the change, stops the run.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string_view>

#include "../tests/desktops/RealReaders.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 2) return 0;
    const auto format = real_readers::Format(data[0] % 3);
    const unsigned pick = data[1];
    winuser::OutputChange change;
    change.output = pick & 1 ? "HDMI-1" : "DUMMY0";
    change.width = pick & 2 ? 1280 : 800;
    change.height = pick & 2 ? 720 : 600;
    change.refresh = pick & 4 ? 59.940 : 60.317;
    change.modeId = 0x40 + (pick & 7);
    change.modeName =
        pick & 8 ? "custom" : std::to_string(change.width) + "x" + std::to_string(change.height);
    change.rotation = 90 * ((pick >> 4) & 3);
    change.primary = pick & 64;
    change.connected = {change.output};
    if (pick & 128) change.connected.push_back("DUMMY1");
    const std::string_view text(reinterpret_cast<const char*>(data + 2), size - 2);
    const std::string disagreement = real_readers::agreeWithRealReader(format, text, change);
    if (!disagreement.empty()) {
        std::fprintf(stderr, "the desktop's reader disagrees: %s\n", disagreement.c_str());
        std::abort();
    }
    return 0;
}
