// What the benchmarks of the backends on Wayland output protocols share: a test compositor of its own
// for each benchmark, with the layer choosing its service again for it; a listing of the current
// device through EnumDisplaySettingsA; and the measurements of the program's side: a listing with
// nothing changed since the last (with the requests the compositor counted meanwhile), one after a
// change, and the first listing of a process.
#pragma once

#include <benchmark/benchmark.h>
#include <unistd.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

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

struct Bed;

// What sets one backend's benchmarks apart: their names, the compositor's protocol, the outputs (the
// current device first, given its current mode, to which the benchmark adds more), the output a change
// is made on from outside, the baseline client (which reads the outputs of the display named once, and
// says how many modes the current device has, or why it could not) and the backend's name.
struct Suite {
    const char* name;
    const char* protocol;
    const char* currentDevice;  // "output DP-1 x=0 y=0\nmode 1920x1080@60000 current\n"
    const char* otherOutputs;
    const char* changedOutput;
    bool (*baseline)(const char* display, std::size_t& modes, std::string& error);
    const char* backend;
};

// The outputs: the current device with modes modes, the others at rates a compositor would send.
inline std::string describe(const Suite& suite, int modes) {
    std::string text = suite.currentDevice;
    for (int i = 1; i < modes; ++i)
        text += "mode " + std::to_string(800 + (i % 100) * 8) + "x" + std::to_string(600 + (i / 100) * 8) +
                "@" + std::to_string(i % 2 ? 59940 : 60000) + "\n";
    return text + suite.otherOutputs;
}

struct Bed {
    Bed(const Suite& suite, int modes) : socket("screenmodes-bench-" + std::to_string(modes)) {
        const std::string dir = runtime + "/" + std::to_string(modes);
        std::filesystem::create_directory(dir);
        compositor = std::make_unique<testcompositor::TestCompositor>(TEST_COMPOSITOR, dir, socket,
                                                                      describe(suite, modes), suite.protocol);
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

inline void listing(benchmark::State& state, const Suite& suite) {
    const int modes = int(state.range(0));
    Bed bed(suite, modes);
    check(state, list(), modes);
    const unsigned long long before = bed.requests();
    for (auto _ : state) benchmark::DoNotOptimize(list());
    state.counters["modes"] = modes;
    state.counters["requests"] = double(bed.requests() - before) / double(state.iterations());
}

// The listing after output's mode changed (from outside, by the compositor's control channel): what
// reading the compositor's events of the change and building the model again cost, and no request.
inline void afterChange(benchmark::State& state, const Suite& suite) {
    const int modes = int(state.range(0));
    Bed bed(suite, modes);
    check(state, list(), modes);
    const unsigned long long before = bed.requests();
    int k = 0;
    for (auto _ : state) {
        state.PauseTiming();
        k = modes > 1 ? (k + 1) % 2 : 0;
        bed.compositor->control("set-mode " + std::string(suite.changedOutput) + " " + std::to_string(k));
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
inline void firstListing(benchmark::State& state, const Suite& suite, const char* backend = nullptr) {
    const int modes = int(state.range(0));
    Bed bed(suite, modes);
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

inline void baseline(benchmark::State& state, const Suite& suite) {
    const int modes = int(state.range(0));
    Bed bed(suite, modes);
    std::size_t read = 0;
    for (auto _ : state) {
        std::string error;
        if (!suite.baseline(bed.socket.c_str(), read, error)) {
            state.SkipWithError(error.c_str());
            break;
        }
    }
    check(state, DWORD(read), modes);
    state.counters["modes"] = modes;
}

// The console's report, and then each first listing's time over the baseline's at the same number of
// modes: the medians where there are repetitions, else the runs themselves.
class RatioReporter : public benchmark::ConsoleReporter {
public:
    RatioReporter() : ConsoleReporter(OO_None) {}

    void ReportRuns(const std::vector<Run>& runs) override {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& run : runs) {
            const bool median = run.run_type == Run::RT_Aggregate && run.aggregate_name == "median";
            if (run.run_type == Run::RT_Iteration || median)
                times_[{run.run_name.function_name, run.run_name.args}][median] = run.GetAdjustedRealTime();
        }
    }

    void printRatios(const std::string& suite) const {
        const char* unit = "us";
        for (const char* modes : {"1", "500"}) {
            const auto time = [&](const char* what) {
                const auto found = times_.find({suite + "/" + what, modes});
                return found == times_.end()  ? 0.0
                       : found->second[1] > 0 ? found->second[1]
                                              : found->second[0];
            };
            const double base = time("baseline_connect_bind_read");
            for (const char* what : {"first_listing", "first_listing_backend_named"}) {
                const double t = time(what);
                if (base > 0 && t > 0)
                    std::printf("%s/%s/%s: %.0f %s vs %.0f %s = %.2fx the baseline\n", suite.c_str(), what,
                                modes, t, unit, base, unit, t / base);
            }
        }
    }

private:
    std::map<std::pair<std::string, std::string>, std::array<double, 2>> times_;  // [run, median]
};

// The benchmarks' main: a private runtime folder (and configuration folder, so nothing of the user's
// is read or written), every benchmark of the suite at 1 and at 500 modes, and the folder removed.
inline int run(int argc, char** argv, const Suite& suite) {
    benchmark::Initialize(&argc, argv);
    std::string pattern = std::string("/tmp/screenmodes-") + suite.name + "-bench.XXXXXX";
    if (!::mkdtemp(pattern.data())) return 1;
    runtime = pattern;
    ::setenv("XDG_RUNTIME_DIR", pattern.c_str(), 1);
    ::setenv("XDG_CONFIG_HOME", pattern.c_str(), 1);
    ::unsetenv("SCREENMODES_BACKEND");
    ::unsetenv("SCREENMODES_SIMULATED_MODES");
    const std::string name = suite.name;
    for (int modes : {1, 500}) {
        benchmark::RegisterBenchmark((name + "/listing_nothing_changed").c_str(),
                                     [&](benchmark::State& s) { listing(s, suite); })
            ->Arg(modes)
            ->Unit(benchmark::kMicrosecond);
        benchmark::RegisterBenchmark((name + "/listing_after_change").c_str(),
                                     [&](benchmark::State& s) { afterChange(s, suite); })
            ->Arg(modes)
            ->Iterations(200)
            ->Unit(benchmark::kMicrosecond);
        benchmark::RegisterBenchmark((name + "/baseline_connect_bind_read").c_str(),
                                     [&](benchmark::State& s) { baseline(s, suite); })
            ->Arg(modes)
            ->Unit(benchmark::kMicrosecond);
        benchmark::RegisterBenchmark((name + "/first_listing").c_str(),
                                     [&](benchmark::State& s) { firstListing(s, suite); })
            ->Arg(modes)
            ->Unit(benchmark::kMicrosecond);
        benchmark::RegisterBenchmark((name + "/first_listing_backend_named").c_str(),
                                     [&](benchmark::State& s) { firstListing(s, suite, suite.backend); })
            ->Arg(modes)
            ->Unit(benchmark::kMicrosecond);
    }
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    reporter.printRatios(name);
    benchmark::Shutdown();
    std::filesystem::remove_all(runtime);
    return 0;
}

}  // namespace compositorbench
