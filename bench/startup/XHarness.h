// Observes whole programs on an X server from outside, the same way for the program and for the
// baselines it is measured against: start a process, find its top-level window, wait until given
// screen pixels have changed (the first frame is on the screen), press a pointer button through
// XTEST (real input, as a person's click), and read the process's peak memory when it ends.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include <xcb/xcb.h>

namespace xharness {

using Clock = std::chrono::steady_clock;

struct Point {
    int x = 0;
    int y = 0;
};

class Display {
public:
    // Connects to the X server `name` ($DISPLAY when null); throws std::runtime_error when it cannot.
    explicit Display(const char* name = nullptr);
    ~Display();
    Display(const Display&) = delete;
    Display& operator=(const Display&) = delete;

    // Screen contents: one pixel value per point, read from the root window (children included).
    std::vector<uint32_t> pixels(const std::vector<Point>& points);

    // Waits until the top-level window with _NET_WM_PID == pid is viewable; returns its top-left
    // corner on the screen. Throws on timeout.
    Point waitForWindow(pid_t pid, Clock::duration timeout);

    // The pixels of a rectangle of the screen, row by row.
    std::vector<uint32_t> grab(Point topLeft, int width, int height);

    // Waits until every point shows a value other than the one in `before`. Returns the time at which
    // the change was seen. Throws on timeout.
    Clock::time_point waitForChange(const std::vector<Point>& points, const std::vector<uint32_t>& before,
                                    Clock::duration timeout);

    // Waits until any pixel of the rectangle differs from `before` (a grab of the same rectangle).
    Clock::time_point waitForChange(Point topLeft, int width, int height, const std::vector<uint32_t>& before,
                                    Clock::duration timeout);
    // Waits until the rectangle shows `picture` (a grab of it) again. Throws on timeout.
    void waitFor(Point topLeft, int width, int height, const std::vector<uint32_t>& picture,
                 Clock::duration timeout);

    int width() const { return width_; }

    // Moves the pointer to p and clicks the left button, through XTEST; returns once the server has
    // processed the events.
    void click(Point p);

private:
    xcb_connection_t* conn_ = nullptr;
    xcb_window_t root_ = 0;
    xcb_atom_t netWmPid_ = 0;
    int width_ = 0;
};

// A process started with the current environment plus `extraEnv` ("NAME=value"), stdout and stderr
// sent to /dev/null.
class Process {
public:
    Process(const std::vector<std::string>& argv, const std::vector<std::string>& extraEnv);
    ~Process();  // terminates the process if it still runs
    Process(const Process&) = delete;
    Process& operator=(const Process&) = delete;

    pid_t pid() const { return pid_; }
    // Ends the process (SIGTERM) and returns its peak resident memory in KiB.
    long terminate();

private:
    pid_t pid_ = -1;
};

// Waits until the window of process pid is viewable and painted over the root's `background`;
// returns the window's top-left corner and the time the frame was seen.
std::pair<Point, Clock::time_point> waitForFirstFrame(Display& display, pid_t pid, uint32_t background);

double median(std::vector<double> values);

}  // namespace xharness
