// A tiny client of the display-settings calls, run as its own process by the tests that need a fresh
// backend choice (environment, X server) or want to see what the layer writes to standard error.
//
//   winuser_probe list            one line per mode: <number> <width> <height> <bits> <hz> <flags>
//   winuser_probe set <number>    queries mode <number> (or "current"), changes to it with
//                                 CDS_UPDATEREGISTRY and prints the result code
//   winuser_probe outlive-server  lists, kills the test X server ($SCREENMODES_TEST_XORG_PID), then
//                                 lists and sets a mode again
#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "winuser/winuser.h"

namespace {

void list(bool print) {
    DEVMODEA mode{};
    DWORD n = 0;
    for (;; ++n) {
        mode.dmSize = sizeof mode;
        mode.dmDriverExtra = 0;
        if (!EnumDisplaySettingsA(nullptr, n, &mode)) break;
        if (print)
            std::printf("%u %u %u %u %u %u\n", unsigned(n), unsigned(mode.dmPelsWidth),
                        unsigned(mode.dmPelsHeight), unsigned(mode.dmBitsPerPel),
                        unsigned(mode.dmDisplayFrequency), unsigned(mode.dmDisplayFlags));
    }
    std::printf("count %u\n", unsigned(n));
}

// Dead, or dead and not yet reaped by the script that started it.
bool gone(pid_t pid) {
    if (::kill(pid, 0) != 0) return true;
    char path[64], state = 0;
    std::snprintf(path, sizeof path, "/proc/%d/stat", int(pid));
    if (FILE* f = std::fopen(path, "r")) {
        if (std::fscanf(f, "%*d (%*[^)]) %c", &state) != 1) state = 0;
        std::fclose(f);
    }
    return state == 'Z';
}

void set(DWORD n) {
    DEVMODEA mode{};
    mode.dmSize = sizeof mode;
    BOOL found = EnumDisplaySettingsA(nullptr, n, &mode);
    std::printf("query %d\n", found);
    std::printf("change %d\n", int(ChangeDisplaySettingsA(&mode, CDS_UPDATEREGISTRY)));
}

}  // namespace

int main(int argc, char** argv) {
    std::setvbuf(stdout, nullptr, _IONBF, 0);
    if (argc >= 2 && std::strcmp(argv[1], "list") == 0) {
        list(true);
        return 0;
    }
    if (argc >= 3 && std::strcmp(argv[1], "set") == 0) {
        set(std::strcmp(argv[2], "current") == 0 ? ENUM_CURRENT_SETTINGS
                                                 : static_cast<DWORD>(std::strtoul(argv[2], nullptr, 10)));
        return 0;
    }
    if (argc >= 2 && std::strcmp(argv[1], "outlive-server") == 0) {
        const char* pid = std::getenv("SCREENMODES_TEST_XORG_PID");
        if (!pid) return 2;
        list(false);
        const pid_t server = static_cast<pid_t>(std::atoi(pid));
        ::kill(server, SIGKILL);
        for (int i = 0; i < 500 && !gone(server); ++i) ::usleep(10000);
        // As a person's next press would: later than the moment the layer trusts what it read last.
        ::usleep(20000);
        list(false);
        set(0);
        return 0;
    }
    std::fprintf(stderr, "usage: winuser_probe list | set <number>|current | outlive-server\n");
    return 2;
}
