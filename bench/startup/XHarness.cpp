/*
 * Starts a program, watches an X screen until the program's window has been painted, and reports
 * how much memory the process used at its peak. A Display holds one xcb connection, and its waits
 * poll the root window's pixels, so they see what is on the screen and not what the client claims
 * to have drawn. For a first frame the window is found by process id, then probe points inside it
 * are watched until they have left the background colour. Process owns one child, whose memory
 * figure exists only once it has been ended and reaped. Failures and timeouts are thrown as
 * std::runtime_error.
 */
#include "XHarness.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <stdexcept>
#include <thread>

#include <xcb/xtest.h>

extern char** environ;

namespace xharness {

namespace {

// xcb hands out replies allocated with malloc that the caller must release with free, hence this
// deleter. A null reply, which is how xcb reports a failed request here, may be wrapped too:
// unique_ptr then frees nothing.
template <typename T>
using Reply = std::unique_ptr<T, decltype(&std::free)>;

template <typename T>
Reply<T> own(T* reply) {
    return Reply<T>(reply, &std::free);
}

// Polling faster than this only steals time from the process being measured; it is well under the
// resolution that the medians are quoted in.
constexpr auto pollInterval = std::chrono::microseconds(200);

// Polls until done() holds and returns the moment it did; throws `failure` once timeout has passed.
template <typename Done>
Clock::time_point pollUntil(Clock::duration timeout, const char* failure, Done done) {
    // The clock is steadied against one deadline, so slow checks count towards the timeout as well
    // as the sleeps. The time returned is read after done() has answered, so it includes the round
    // trip of the successful check.
    const auto deadline = Clock::now() + timeout;
    while (Clock::now() < deadline) {
        if (done()) return Clock::now();
        std::this_thread::sleep_for(pollInterval);
    }
    throw std::runtime_error(failure);
}

}  // namespace

Display::Display(const char* displayName) {
    int screenNum = 0;
    conn_ = xcb_connect(displayName, &screenNum);
    // xcb_connect returns an object even when it fails, and that object must still be
    // disconnected. It is done here because a constructor that throws never gets its destructor
    // run.
    if (xcb_connection_has_error(conn_)) {
        xcb_disconnect(conn_);
        throw std::runtime_error(std::string("cannot connect to the X server ") +
                                 (displayName ? displayName : "named by DISPLAY"));
    }
    auto it = xcb_setup_roots_iterator(xcb_get_setup(conn_));
    // The display name may select a screen other than the first, so step to that one before taking
    // its root and width.
    for (int i = 0; i < screenNum; ++i) xcb_screen_next(&it);
    root_ = it.data->root;
    width_ = it.data->width_in_pixels;
    const char name[] = "_NET_WM_PID";
    // The length leaves out the terminating zero, and the 0 before it asks the server to create
    // the atom if nobody has yet.
    auto atom = own(xcb_intern_atom_reply(conn_, xcb_intern_atom(conn_, 0, sizeof name - 1, name), nullptr));
    if (!atom) throw std::runtime_error("cannot intern _NET_WM_PID");
    netWmPid_ = atom->atom;
    auto ext = own(xcb_test_get_version_reply(conn_, xcb_test_get_version(conn_, 2, 2), nullptr));
    if (!ext) throw std::runtime_error("the X server has no XTEST extension");
}

Display::~Display() {
    xcb_disconnect(conn_);
}

std::vector<uint32_t> Display::pixels(const std::vector<Point>& points) {
    // The requests go out together before the first reply is awaited, so several points cost about
    // one round trip instead of one each. Values come back in the order of the points.
    std::vector<xcb_get_image_cookie_t> cookies;
    cookies.reserve(points.size());
    for (const Point& p : points)
        cookies.push_back(
            xcb_get_image(conn_, XCB_IMAGE_FORMAT_Z_PIXMAP, root_, int16_t(p.x), int16_t(p.y), 1, 1, ~0u));
    std::vector<uint32_t> values;
    values.reserve(points.size());
    for (auto cookie : cookies) {
        auto image = own(xcb_get_image_reply(conn_, cookie, nullptr));
        if (!image) throw std::runtime_error("GetImage failed");
        // Starts at zero because a pixel may arrive in fewer than four bytes; the remaining bytes
        // must still compare equal between calls.
        uint32_t value = 0;
        int len = std::min(xcb_get_image_data_length(image.get()), int(sizeof value));
        std::memcpy(&value, xcb_get_image_data(image.get()), size_t(len));
        values.push_back(value);
    }
    return values;
}

// Looks only at direct children of the root, so the geometry found is already in screen
// coordinates. A window counts once it is viewable, which may be before it has painted anything.
Point Display::waitForWindow(pid_t pid, Clock::duration timeout) {
    const auto deadline = Clock::now() + timeout;
    while (Clock::now() < deadline) {
        auto tree = own(xcb_query_tree_reply(conn_, xcb_query_tree(conn_, root_), nullptr));
        if (!tree) throw std::runtime_error("QueryTree failed");
        const xcb_window_t* children = xcb_query_tree_children(tree.get());
        for (int i = 0; i < xcb_query_tree_children_length(tree.get()); ++i) {
            auto prop = own(xcb_get_property_reply(
                conn_, xcb_get_property(conn_, 0, children[i], netWmPid_, XCB_ATOM_CARDINAL, 0, 1), nullptr));
            // A window can vanish between the tree query and this one, giving a null reply;
            // windows without the property have length 0. Both are passed over.
            if (!prop || xcb_get_property_value_length(prop.get()) != 4) continue;
            if (*static_cast<uint32_t*>(xcb_get_property_value(prop.get())) != uint32_t(pid)) continue;
            auto attrs = own(xcb_get_window_attributes_reply(
                conn_, xcb_get_window_attributes(conn_, children[i]), nullptr));
            if (!attrs || attrs->map_state != XCB_MAP_STATE_VIEWABLE) continue;
            auto geo = own(xcb_get_geometry_reply(conn_, xcb_get_geometry(conn_, children[i]), nullptr));
            if (geo) return Point{geo->x, geo->y};
        }
        std::this_thread::sleep_for(pollInterval);
    }
    throw std::runtime_error("no window of process " + std::to_string(pid) + " became viewable");
}

Clock::time_point Display::waitForChange(const std::vector<Point>& points,
                                         const std::vector<uint32_t>& before, Clock::duration timeout) {
    return pollUntil(timeout, "the screen did not change within the time allowed", [&] {
        std::vector<uint32_t> now = pixels(points);
        bool all = true;
        // Every point must differ in the same poll, so a half-painted window does not end the
        // wait. `before` needs an entry for each point.
        for (size_t i = 0; i < now.size(); ++i) all = all && now[i] != before[i];
        return all;
    });
}

std::vector<uint32_t> Display::grab(Point topLeft, int width, int height) {
    auto image =
        own(xcb_get_image_reply(conn_,
                                xcb_get_image(conn_, XCB_IMAGE_FORMAT_Z_PIXMAP, root_, int16_t(topLeft.x),
                                              int16_t(topLeft.y), uint16_t(width), uint16_t(height), ~0u),
                                nullptr));
    if (!image) throw std::runtime_error("GetImage failed");
    // The test servers run at depth 24 with 32 bits per pixel, so one pixel is one uint32_t.
    size_t count = size_t(width) * size_t(height);
    if (size_t(xcb_get_image_data_length(image.get())) < count * 4)
        throw std::runtime_error("GetImage returned a format other than 32 bits per pixel");
    std::vector<uint32_t> values(count);
    std::memcpy(values.data(), xcb_get_image_data(image.get()), count * 4);
    return values;
}

Clock::time_point Display::waitForChange(Point topLeft, int width, int height,
                                         const std::vector<uint32_t>& before, Clock::duration timeout) {
    // Unlike the overload for points, one differing pixel in the rectangle is enough.
    return pollUntil(timeout, "the screen did not change within the time allowed",
                     [&] { return grab(topLeft, width, height) != before; });
}

void Display::waitFor(Point topLeft, int width, int height, const std::vector<uint32_t>& picture,
                      Clock::duration timeout) {
    pollUntil(timeout, "the screen did not come back to its picture within the time allowed",
              [&] { return grab(topLeft, width, height) == picture; });
}

void Display::click(Point p) {
    // The pointer has to move first, since the button events carry no position and land wherever
    // it is.
    xcb_test_fake_input(conn_, XCB_MOTION_NOTIFY, 0, XCB_CURRENT_TIME, root_, int16_t(p.x), int16_t(p.y), 0);
    xcb_test_fake_input(conn_, XCB_BUTTON_PRESS, 1, XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
    xcb_test_fake_input(conn_, XCB_BUTTON_RELEASE, 1, XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
    // A round trip: when it returns, the server has taken the events.
    free(xcb_get_input_focus_reply(conn_, xcb_get_input_focus(conn_), nullptr));
}

Process::Process(const std::vector<std::string>& argv, const std::vector<std::string>& extraEnv) {
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e) {
        std::string entry = *e;
        std::string name = entry.substr(0, entry.find('='));
        // An inherited variable that extraEnv also names is dropped, so the child sees one value:
        // with QT_QPA_PLATFORM=wayland given, an inherited QT_QPA_PLATFORM=xcb is left out.
        bool replaced = std::any_of(extraEnv.begin(), extraEnv.end(),
                                    [&](const std::string& x) { return x.substr(0, x.find('=')) == name; });
        if (!replaced) env.push_back(entry);
    }
    env.insert(env.end(), extraEnv.begin(), extraEnv.end());
    std::vector<char*> cargv, cenv;
    // These arrays point into the strings of argv and env, which must therefore stay unchanged
    // until posix_spawn has returned.
    for (const auto& a : argv) cargv.push_back(const_cast<char*>(a.c_str()));
    cargv.push_back(nullptr);
    for (const auto& e : env) cenv.push_back(const_cast<char*>(e.c_str()));
    cenv.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    // posix_spawn does not search PATH, so argv[0] must be a usable path. It returns the error
    // number itself, which is why rc goes to strerror.
    int rc = posix_spawn(&pid_, cargv[0], &actions, nullptr, cargv.data(), cenv.data());
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0) throw std::runtime_error("cannot start " + argv[0] + ": " + std::strerror(rc));
}

Process::~Process() {
    if (pid_ > 0) terminate();
}

long Process::terminate() {
    kill(pid_, SIGTERM);
    int status = 0;
    rusage usage{};
    // wait4 both reaps the child and fills in its resource usage; a signal arriving meanwhile
    // merely restarts the wait.
    while (wait4(pid_, &status, 0, &usage) < 0 && errno == EINTR) {
    }
    // Keeps the destructor from signalling again; kill with -1 would address every process the
    // user may signal.
    pid_ = -1;
    // Linux gives this in KiB.
    return usage.ru_maxrss;
}

namespace {

// Client coordinates of points that every frame of the main window (and of the baseline, laid out
// the same) paints in a colour of its own: the list's interior, the face inside both bevels, the
// second button.
const std::vector<Point> windowProbes = {{140, 130}, {270, 12}, {4, 270}, {140, 290}};

}  // namespace

std::pair<Point, Clock::time_point> waitForFirstFrame(Display& display, pid_t pid, uint32_t background) {
    Point origin = display.waitForWindow(pid, std::chrono::seconds(20));
    std::vector<Point> points;
    // The probes are relative to the window: with its origin at (279, 0), the probe (140, 130) is
    // read at (419, 130) on the screen.
    for (Point p : windowProbes) points.push_back({origin.x + p.x, origin.y + p.y});
    auto painted = display.waitForChange(points, std::vector<uint32_t>(points.size(), background),
                                         std::chrono::seconds(20));
    return {origin, painted};
}

double median(std::vector<double> values) {
    // The vector is taken by value, so sorting leaves the caller's order alone. Of 15 values the
    // one at index 7 is returned; 1, 2, 4, 9 give (2 + 4) / 2 = 3.
    if (values.empty()) return 0;
    std::sort(values.begin(), values.end());
    size_t n = values.size();
    return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

}  // namespace xharness
