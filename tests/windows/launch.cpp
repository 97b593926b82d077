// Starts a program with a given show command, as Explorer or a shortcut does, prints its process id
// on a line of its own, waits for it and ends with its exit code.
//
//   launch normal|maximized|minimized PROGRAM [ARGUMENTS...]
#include <windows.h>

#include <cstdio>
#include <cstring>
#include <string>

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fputs("usage: launch normal|maximized|minimized PROGRAM [ARGUMENTS...]\n", stderr);
        return 2;
    }
    WORD Show = SW_SHOWNORMAL;
    if (std::strcmp(argv[1], "maximized") == 0)
        Show = SW_SHOWMAXIMIZED;
    else if (std::strcmp(argv[1], "minimized") == 0)
        Show = SW_SHOWMINNOACTIVE;
    else if (std::strcmp(argv[1], "normal") != 0) {
        std::fprintf(stderr, "launch: no show command %s\n", argv[1]);
        return 2;
    }
    std::string CommandLine;
    for (int i = 2; i < argc; ++i) CommandLine += std::string(i > 2 ? " " : "") + "\"" + argv[i] + "\"";
    STARTUPINFOA Startup{};
    Startup.cb = sizeof Startup;
    Startup.dwFlags = STARTF_USESHOWWINDOW;
    Startup.wShowWindow = Show;
    PROCESS_INFORMATION Process{};
    if (!CreateProcessA(argv[2], CommandLine.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &Startup,
                        &Process)) {
        std::fprintf(stderr, "launch: cannot start %s (error %lu)\n", argv[2], GetLastError());
        return 127;
    }
    std::printf("%lu\n", Process.dwProcessId);
    std::fflush(stdout);
    WaitForSingleObject(Process.hProcess, INFINITE);
    DWORD Code = 1;
    GetExitCodeProcess(Process.hProcess, &Code);
    return int(Code);
}
