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

bool baseline(const char* display, std::size_t& modes, std::string& error) {
    kdetest::State outputs;
    if (!kdetest::readState(display, outputs, error)) return false;
    modes = outputs.outputs.front().modes.size();
    benchmark::DoNotOptimize(outputs);
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    // Two outputs like KWin's virtual ones, at rates KWin would send.
    return compositorbench::run(
        argc, argv,
        {"kde", "kde", "output Virtual-0 x=0 y=0\nmode 1024x768@60000 current\n",
         "output Virtual-1 x=1024 y=0\nmode 1024x768@60000 current\n", "Virtual-0", baseline, "kde"});
}
