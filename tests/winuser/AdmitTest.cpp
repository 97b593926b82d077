// What a service's answer must be before a listing may show it: the modes left out, the ones kept in
// their order, the current mode following its mode, and the one line that says so.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>

#include "winuser/DisplayService.h"

namespace {

using winuser::DisplayConfig;
using winuser::DisplayDevice;
using winuser::DisplayMode;

// Builds display configurations by hand, gives them to winuser::admitModes, and checks what is
// left in them and what was written to standard error. keysOf joins the keys of a device's
// remaining modes, so one comparison covers both which modes stay and in what order. Standard
// error is captured just around the call, so the text compared is the call's alone. currentMode is
// an index into modes: it has to move down when an earlier mode goes, and becomes -1 when its own
// mode does.
DisplayMode mode(std::uint32_t w, std::uint32_t h, double hz, std::string key) {
    return {w, h, 32, hz, false, false, std::move(key)};
}

DisplayDevice device(std::string name, std::vector<DisplayMode> modes, std::int32_t current) {
    DisplayDevice d;
    d.name = std::move(name);
    d.modes = std::move(modes);
    d.currentMode = current;
    return d;
}

std::string keysOf(const DisplayDevice& d) {
    std::string s;
    for (const DisplayMode& m : d.modes) {
        if (!s.empty()) s += ' ';
        s += m.key;
    }
    return s;
}

TEST(AdmitModes, LeavesOutWhatNoDisplayShowsOrNoRecordNames) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    struct Case {
        const char* what;
        DisplayMode bad;
    } cases[] = {
        {"refresh NaN", mode(800, 600, nan, "nan")},
        {"refresh +inf", mode(800, 600, inf, "inf")},
        {"refresh -inf", mode(800, 600, -inf, "-inf")},
        {"refresh 0", mode(800, 600, 0, "zero")},
        {"refresh negative", mode(800, 600, -60, "neg")},
        {"refresh rounding past 32 bits", mode(800, 600, 4294967295.5, "big")},
        {"width -5 as the service's int32", mode(std::uint32_t(-5), 480, 60, "w-5")},
        {"width 0", mode(0, 480, 60, "w0")},
        {"height 0", mode(640, 0, 60, "h0")},
        {"width 65536", mode(65536, 480, 60, "w65536")},
        {"empty key", mode(640, 480, 60, "")},
        {"key of an earlier mode", mode(1024, 768, 75, "a")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        DisplayConfig config;
        DisplayDevice device;
        device.name = "X-1";
        // The bad mode sits at index 1 among good ones that lie on the limits: 1 and 65535 are the
        // smallest and largest sizes, 0.4 Hz is still positive, and 4294967295.4 rounds to the
        // largest 32-bit number where the 4294967295.5 of the cases rounds to 2^32.
        device.modes = {mode(1280, 720, 60, "a"), c.bad, mode(1, 1, 0.4, "b"),
                        mode(65535, 65535, 4294967295.4, "c")};
        // Index 3 is "c"; once index 1 is gone it has to read 2.
        device.currentMode = 3;
        config.devices.push_back(device);
        testing::internal::CaptureStderr();
        winuser::admitModes(config, "test");
        const std::string err = testing::internal::GetCapturedStderr();
        EXPECT_EQ(keysOf(config.devices[0]), "a b c");
        EXPECT_EQ(config.devices[0].currentMode, 2);
        // rfind from position 0 can match only at the start, so this is a prefix test; it stops
        // before the reason, which differs by case.
        EXPECT_EQ(
            err.rfind("screenmodes: test: left out 1 mode that the service described wrongly (1 with ", 0),
            0u)
            << err;
        EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
    }
}

// In A the current mode, 0x0, is left out and counts once though both its sides are wrong; the
// second "y" goes as a duplicate.
TEST(AdmitModes, CountsEveryDeviceInOneLineAndDropsACurrentModeLeftOut) {
    DisplayConfig config;
    config.devices.push_back(
        device("A", {mode(0, 0, 60, "x"), mode(800, 600, 60, "y"), mode(800, 600, 60, "y")}, 0));
    config.devices.push_back(device("B", {mode(640, 480, std::nan(""), "x"), mode(640, 480, 60, "x")}, 1));
    testing::internal::CaptureStderr();
    winuser::admitModes(config, "gnome");
    EXPECT_EQ(
        testing::internal::GetCapturedStderr(),
        "screenmodes: gnome: left out 3 modes that the service described wrongly (1 with a width or height "
        "outside 1-65535, 1 with a refresh rate that is not a finite positive number of hertz below 2^32, "
        "1 with an id another mode of the same device has)\n");
    EXPECT_EQ(keysOf(config.devices[0]), "y");
    EXPECT_EQ(config.devices[0].currentMode, -1);
    // A key is unique within its device only: B's first good mode keeps "x".
    EXPECT_EQ(keysOf(config.devices[1]), "x");
    // The NaN mode before it is gone, so index 1 becomes 0.
    EXPECT_EQ(config.devices[1].currentMode, 0);
}

TEST(AdmitModes, SaysNothingWhenEverythingIsSound) {
    DisplayConfig config;
    // Same size, different keys: these are two modes, not duplicates.
    config.devices.push_back(device("D", {mode(1920, 1080, 59.94, "1"), mode(1920, 1080, 60, "2")}, 1));
    testing::internal::CaptureStderr();
    winuser::admitModes(config, "randr");
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    EXPECT_EQ(keysOf(config.devices[0]), "1 2");
    EXPECT_EQ(config.devices[0].currentMode, 1);
}

}  // namespace
