// Start-up to the first painted frame, as a whole process, for the program and for the baseline, run
// alternately on the same display. For each run: the time from starting the process to the moment
// its window's pixels are on the screen, and the process's peak resident memory.
//
//   screenmodes_startup_bench [--runs N] [--check] [--wayland] PROGRAM BASELINE
//
// With --check, the exit code says whether the program is within 1.1 times the baseline on both.
// With --wayland, both run as Wayland clients of the nested GNOME that scripts/with-gnome-wayland
// runs: a Wayland compositor tells no client where a window is, so the first frame is the moment a
// row of the host display that shows mutter's output (SCREENMODES_TEST_HOST_DISPLAY) first changes.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "XHarness.h"

using namespace xharness;

namespace {

struct Sample {
    double firstFrameMs;
    double peakMiB;
};

// A row across the nested compositor's output, which a new window covers wherever it is placed.
constexpr int waylandRow = 200;

Sample runOnceOnWayland(Display& host, const std::string& path) {
    const Point row{0, waylandRow};
    const std::vector<uint32_t> empty = host.grab(row, host.width(), 1);
    const auto start = Clock::now();
    Process process({path}, {"QT_QPA_PLATFORM=wayland"});
    const auto painted = host.waitForChange(row, host.width(), 1, empty, std::chrono::seconds(20));
    long peakKiB = process.terminate();
    // mutter takes the window away in its own time; the next run starts on an empty desktop.
    host.waitFor(row, host.width(), 1, empty, std::chrono::seconds(20));
    return {std::chrono::duration<double, std::milli>(painted - start).count(), double(peakKiB) / 1024.0};
}

Sample runOnce(Display& display, const std::string& path) {
    // Nothing else is on the screen between runs, so the root's background is what "not painted yet"
    // looks like.
    const uint32_t background = display.pixels({{0, 0}})[0];
    const auto start = Clock::now();
    Process process({path}, {});
    auto painted = waitForFirstFrame(display, process.pid(), background).second;
    long peakKiB = process.terminate();
    // Let the server take the window down before the next run looks at the background.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    return {std::chrono::duration<double, std::milli>(painted - start).count(), double(peakKiB) / 1024.0};
}

}  // namespace

int main(int argc, char** argv) {
    int runs = 15;
    bool check = false, wayland = false;
    std::vector<std::string> paths;
    for (int i = 1; i < argc; ++i) {
        if (!std::strcmp(argv[i], "--runs") && i + 1 < argc)
            runs = std::atoi(argv[++i]);
        else if (!std::strcmp(argv[i], "--check"))
            check = true;
        else if (!std::strcmp(argv[i], "--wayland"))
            wayland = true;
        else
            paths.push_back(argv[i]);
    }
    if (paths.size() != 2 || runs < 1) {
        std::fprintf(stderr, "usage: %s [--runs N] [--check] [--wayland] PROGRAM BASELINE\n", argv[0]);
        return 2;
    }
    try {
        const char* host = std::getenv("SCREENMODES_TEST_HOST_DISPLAY");
        if (wayland && !host) throw std::runtime_error("--wayland runs inside scripts/with-gnome-wayland");
        Display display(wayland ? host : nullptr);
        auto measure = [&](const std::string& path) {
            return wayland ? runOnceOnWayland(display, path) : runOnce(display, path);
        };
        // One run of each first, so that both find the font and shader caches equally warm.
        measure(paths[0]);
        measure(paths[1]);
        std::vector<double> time[2], memory[2];
        for (int r = 0; r < runs; ++r) {
            // Alternate which one goes first, so that neither always follows the other.
            for (int k = 0; k < 2; ++k) {
                int which = (r % 2) ? 1 - k : k;
                Sample s = measure(paths[which]);
                time[which].push_back(s.firstFrameMs);
                memory[which].push_back(s.peakMiB);
            }
        }
        double t0 = median(time[0]), t1 = median(time[1]), m0 = median(memory[0]), m1 = median(memory[1]);
        std::printf("start-up to first painted frame%s, medians of %d runs\n", wayland ? " on Wayland" : "",
                    runs);
        std::printf("  %-10s %8.1f ms  %7.1f MiB peak  (%s)\n", "program", t0, m0, paths[0].c_str());
        std::printf("  %-10s %8.1f ms  %7.1f MiB peak  (%s)\n", "baseline", t1, m1, paths[1].c_str());
        std::printf("  ratio      %8.2f x   %7.2f x      (target: at most 1.10 x on both)\n", t0 / t1,
                    m0 / m1);
        if (check && (t0 > 1.1 * t1 || m0 > 1.1 * m1)) return 1;
        return 0;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "screenmodes_startup_bench: %s\n", e.what());
        return 2;
    }
}
