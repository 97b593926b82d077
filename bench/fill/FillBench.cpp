// Filling the list: N mode lines from the simulated display service appended by a click on the first
// button, from the click until the list is painted, against the baseline window whose first button
// appends the same lines to a bare QListWidget with uniform item sizes. Both are observed from outside
// the same way: a real click through XTEST, then the first rows of the list polled on the screen.
//
//   screenmodes_fill_bench [--runs N] [--lines N]... PROGRAM BASELINE
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "XHarness.h"

using namespace xharness;

namespace {

// A mode table for the simulated service and the lines the program makes of it, in one temporary
// folder that goes when the measurement ends.
class Tables {
public:
    explicit Tables(int count) {
        char pattern[] = "/tmp/screenmodes-fill.XXXXXX";
        if (!mkdtemp(pattern)) throw std::runtime_error("cannot make a temporary folder");
        dir_ = pattern;
        std::ofstream modes(modesPath()), lines(linesPath());
        for (int i = 0; i < count; ++i) {
            unsigned w = 640 + unsigned(i % 1280), h = 480 + unsigned(i % 720), bits = 32,
                     hz = 50 + unsigned(i % 100);
            modes << w << ' ' << h << ' ' << bits << ' ' << hz << '\n';
            lines << " Mode:" << i << "          " << w << " x " << h << " x " << bits
                  << "                      " << hz << " Hz\n";
        }
        if (!modes.flush() || !lines.flush()) throw std::runtime_error("cannot write the tables to " + dir_);
    }
    ~Tables() {
        unlink(modesPath().c_str());
        unlink(linesPath().c_str());
        rmdir(dir_.c_str());
    }
    std::string modesPath() const { return dir_ + "/modes"; }
    std::string linesPath() const { return dir_ + "/lines"; }

private:
    std::string dir_;
};

// Client coordinates: the middle of the first button, and the first two rows of the list.
constexpr Point button1 = {140, 260};
constexpr Point rows = {4, 27};
constexpr int rowsWidth = 200, rowsHeight = 24;

double runOnce(Display& display, const std::vector<std::string>& argv, const std::vector<std::string>& env) {
    const uint32_t background = display.pixels({{0, 0}})[0];
    Process process(argv, env);
    Point origin = waitForFirstFrame(display, process.pid(), background).first;
    // Give the window time to settle (focus, a second expose) so that only the fill changes the rows.
    std::this_thread::sleep_for(std::chrono::milliseconds(150));
    Point rowsAt{origin.x + rows.x, origin.y + rows.y};
    auto before = display.grab(rowsAt, rowsWidth, rowsHeight);
    auto clicked = Clock::now();
    display.click({origin.x + button1.x, origin.y + button1.y});
    auto painted = display.waitForChange(rowsAt, rowsWidth, rowsHeight, before, std::chrono::seconds(60));
    process.terminate();
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    return std::chrono::duration<double, std::milli>(painted - clicked).count();
}

}  // namespace

int main(int argc, char** argv) {
    int runs = 11;
    std::vector<int> counts;
    std::vector<std::string> paths;
    for (int i = 1; i < argc; ++i) {
        if (!std::strcmp(argv[i], "--runs") && i + 1 < argc)
            runs = std::atoi(argv[++i]);
        else if (!std::strcmp(argv[i], "--lines") && i + 1 < argc)
            counts.push_back(std::atoi(argv[++i]));
        else
            paths.push_back(argv[i]);
    }
    if (counts.empty()) counts = {10000, 100000};
    if (paths.size() != 2 || runs < 1) {
        std::fprintf(stderr, "usage: %s [--runs N] [--lines N]... PROGRAM BASELINE\n", argv[0]);
        return 2;
    }
    try {
        Display display;
        std::printf("filling the list, click to painted rows, medians of %d runs\n", runs);
        for (int count : counts) {
            Tables tables(count);
            const std::vector<std::string> program = {paths[0]}, baseline = {paths[1], tables.linesPath()};
            const std::vector<std::string> programEnv = {"SCREENMODES_SIMULATED_MODES=" + tables.modesPath()};
            std::vector<double> time[2];
            for (int r = 0; r < runs; ++r) {
                for (int k = 0; k < 2; ++k) {
                    int which = (r % 2) ? 1 - k : k;
                    time[which].push_back(which == 0 ? runOnce(display, program, programEnv)
                                                     : runOnce(display, baseline, {}));
                }
            }
            double t0 = median(time[0]), t1 = median(time[1]);
            std::printf(
                "  %7d lines: program %8.1f ms, baseline %8.1f ms, ratio %.2f x (target: at most 1.20 x)\n",
                count, t0, t1, t0 / t1);
        }
        return 0;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "screenmodes_fill_bench: %s\n", e.what());
        return 2;
    }
}
