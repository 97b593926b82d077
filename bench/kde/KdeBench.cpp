// The KDE backend on the test compositor, at 1 and at 500 modes per output: a listing of the current
// device's modes through EnumDisplaySettingsA with nothing changed since the last (it must cost no round
// trip), the listing after a change of its mode, and the first listing of a process (connect, bind, read the
// outputs, list) beside a baseline client that connects, binds and reads the same outputs with the same
// library (tests/kde/KdeOutputs). Requests sent to the compositor are counted by the compositor itself.
//
//   <build>/bench/kde/kde_bench [benchmark options]
// or `cmake --build <dir> --target bench-kde`.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "CompositorBench.h"
#include "KdeOutputs.h"

namespace {

using namespace compositorbench;

// Two outputs like KWin's virtual ones; the first with modes modes, at rates KWin would send.
std::string description(int modes) {
    std::string text = "output Virtual-0 x=0 y=0\nmode 1024x768@60000 current\n";
    for (int i = 1; i < modes; ++i)
        text += "mode " + std::to_string(800 + (i % 100) * 8) + "x" + std::to_string(600 + (i / 100) * 8) +
                "@" + std::to_string(i % 2 ? 59940 : 60000) + "\n";
    return text + "output Virtual-1 x=1024 y=0\nmode 1024x768@60000 current\n";
}

void baseline(benchmark::State& state) {
    const int modes = int(state.range(0));
    Bed bed("kde", modes, description(modes));
    std::size_t read = 0;
    for (auto _ : state) {
        kdetest::State outputs;
        std::string error;
        if (!kdetest::readState(bed.socket.c_str(), outputs, error)) {
            state.SkipWithError(error.c_str());
            break;
        }
        read = outputs.outputs.front().modes.size();
        benchmark::DoNotOptimize(outputs);
    }
    check(state, DWORD(read), modes);
    state.counters["modes"] = modes;
}

}  // namespace

int main(int argc, char** argv) {
    return compositorbench::run(argc, argv, {"kde", "kde", description, "Virtual-0", baseline, "kde"});
}
