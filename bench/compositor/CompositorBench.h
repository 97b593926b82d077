// What the benchmarks of the backends on Wayland output protocols share: a test compositor of its own
// for each benchmark, with the layer choosing its service again for it; a listing of the current
// device through EnumDisplaySettingsA; and the measurements of the program's side: a listing with
// nothing changed since the last (with the requests the compositor counted meanwhile), one after a
// change, and the first listing of a process.
#pragma once

#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>

#include "TestCompositor.h"
#include "winuser/Services.h"
#include "winuser/winuser.h"

namespace compositorbench {

// The folder the compositors' sockets and outputs are in: the caller's XDG_RUNTIME_DIR.
inline std::string runtime;

inline DWORD list() {
    DEVMODEA mode;
    std::memset(&mode, 0, sizeof mode);
    DWORD modes = 0;
    for (;; ++modes) {
        mode.dmSize = sizeof mode;
        mode.dmDriverExtra = 0;
        if (!EnumDisplaySettingsA(nullptr, modes, &mode)) break;
        benchmark::DoNotOptimize(mode);
    }
    return modes;
}

struct Bed {
    Bed(const std::string& protocol, int modes, const std::string& description)
        : socket("screenmodes-bench-" + std::to_string(modes)) {
        const std::string dir = runtime + "/" + std::to_string(modes);
        std::filesystem::create_directory(dir);
        compositor = std::make_unique<testcompositor::TestCompositor>(TEST_COMPOSITOR, dir, socket,
                                                                      description, protocol);
        ::setenv("WAYLAND_DISPLAY", socket.c_str(), 1);
        winuser::replaceDisplayService(nullptr);
    }
    unsigned long long requests() const {
        const std::string answer = compositor->control("request-count");
        return answer.rfind("ok ", 0) == 0 ? std::strtoull(answer.c_str() + 3, nullptr, 10) : 0;
    }
    std::string socket;
    std::unique_ptr<testcompositor::TestCompositor> compositor;
};

inline void check(benchmark::State& state, DWORD listed, int modes) {
    if (listed != DWORD(modes))
        state.SkipWithError(
            ("listed " + std::to_string(listed) + " modes of " + std::to_string(modes)).c_str());
}

// describe(modes) is the compositor's outputs, the current device with that many modes.
inline void listing(benchmark::State& state, const char* protocol, std::string (*describe)(int)) {
    const int modes = int(state.range(0));
    Bed bed(protocol, modes, describe(modes));
    check(state, list(), modes);
    const unsigned long long before = bed.requests();
    for (auto _ : state) benchmark::DoNotOptimize(list());
    state.counters["modes"] = modes;
    state.counters["requests"] = double(bed.requests() - before) / double(state.iterations());
}

// The listing after output's mode changed (from outside, by the compositor's control channel): what
// reading the compositor's events of the change and building the model again cost, and no request.
inline void afterChange(benchmark::State& state, const char* protocol, std::string (*describe)(int),
                        const char* output) {
    const int modes = int(state.range(0));
    Bed bed(protocol, modes, describe(modes));
    check(state, list(), modes);
    const unsigned long long before = bed.requests();
    int k = 0;
    for (auto _ : state) {
        state.PauseTiming();
        k = modes > 1 ? (k + 1) % 2 : 0;
        bed.compositor->control("set-mode " + std::string(output) + " " + std::to_string(k));
        usleep(2000);  // the events are on the socket, and the layer looks at it again
        state.ResumeTiming();
        benchmark::DoNotOptimize(list());
    }
    DEVMODEA current{};
    current.dmSize = sizeof current;
    if (modes > 1 && (!EnumDisplaySettingsA(nullptr, ENUM_CURRENT_SETTINGS, &current) ||
                      current.dmLayerModeId != DWORD(k + 1)))
        state.SkipWithError("the listing did not follow the change");
    state.counters["modes"] = modes;
    state.counters["requests"] = double(bed.requests() - before) / double(state.iterations());
}

// As the program makes it: the backends before this one in the table are tried first; with backend,
// SCREENMODES_BACKEND names this one, which leaves them out.
inline void firstListing(benchmark::State& state, const char* protocol, std::string (*describe)(int),
                         const char* backend = nullptr) {
    const int modes = int(state.range(0));
    Bed bed(protocol, modes, describe(modes));
    if (backend) ::setenv("SCREENMODES_BACKEND", backend, 1);
    DWORD listed = 0;
    for (auto _ : state) {
        winuser::replaceDisplayService(nullptr);  // the next call connects as a new process does
        listed = list();
    }
    winuser::replaceDisplayService(nullptr);
    ::unsetenv("SCREENMODES_BACKEND");
    check(state, listed, modes);
    state.counters["modes"] = modes;
}

}  // namespace compositorbench
