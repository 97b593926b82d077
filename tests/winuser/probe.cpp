// A tiny client of the display-settings calls, run as its own process by the tests that need a fresh
// backend choice (environment, X server) or want to see what the layer writes to standard error.
//
//   winuser_probe list            one line per mode: <number> <width> <height> <bits> <hz> <flags>
//   winuser_probe set <number>    queries mode <number> (or "current"), changes to it with
//                                 CDS_UPDATEREGISTRY and prints the result code
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "winuser/winuser.h"

int main(int argc, char** argv) {
    if (argc >= 2 && std::strcmp(argv[1], "list") == 0) {
        DEVMODEA mode{};
        DWORD n = 0;
        for (;; ++n) {
            mode.dmSize = sizeof mode;
            mode.dmDriverExtra = 0;
            if (!EnumDisplaySettingsA(nullptr, n, &mode)) break;
            std::printf("%u %u %u %u %u %u\n", unsigned(n), unsigned(mode.dmPelsWidth),
                        unsigned(mode.dmPelsHeight), unsigned(mode.dmBitsPerPel),
                        unsigned(mode.dmDisplayFrequency), unsigned(mode.dmDisplayFlags));
        }
        std::printf("count %u\n", unsigned(n));
        return 0;
    }
    if (argc >= 3 && std::strcmp(argv[1], "set") == 0) {
        DEVMODEA mode{};
        mode.dmSize = sizeof mode;
        DWORD n = std::strcmp(argv[2], "current") == 0
                      ? ENUM_CURRENT_SETTINGS
                      : static_cast<DWORD>(std::strtoul(argv[2], nullptr, 10));
        BOOL found = EnumDisplaySettingsA(nullptr, n, &mode);
        std::printf("query %d\n", found);
        std::printf("change %d\n", int(ChangeDisplaySettingsA(&mode, CDS_UPDATEREGISTRY)));
        return 0;
    }
    std::fprintf(stderr, "usage: winuser_probe list | set <number>|current\n");
    return 2;
}
