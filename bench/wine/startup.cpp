// Start-up under Wine to the first painted window, measured from outside on the X server, for the
// program and for the minimal Win32 baseline, run alternately in one Wine prefix on one display. A
// run is the time from starting `wine PROGRAM` to the moment an X window of the process
// (_NET_WM_PID) at least 100 pixels wide and high is viewable and its pixels at four points of its
// client area are no longer the empty screen's. (Wine maps a 1x1 window for the program's
// application window too, at the screen's centre: that one is not the form.)
//
//   wine_startup_bench [--runs N] PROGRAM.exe BASELINE.exe
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <xcb/xcb.h>

#include "XHarness.h"

using namespace xharness;

namespace {

// The top-left corner of the process's first viewable X window of at least 100x100.
Point waitForLargeWindow(xcb_connection_t* conn, pid_t pid) {
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(conn)).data->root;
    xcb_intern_atom_reply_t* atom = xcb_intern_atom_reply(conn, xcb_intern_atom(conn, 0, 11, "_NET_WM_PID"), nullptr);
    if (!atom) throw std::runtime_error("no _NET_WM_PID atom");
    const xcb_atom_t netWmPid = atom->atom;
    std::free(atom);
    const auto deadline = Clock::now() + std::chrono::seconds(30);
    while (Clock::now() < deadline) {
        xcb_query_tree_reply_t* tree = xcb_query_tree_reply(conn, xcb_query_tree(conn, root), nullptr);
        if (!tree) throw std::runtime_error("QueryTree failed");
        const xcb_window_t* children = xcb_query_tree_children(tree);
        for (int i = 0; i < xcb_query_tree_children_length(tree); ++i) {
            xcb_get_property_reply_t* prop = xcb_get_property_reply(
                conn, xcb_get_property(conn, 0, children[i], netWmPid, XCB_ATOM_CARDINAL, 0, 1), nullptr);
            const bool ours = prop && xcb_get_property_value_length(prop) == 4 &&
                              *static_cast<uint32_t*>(xcb_get_property_value(prop)) == uint32_t(pid);
            std::free(prop);
            if (!ours) continue;
            xcb_get_window_attributes_reply_t* attrs =
                xcb_get_window_attributes_reply(conn, xcb_get_window_attributes(conn, children[i]), nullptr);
            const bool viewable = attrs && attrs->map_state == XCB_MAP_STATE_VIEWABLE;
            std::free(attrs);
            xcb_get_geometry_reply_t* geo = xcb_get_geometry_reply(conn, xcb_get_geometry(conn, children[i]), nullptr);
            if (viewable && geo && geo->width >= 100 && geo->height >= 100) {
                const Point corner{geo->x, geo->y};
                std::free(geo);
                std::free(tree);
                return corner;
            }
            std::free(geo);
        }
        std::free(tree);
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    throw std::runtime_error("no window of process " + std::to_string(pid) + " became viewable");
}

// Client points that both windows paint in a colour of their own: the list's interior, the face
// right of the list, the face below it, the button.
const std::vector<Point> probes = {{140, 130}, {279, 12}, {4, 244}, {140, 260}};

struct Sample {
    double mappedMs;   // the window viewable
    double paintedMs;  // and its pixels drawn
};

Sample runOnce(Display& display, xcb_connection_t* conn, const std::string& exe) {
    // Nothing else is on the screen between runs: the root's pixel is what "not painted" looks like.
    const uint32_t background = display.pixels({{0, 0}})[0];
    const auto start = Clock::now();
    Process process({"/usr/bin/wine", exe}, {});
    const Point origin = waitForLargeWindow(conn, process.pid());
    const auto mapped = Clock::now();
    std::vector<Point> points;
    for (Point p : probes) points.push_back({origin.x + p.x, origin.y + p.y});
    const auto painted =
        display.waitForChange(points, std::vector<uint32_t>(points.size(), background), std::chrono::seconds(30));
    process.terminate();
    // Let Wine take the window down before the next run looks at the background.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    return {std::chrono::duration<double, std::milli>(mapped - start).count(),
            std::chrono::duration<double, std::milli>(painted - start).count()};
}

}  // namespace

int main(int argc, char** argv) {
    int runs = 31;
    std::vector<std::string> exes;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--runs") == 0 && i + 1 < argc)
            runs = std::atoi(argv[++i]);
        else
            exes.push_back(argv[i]);
    }
    if (exes.size() != 2) {
        std::fputs("usage: wine_startup_bench [--runs N] PROGRAM.exe BASELINE.exe\n", stderr);
        return 2;
    }
    try {
        Display display;
        xcb_connection_t* conn = xcb_connect(nullptr, nullptr);
        if (xcb_connection_has_error(conn)) throw std::runtime_error("cannot connect to the X server");
        runOnce(display, conn, exes[0]);  // the first start of a prefix loads what later ones find cached
        runOnce(display, conn, exes[1]);
        std::vector<double> program, baseline, programMapped, baselineMapped;
        for (int i = 0; i < runs; ++i) {
            const Sample p = runOnce(display, conn, exes[0]);
            const Sample b = runOnce(display, conn, exes[1]);
            program.push_back(p.paintedMs);
            programMapped.push_back(p.mappedMs);
            baseline.push_back(b.paintedMs);
            baselineMapped.push_back(b.mappedMs);
        }
        const double p = median(program), b = median(baseline);
        std::printf("start-up to the first painted window under Wine (%d runs each, alternately):\n", runs);
        std::printf("  program  median %.1f ms (window mapped at %.1f ms)\n", p, median(programMapped));
        std::printf("  baseline median %.1f ms (window mapped at %.1f ms)\n", b, median(baselineMapped));
        std::printf("  ratio %.2fx (goal <= 1.1x)\n", p / b);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "wine_startup_bench: %s\n", e.what());
        return 1;
    }
    return 0;
}
