// The GNOME service against a real mutter (scripts/with-gnome-wayland or scripts/with-gnome-x11), or
// against the desktops that answer its interface on X11 (scripts/with-displayconfig-x11), checked
// against GetCurrentState as the bed's own client reads it (displayconfig.py).
#include <gtest/gtest.h>
#include <signal.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "../winuser/TestSupport.h"
#include "winuser/Services.h"
#include "winuser/gnome/Gnome.h"
#include "winuser/winuser.h"

using testing_support::readFile;
using testing_support::run;
using namespace winuser;

namespace {

struct BedMode {
    std::string id;
    unsigned width = 0, height = 0;
    double refresh = 0;
    bool current = false, interlaced = false;
    double preferredScale = 1;
    std::vector<double> scales;
};
struct BedMonitor {
    std::string connector;
    std::vector<BedMode> modes;
    std::string currentId() const {
        for (auto& m : modes)
            if (m.current) return m.id;
        return "";
    }
};
struct BedLogical {
    int x = 0, y = 0;
    std::string scale;
    bool primary = false;
    std::vector<std::string> connectors;
};
struct BedState {
    unsigned serial = 0;
    unsigned layoutMode = 0;  // GNOME's: 1 logical, 2 physical
    std::vector<BedMonitor> monitors;
    std::vector<BedLogical> logical;
    const BedMonitor& monitor(const std::string& name) const {
        for (auto& m : monitors)
            if (m.connector == name) return m;
        throw std::runtime_error("no monitor " + name);
    }
    const BedLogical& logicalOf(const std::string& name) const {
        for (auto& l : logical)
            for (auto& c : l.connectors)
                if (c == name) return l;
        throw std::runtime_error("no logical monitor shows " + name);
    }
};

BedState bedState() {
    std::istringstream in(run(std::string(DISPLAYCONFIG) + " state"));
    BedState state;
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream words(line);
        std::string kind;
        words >> kind;
        if (kind == "serial") {
            words >> state.serial;
        } else if (kind == "layout") {
            words >> state.layoutMode;
        } else if (kind == "monitor") {
            state.monitors.emplace_back();
            words >> state.monitors.back().connector;
        } else if (kind == "mode") {
            BedMode m;
            std::string refresh;
            std::string preferred, scales;
            words >> m.id >> m.width >> m.height >> refresh >> m.current >> m.interlaced >> preferred >>
                scales;
            m.refresh = std::strtod(refresh.c_str(), nullptr);
            m.preferredScale = std::strtod(preferred.c_str(), nullptr);
            std::istringstream list(scales);
            for (std::string scale; std::getline(list, scale, ',');)
                m.scales.push_back(std::strtod(scale.c_str(), nullptr));
            state.monitors.back().modes.push_back(m);
        } else if (kind == "logical") {
            BedLogical l;
            std::string connector;
            unsigned transform;
            words >> l.x >> l.y >> l.scale >> transform >> l.primary;
            while (words >> connector) l.connectors.push_back(connector);
            state.logical.push_back(l);
        }
    }
    if (state.monitors.empty()) throw std::runtime_error("the bed's display configuration does not answer");
    return state;
}

// What a stored configuration brings back: the layout mode, and each monitor's mode, place, scale and
// whether it is primary.
std::string configurationOf(const BedState& state) {
    std::string text = "layout mode " + std::to_string(state.layoutMode);
    for (const BedMonitor& monitor : state.monitors) {
        text += "; " + monitor.connector + " " + monitor.currentId();
        for (const BedLogical& l : state.logical)
            if (std::find(l.connectors.begin(), l.connectors.end(), monitor.connector) != l.connectors.end())
                text += " at " + std::to_string(l.x) + "," + std::to_string(l.y) + " scale " + l.scale +
                        (l.primary ? " primary" : "");
    }
    return text;
}

// The width that a monitor's logical monitor takes in the layout: its mode's, divided by the scale in
// the logical layout mode.
int layoutWidth(const BedState& state, const std::string& connector) {
    const BedMonitor& monitor = state.monitor(connector);
    for (const BedMode& mode : monitor.modes)
        if (mode.current)
            return state.layoutMode == 1
                       ? int(std::lround(mode.width / std::stod(state.logicalOf(connector).scale)))
                       : int(mode.width);
    throw std::runtime_error(connector + " shows no mode");
}

// The bus name of the bed's display configuration, and the service that opens it.
std::string bedServiceName() {
    const char* name = std::getenv("SCREENMODES_TEST_DISPLAYCONFIG");
    return name ? name : "org.gnome.Mutter.DisplayConfig";
}
bool onCinnamon() {
    return bedServiceName() == "org.cinnamon.Muffin.DisplayConfig";
}
std::unique_ptr<DisplayService> openBedService(std::string& why) {
    return onCinnamon() ? openCinnamonService(why) : openGnomeService(why);
}

// The bed's id of the mode a GNOME id such as "1280x720@59.940" names: mutter writes its rates with
// three decimals, muffin with as many as it takes ("1280x720@60", "1280x720@59.940200805664062").
std::string bedId(const std::string& gnomeId) {
    unsigned width = 0, height = 0;
    double refresh = 0;
    if (std::sscanf(gnomeId.c_str(), "%ux%u@%lf", &width, &height, &refresh) != 3)
        throw std::runtime_error("not a mode id: " + gnomeId);
    for (const BedMonitor& monitor : bedState().monitors)
        for (const BedMode& mode : monitor.modes)
            if (mode.width == width && mode.height == height && !mode.interlaced &&
                std::fabs(mode.refresh - refresh) < 0.0005)
                return mode.id;
    throw std::runtime_error("the bed has no mode like " + gnomeId);
}

bool onWayland() {
    return std::string(std::getenv("XDG_SESSION_TYPE") ?: "") == "wayland";
}

// The Wayland bed's monitors, in order (LVDS1 and LVDS2 on a nested mutter, Meta-0 and Meta-1 on a
// headless one).
const std::vector<std::string>& bedMonitors() {
    static const std::vector<std::string> names = [] {
        std::vector<std::string> list;
        std::istringstream in(std::getenv("SCREENMODES_TEST_MONITORS") ?: "");
        for (std::string name; in >> name;) list.push_back(name);
        return list;
    }();
    if (names.size() < 2) throw std::runtime_error("the bed names fewer than two monitors");
    return names;
}
const std::string& first() {
    return bedMonitors()[0];
}
const std::string& second() {
    return bedMonitors()[1];
}

// The connector of the bed's primary monitor.
std::string primaryConnector() {
    return onWayland() ? first() : "DUMMY0";
}

// Restarts mutter; modes, when given, replace the dummy monitors' mode list.
void restartMutter(const std::string& modes = "") {
    std::string cmd = std::getenv("SCREENMODES_TEST_RESTART_MUTTER");
    if (!modes.empty()) cmd = "MUTTER_DEBUG_DUMMY_MODE_SPECS='" + modes + "' " + cmd;
    int rc = 0;
    std::istringstream out(run(cmd, &rc));
    ASSERT_EQ(rc, 0) << "mutter did not restart";
    std::string line;
    while (std::getline(out, line)) {
        auto eq = line.find('=');
        if (eq != std::string::npos) ::setenv(line.substr(0, eq).c_str(), line.substr(eq + 1).c_str(), 1);
    }
}

// Polls until done() holds, with a deadline far beyond what a busy machine takes; false if it never did.
template <class Done>
bool eventually(Done done) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        ::usleep(20'000);
    }
    return true;
}

std::filesystem::path configHome() {
    return std::getenv("XDG_CONFIG_HOME");
}
std::filesystem::path monitorsXml() {
    return configHome() / "monitors.xml";
}

// monitors.xml once mutter has written all of it (it writes the file after it answers), or what there
// is when the wait gives up.
std::string storedMonitorsXml() {
    eventually([] { return readFile(monitorsXml()).find("</monitors>") != std::string::npos; });
    return readFile(monitorsXml());
}

std::size_t deviceIndex(const DisplayConfig& config, const std::string& name) {
    for (std::size_t i = 0; i < config.devices.size(); ++i)
        if (config.devices[i].name == name) return i;
    throw std::runtime_error("no device " + name);
}

std::size_t modeIndex(const DisplayDevice& device, const std::string& key) {
    for (std::size_t i = 0; i < device.modes.size(); ++i)
        if (device.modes[i].key == key) return i;
    throw std::runtime_error("no mode " + key + " on " + device.name);
}

class Gnome : public ::testing::Test {
protected:
    void SetUp() override {
        std::string why;
        service = openBedService(why);
        ASSERT_TRUE(service) << why;
        primaryName = primaryConnector();
        // The layout mode the bed asked for is the one mutter runs in.
        if (const char* mode = std::getenv("SCREENMODES_TEST_LAYOUT_MODE")) {
            ASSERT_EQ(bedState().layoutMode, std::string(mode) == "logical" ? 1u : 2u) << mode;
        }
    }

    const DisplayConfig& read() {
        const DisplayConfig* config = service->read();
        if (!config) throw std::runtime_error("the service could not be read");
        return *config;
    }

    // Sets device name to the mode with that id, through the service.
    LONG set(const std::string& name, const std::string& id, bool persist) {
        const DisplayConfig& config = read();
        std::size_t device = deviceIndex(config, name);
        return service->apply(config, device, modeIndex(config.devices[device], id), persist);
    }

    std::unique_ptr<DisplayService> service;
    std::string primaryName;
};

TEST_F(Gnome, ListsEveryMonitorAndModeAsGetCurrentStateDoes) {
    const BedState bed = bedState();
    const DisplayConfig& config = read();
    ASSERT_EQ(config.devices.size(), bed.monitors.size());
    for (std::size_t d = 0; d < bed.monitors.size(); ++d) {
        const BedMonitor& monitor = bed.monitors[d];
        const DisplayDevice& device = config.devices[d];
        SCOPED_TRACE(monitor.connector);
        EXPECT_EQ(device.name, monitor.connector);
        EXPECT_TRUE(device.connected);
        const BedLogical& logical = bed.logicalOf(monitor.connector);
        EXPECT_EQ(device.primary, logical.primary && logical.connectors.front() == monitor.connector);
        EXPECT_EQ(device.position.x, logical.x);
        EXPECT_EQ(device.position.y, logical.y);
        ASSERT_EQ(device.modes.size(), monitor.modes.size());
        int current = -1;
        for (std::size_t k = 0; k < monitor.modes.size(); ++k) {
            const BedMode& want = monitor.modes[k];
            const DisplayMode& got = device.modes[k];
            EXPECT_EQ(got.key, want.id);
            EXPECT_EQ(got.width, want.width);
            EXPECT_EQ(got.height, want.height);
            EXPECT_EQ(got.bitsPerPel, 32u);
            EXPECT_EQ(got.refresh, want.refresh) << want.id;  // bit for bit
            EXPECT_EQ(got.interlaced, want.interlaced) << want.id;
            if (want.current) current = int(k);
        }
        EXPECT_EQ(device.currentMode, current);
    }
    EXPECT_EQ(config.devices[0].name, primaryName);
    EXPECT_TRUE(config.devices[0].primary);
    if (!onWayland()) {
        // The X server's interlaced mode is marked as such.
        const DisplayDevice& dummy = config.devices[0];
        // (mutter gives its rate as 86.958 Hz, muffin as half that).
        const auto interlaced =
            std::find_if(dummy.modes.begin(), dummy.modes.end(),
                         [](const DisplayMode& m) { return m.key.starts_with("1024x768i@"); });
        ASSERT_NE(interlaced, dummy.modes.end());
        EXPECT_TRUE(interlaced->interlaced);
    }
}

// Both 1280x720 modes near 60 Hz show as "60 Hz"; each must set itself, not its neighbour.
// In either layout mode: the second monitor stays right beside the first, whatever width the first
// takes in the layout.
TEST_F(Gnome, SetsExactlyTheModeAskedForAndKeepsTheOtherMonitorAdjacent) {
    const std::string otherMode = onWayland() ? bedState().monitor(second()).currentId() : "";
    const unsigned layoutMode = bedState().layoutMode;
    for (const char* gnomeId : {"1280x720@59.940", "1280x720@60.000", "1280x720@59.940"}) {
        const std::string id = bedId(gnomeId);
        SCOPED_TRACE(id);
        ASSERT_EQ(set(primaryName, id, false), DISP_CHANGE_SUCCESSFUL);
        const BedState bed = bedState();
        EXPECT_EQ(bed.monitor(primaryName).currentId(), id);
        EXPECT_EQ(bed.layoutMode, layoutMode);  // the change keeps the layout mode
        // The service sees its own change at once.
        const DisplayDevice& device = read().devices[deviceIndex(read(), primaryName)];
        ASSERT_GE(device.currentMode, 0);
        EXPECT_EQ(device.modes[std::size_t(device.currentMode)].key, id);
        if (onWayland()) {
            EXPECT_EQ(bed.monitor(second()).currentId(), otherMode);
            EXPECT_EQ(bed.logicalOf(second()).x, layoutWidth(bed, first()));
            EXPECT_EQ(bed.logicalOf(second()).y, 0);
            EXPECT_FALSE(bed.logicalOf(second()).primary);
            EXPECT_TRUE(bed.logicalOf(first()).primary);
        }
    }
    if (onWayland()) {
        // Smaller than before: the monitor on the right follows, leaving no gap.
        ASSERT_EQ(set(first(), "800x600@60.000", false), DISP_CHANGE_SUCCESSFUL);
        const BedState bed = bedState();
        EXPECT_EQ(bed.logicalOf(second()).x, 800);
        EXPECT_EQ(bed.monitor(second()).currentId(), otherMode);
    }
}

// In the layout mode the bed runs in; a mutter restarted in the same mode comes back in the whole
// configuration: the mode, and on the Wayland bed the other monitor's place and the scales.
TEST_F(Gnome, APersistentChangeIsStoredByGnomeAndComesBackAfterARestart) {
    ASSERT_EQ(set(primaryName, "1280x720@59.940", true), DISP_CHANGE_SUCCESSFUL);
    const BedState changed = bedState();
    ASSERT_EQ(changed.monitor(primaryName).currentId(), "1280x720@59.940");
    if (const char* mode = std::getenv("SCREENMODES_TEST_LAYOUT_MODE")) {
        EXPECT_EQ(changed.layoutMode, std::string(mode) == "logical" ? 1u : 2u);  // kept by the change
    }
    const std::string xml = storedMonitorsXml();
    EXPECT_NE(xml.find("<connector>" + primaryName + "</connector>"), std::string::npos) << xml;
    EXPECT_NE(xml.find("<width>1280</width>"), std::string::npos) << xml;
    EXPECT_NE(xml.find("<rate>59.9"), std::string::npos) << xml;
    // The other monitor's place as the layout mode counts it (in logical pixels 848 for the first
    // monitor at scale 1.509..., 1280 in physical ones).
    if (onWayland()) {
        EXPECT_NE(xml.find("<x>" + std::to_string(changed.logicalOf(second()).x) + "</x>"), std::string::npos)
            << xml;
    }
    if (!onWayland()) run("xrandr --output DUMMY0 --mode 1024x768");  // so that the restart must do it
    if (changed.layoutMode == 2 &&
        std::string(std::getenv("SCREENMODES_TEST_MUTTER_MODE") ?: "") == "headless") {
        // Stored as it is: the layout mode too.
        EXPECT_NE(xml.find("<layoutmode>physical</layoutmode>"), std::string::npos) << xml;
        GTEST_SKIP() << "a headless mutter 50 does not apply a stored configuration in the physical layout "
                        "mode when it starts again (it starts in the logical one)";
    }
    restartMutter();
    EXPECT_EQ(configurationOf(bedState()), configurationOf(changed));
}

TEST_F(Gnome, ATemporaryChangeStoresNothing) {
    ASSERT_EQ(set(primaryName, "1280x720@60.000", false), DISP_CHANGE_SUCCESSFUL);
    EXPECT_EQ(bedState().monitor(primaryName).currentId(), "1280x720@60.000");
    ::usleep(500'000);  // as long as a persistent change takes to reach the file
    EXPECT_FALSE(std::filesystem::exists(monitorsXml())) << readFile(monitorsXml());
    if (onWayland()) {
        restartMutter();
        EXPECT_EQ(bedState().monitor(first()).currentId(), "1024x768@60.000");
    }
}

TEST_F(Gnome, WithTheSecondMonitorPrimaryOnlyItChanges) {
    ASSERT_TRUE(read().devices[deviceIndex(read(), first())].primary);  // a state to go stale
    run(std::string(DISPLAYCONFIG) + " primary " + second());
    // MonitorsChanged reaches the service some time after mutter answered the bed's client; once it
    // has, the service reads again (each poll comes later than it trusts its state without looking).
    ASSERT_TRUE(eventually([&] { return read().devices[deviceIndex(read(), second())].primary; }));
    const DisplayConfig& config = read();
    EXPECT_FALSE(config.devices[deviceIndex(config, first())].primary);
    EXPECT_TRUE(config.devices[deviceIndex(config, second())].primary);

    ASSERT_EQ(set(second(), "1280x720@50.000", false), DISP_CHANGE_SUCCESSFUL);
    const BedState bed = bedState();
    EXPECT_EQ(bed.monitor(second()).currentId(), "1280x720@50.000");
    EXPECT_EQ(bed.monitor(first()).currentId(), "1024x768@60.000");
    EXPECT_EQ(bed.logicalOf(first()).x, 0);
    EXPECT_EQ(bed.logicalOf(second()).x, 1024);
    EXPECT_TRUE(bed.logicalOf(second()).primary);
    EXPECT_FALSE(bed.logicalOf(first()).primary);
}

// A monitor that is off has modes but no place in the layout; setting one would switch it on.
TEST_F(Gnome, AMonitorSwitchedOffIsNotSwitchedOnByAModeChange) {
    run(std::string(DISPLAYCONFIG) + " off " + second());
    ASSERT_TRUE(eventually([&] { return read().devices[deviceIndex(read(), second())].currentMode == -1; }));
    const DisplayConfig& config = read();
    const std::size_t device = deviceIndex(config, second());
    EXPECT_EQ(config.devices[device].currentMode, -1);
    EXPECT_EQ(set(second(), "1280x720@60.000", false), DISP_CHANGE_FAILED);
    const BedState bed = bedState();
    EXPECT_EQ(bed.monitor(second()).currentId(), "");
    EXPECT_EQ(bed.logical.size(), 1u);
    EXPECT_EQ(bed.monitor(first()).currentId(), "1024x768@60.000");
}

// In the logical layout, sizes are divided by the scale; a scale the new mode lacks gives way to the
// mode's preferred one. The bed runs with the first monitor at scale 2 and modes 2560x1440, 1920x1080
// and 1280x720.
TEST_F(Gnome, InTheLogicalLayoutPositionsFollowTheScaledSize) {
    BedState bed = bedState();
    ASSERT_EQ(bed.monitor(first()).currentId(), "2560x1440@60.000");
    ASSERT_EQ(bed.logicalOf(second()).x, 1280);  // 2560 / 2
    ASSERT_EQ(set(first(), "1920x1080@60.000", false), DISP_CHANGE_SUCCESSFUL);
    EXPECT_EQ(bedState().logicalOf(second()).x, 960);  // scale 2 kept
    // 1280x720 does not offer scale 2. Its preferred scale is taken, or where mutter prefers one it
    // does not offer (mutter 43 and 48 prefer the dummy monitor's scale 2 for all its modes) the
    // offered one nearest to that: 1.509..., which makes it 848 logical pixels wide. A headless
    // mutter prefers 1 for it.
    const BedMode& small = *std::find_if(bed.monitor(first()).modes.begin(), bed.monitor(first()).modes.end(),
                                         [](const BedMode& m) { return m.id == "1280x720@60.000"; });
    ASSERT_EQ(std::count(small.scales.begin(), small.scales.end(), 2.0), 0);
    double scale = small.scales.at(0);
    for (double s : small.scales)
        if (std::fabs(s - small.preferredScale) < std::fabs(scale - small.preferredScale)) scale = s;
    if (std::string(std::getenv("SCREENMODES_TEST_MUTTER_MODE") ?: "") == "nested") {
        ASSERT_EQ(scale, 1.5094339847564697);
    }
    ASSERT_EQ(set(first(), "1280x720@60.000", false), DISP_CHANGE_SUCCESSFUL);
    bed = bedState();
    EXPECT_EQ(bed.monitor(first()).currentId(), "1280x720@60.000");
    EXPECT_EQ(std::stod(bed.logicalOf(first()).scale), scale);
    EXPECT_EQ(bed.logicalOf(second()).x, std::lround(1280 / scale));
    EXPECT_EQ(bed.monitor(second()).currentId(), "2560x1440@60.000");
}

// On X11 every RandR change bumps the serial; the change is made against the new one.
TEST_F(Gnome, AStaleSerialIsReadAgainAndTheModeStillSet) {
    const DisplayConfig& config = read();
    std::size_t device = deviceIndex(config, "DUMMY0");
    std::size_t mode = modeIndex(config.devices[device], "1280x720@60.000");
    const unsigned serial = bedState().serial;
    run("xrandr --newmode stale-serial 25.18 640 656 752 800 480 490 492 525 -hsync -vsync"
        " && xrandr --addmode DUMMY0 stale-serial");
    ASSERT_GT(bedState().serial, serial);
    EXPECT_EQ(service->apply(config, device, mode, false), DISP_CHANGE_SUCCESSFUL);
    EXPECT_EQ(bedState().monitor("DUMMY0").currentId(), "1280x720@60.000");
}

TEST_F(Gnome, AModeGoneBetweenListingAndSwitchIsABadModeAndChangesNothing) {
    const DisplayConfig& config = read();
    std::size_t device = deviceIndex(config, first());
    std::size_t mode = modeIndex(config.devices[device], "1280x720@59.940");
    restartMutter("1024x768:1280x720@60:800x600");
    EXPECT_EQ(service->apply(config, device, mode, true), DISP_CHANGE_BADMODE);
    EXPECT_EQ(bedState().monitor(first()).currentId(), "1024x768@60.000");
    EXPECT_FALSE(std::filesystem::exists(monitorsXml()));
}

// The session bus stops answering right as the matches go out (behind the first state), for as long as
// the state read behind them waits: that read fails, and the bus's answers to the matches come after
// their time ran out. Once the bus answers again the connection still works: the state is read, a mode
// set, and a change made by someone else is seen (the matches are back in place).
TEST_F(Gnome, MatchesAnsweredTooLateLeaveTheConnectionWorking) {
    const pid_t bus = pid_t(std::stol(run("gdbus call --session --dest org.freedesktop.DBus --object-path "
                                          "/org/freedesktop/DBus --method "
                                          "org.freedesktop.DBus.GetConnectionUnixProcessID org.freedesktop.DBus")
                                          .substr(std::strlen("(uint32 "))));
    const std::string before = bedState().monitor(primaryName).currentId();
    // A new connection: its first state is trusted for a moment only, and the matches go out with the
    // read after that.
    std::string why;
    service = openBedService(why);
    ASSERT_TRUE(service) << why;
    ASSERT_EQ(::kill(bus, SIGSTOP), 0);
    const bool failed = eventually([&] { return service->read() == nullptr; });
    ::kill(bus, SIGCONT);
    ASSERT_TRUE(failed);

    const DisplayConfig& config = read();
    const std::size_t device = deviceIndex(config, primaryName);
    const std::string id = bedId("1280x720@60.000");
    ASSERT_NE(id, before);
    EXPECT_EQ(set(primaryName, id, false), DISP_CHANGE_SUCCESSFUL);
    EXPECT_EQ(bedState().monitor(primaryName).currentId(), id);

    // Another client switches the monitor; the state held here follows.
    read();
    auto other = openBedService(why);
    ASSERT_TRUE(other) << why;
    const DisplayConfig* seen = other->read();
    ASSERT_TRUE(seen);
    const std::size_t back = modeIndex(seen->devices[device], before);
    ASSERT_EQ(other->apply(*seen, device, back, false), DISP_CHANGE_SUCCESSFUL);
    EXPECT_TRUE(eventually([&] { return read().devices[device].currentMode == std::int32_t(back); }));
}

TEST_F(Gnome, AStuckOrGoneMutterFailsWithinTheTimeout) {
    const pid_t mutter = pid_t(std::atol(std::getenv("SCREENMODES_TEST_MUTTER_PID")));
    const DisplayConfig& config = read();
    std::size_t device = deviceIndex(config, primaryName);
    std::size_t mode = modeIndex(config.devices[device], bedId("1280x720@60.000"));

    ASSERT_EQ(::kill(mutter, SIGSTOP), 0);
    auto start = std::chrono::steady_clock::now();
    LONG stuck = service->apply(config, device, mode, false);
    double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    ::kill(mutter, SIGCONT);
    EXPECT_EQ(stuck, DISP_CHANGE_FAILED);
    EXPECT_LT(seconds, 10.0);

    ASSERT_EQ(::kill(mutter, SIGKILL), 0);
    // The name leaves the bus with its owner; then both calls answer at once.
    ASSERT_TRUE(eventually([] {
        return run("gdbus call --session --dest org.freedesktop.DBus --object-path /org/freedesktop/DBus "
                   "--method org.freedesktop.DBus.NameHasOwner " +
                   bedServiceName())
                   .find("false") != std::string::npos;
    }));
    start = std::chrono::steady_clock::now();
    EXPECT_EQ(service->read(), nullptr);
    EXPECT_EQ(service->apply(config, device, mode, false), DISP_CHANGE_FAILED);
    EXPECT_LT(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count(), 10.0);
    std::string why;
    EXPECT_FALSE(openBedService(why));
    EXPECT_NE(why.find(bedServiceName()), std::string::npos) << why;
}

// The display-settings calls on GNOME, as the program makes them: numbering in GNOME's order, 32 bits,
// rates rounded, the current mode, nothing GNOME stored to tell, and the flags choosing temporary or
// stored.
TEST(GnomeCalls, ListAndSwitchThroughTheDisplaySettingsCalls) {
    const BedState bed = bedState();
    const std::string primary = primaryConnector();
    const BedMonitor& monitor = bed.monitor(primary);
    auto query = [](DWORD k, DEVMODEA& mode) {
        BOOL found = FALSE;
        mode = testing_support::query(k, nullptr, &found);
        return found;
    };
    DEVMODEA mode;
    for (std::size_t k = 0; k < monitor.modes.size(); ++k) {
        const BedMode& want = monitor.modes[k];
        SCOPED_TRACE(want.id);
        ASSERT_TRUE(query(DWORD(k), mode));
        EXPECT_EQ(mode.dmPelsWidth, want.width);
        EXPECT_EQ(mode.dmPelsHeight, want.height);
        EXPECT_EQ(mode.dmBitsPerPel, 32u);
        EXPECT_EQ(mode.dmDisplayFrequency, DWORD(std::floor(want.refresh + 0.5)));
        EXPECT_EQ((mode.dmDisplayFlags & DM_INTERLACED) != 0, want.interlaced);
    }
    EXPECT_FALSE(query(DWORD(monitor.modes.size()), mode));
    ASSERT_TRUE(query(ENUM_CURRENT_SETTINGS, mode));
    EXPECT_EQ(std::to_string(mode.dmPelsWidth) + "x" + std::to_string(mode.dmPelsHeight),
              monitor.currentId().substr(0, monitor.currentId().find('@')));
    EXPECT_FALSE(query(ENUM_REGISTRY_SETTINGS, mode));  // GNOME's interface does not say

    auto indexOf = [&](const std::string& id) {
        for (std::size_t k = 0; k < monitor.modes.size(); ++k)
            if (monitor.modes[k].id == id) return DWORD(k);
        throw std::runtime_error("no mode " + id);
    };
    // Flags 0: set, not stored.
    ASSERT_TRUE(query(indexOf("1280x720@60.000"), mode));
    EXPECT_EQ(ChangeDisplaySettingsA(&mode, 0), DISP_CHANGE_SUCCESSFUL);
    EXPECT_EQ(bedState().monitor(primary).currentId(), "1280x720@60.000");
    ::usleep(500'000);
    EXPECT_FALSE(std::filesystem::exists(monitorsXml()));
    // Stored: GNOME's store names it; the program's own store is not written.
    ASSERT_TRUE(query(indexOf("1280x720@59.940"), mode));
    EXPECT_EQ(ChangeDisplaySettingsA(&mode, CDS_UPDATEREGISTRY), DISP_CHANGE_SUCCESSFUL);
    EXPECT_EQ(bedState().monitor(primary).currentId(), "1280x720@59.940");
    EXPECT_NE(storedMonitorsXml().find("<rate>59.9"), std::string::npos);
    EXPECT_FALSE(std::filesystem::exists(configHome() / "screenmodes"));
}

}  // namespace

// A service in GNOME's name that describes most of its modes wrongly (tests/gnome/impostor.py): only the
// sound ones are listed, one line says what was left out, and a switch to a sound one still works. A
// rate of 0.0 is no fault: that mode is listed as 0 Hz, in its place, and its line asks for it exactly.
TEST(GnomeImpostor, ModesTheServiceDescribesWronglyAreLeftOutAndTheRestWork) {
    std::string why;
    testing::internal::CaptureStderr();
    auto service = openGnomeService(why);
    ASSERT_TRUE(service) << why;
    const DisplayConfig* config = service->read();
    const std::string err = testing::internal::GetCapturedStderr();
    ASSERT_TRUE(config);
    ASSERT_EQ(config->devices.size(), 1u);
    const DisplayDevice& device = config->devices[0];
    std::vector<std::string> keys;
    for (const DisplayMode& m : device.modes) keys.push_back(m.key);
    EXPECT_EQ(keys, (std::vector<std::string>{"good-a", "no-fixed-rate", "good-b"}));
    EXPECT_EQ(device.currentMode, 0);
    EXPECT_EQ(device.modes[2].width, 1920u);
    EXPECT_EQ(device.modes[2].refresh, 59.94);
    EXPECT_EQ(
        err,
        "screenmodes: gnome: left out 7 modes that the service described wrongly (2 with a width or height "
        "outside 1-65535, 3 with a refresh rate that is not a finite number of hertz from 0 to below 2^32, "
        "1 with an empty id, 1 with an id another mode of the same device has)\n");

    // Through the calls, as the program lists and switches: mode 1 is the 0 Hz one, mode 2 good-b, and
    // there is no mode 3.
    DEVMODEA zero{}, record{};
    zero.dmSize = record.dmSize = sizeof record;
    ASSERT_TRUE(replaceDisplayService(std::move(service)) == nullptr);
    ASSERT_TRUE(EnumDisplaySettingsA(nullptr, 1, &zero));
    EXPECT_EQ(zero.dmPelsWidth, 1024u);
    EXPECT_EQ(zero.dmDisplayFrequency, 0u);
    ASSERT_TRUE(EnumDisplaySettingsA(nullptr, 2, &record));
    EXPECT_EQ(record.dmPelsWidth, 1920u);
    EXPECT_EQ(record.dmDisplayFrequency, 60u);
    DEVMODEA none{};
    none.dmSize = sizeof none;
    EXPECT_FALSE(EnumDisplaySettingsA(nullptr, 3, &none));
    EXPECT_EQ(ChangeDisplaySettingsA(&zero, CDS_UPDATEREGISTRY), DISP_CHANGE_SUCCESSFUL);
    EXPECT_EQ(ChangeDisplaySettingsA(&record, CDS_UPDATEREGISTRY), DISP_CHANGE_SUCCESSFUL);
    EXPECT_EQ(readFile(std::getenv("IMPOSTOR_CALLS")), "DP-1 no-fixed-rate 2\nDP-1 good-b 2\n");
    replaceDisplayService(nullptr);
}

// A service in GNOME's name whose every answer names another current mode, with no MonitorsChanged
// (tests/gnome/impostor.py with IMPOSTOR_MONITOR=silent). The layer's first state is read before its
// matches are in place, so it is read once more soon after, behind them; from then on the state is kept
// until a signal says otherwise.
TEST(GnomeImpostor, TheFirstStateIsReadOnceMoreBehindTheMatches) {
    std::string why;
    auto service = openGnomeService(why);
    ASSERT_TRUE(service) << why;
    const DisplayConfig* config = service->read();
    ASSERT_TRUE(config);
    ASSERT_EQ(config->devices.size(), 1u);
    // The first answer names the first mode, the second the other one (already here on a machine slow
    // enough to take 2 ms to this line).
    ASSERT_TRUE(eventually([&] {
        const DisplayConfig* now = service->read();
        return now && now->devices.size() == 1 && now->devices[0].currentMode == 1;
    }));
    // And it is kept: a third answer would name the first mode again.
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(50);
    while (std::chrono::steady_clock::now() < until) {
        config = service->read();
        ASSERT_TRUE(config);
        ASSERT_EQ(config->devices[0].currentMode, 1);
    }
}

// A monitor that can vary its rate, as mutter 50 and later describe it (tests/gnome/impostor.py with
// IMPOSTOR_MONITOR=vrr): each mode twice, the second with "+vrr" in its id. Each is a mode of its own,
// with a line of its own that looks like its twin's, and each line sets exactly its mode.
TEST(GnomeImpostor, EachVariableRateModeIsAModeOfItsOwn) {
    std::string why;
    testing::internal::CaptureStderr();
    auto service = openGnomeService(why);
    ASSERT_TRUE(service) << why;
    const DisplayConfig* config = service->read();
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");  // nothing left out: the ids differ
    ASSERT_TRUE(config);
    ASSERT_EQ(config->devices.size(), 1u);
    std::vector<std::string> keys;
    for (const DisplayMode& m : config->devices[0].modes) keys.push_back(m.key);
    EXPECT_EQ(keys, (std::vector<std::string>{"2560x1440@59.951", "2560x1440@59.951+vrr", "1920x1080@60.000",
                                              "1920x1080@60.000+vrr"}));
    EXPECT_EQ(config->devices[0].currentMode, 1);

    ASSERT_TRUE(replaceDisplayService(std::move(service)) == nullptr);
    std::vector<DEVMODEA> lines(4);
    for (DWORD k = 0; k < 4; ++k) {
        lines[k].dmSize = sizeof lines[k];
        ASSERT_TRUE(EnumDisplaySettingsA(nullptr, k, &lines[k]));
    }
    DEVMODEA none{};
    none.dmSize = sizeof none;
    EXPECT_FALSE(EnumDisplaySettingsA(nullptr, 4, &none));
    for (DWORD k : {0u, 2u}) {
        EXPECT_EQ(lines[k].dmPelsWidth, lines[k + 1].dmPelsWidth);
        EXPECT_EQ(lines[k].dmPelsHeight, lines[k + 1].dmPelsHeight);
        EXPECT_EQ(lines[k].dmDisplayFrequency, lines[k + 1].dmDisplayFrequency);
    }
    EXPECT_EQ(lines[0].dmDisplayFrequency, 60u);
    DEVMODEA current{};
    current.dmSize = sizeof current;
    ASSERT_TRUE(EnumDisplaySettingsA(nullptr, ENUM_CURRENT_SETTINGS, &current));
    EXPECT_EQ(current.dmPelsWidth, 2560u);
    for (DWORD k : {0u, 3u, 1u, 2u})
        EXPECT_EQ(ChangeDisplaySettingsA(&lines[k], CDS_UPDATEREGISTRY), DISP_CHANGE_SUCCESSFUL);
    EXPECT_EQ(readFile(std::getenv("IMPOSTOR_CALLS")),
              "DP-1 2560x1440@59.951 2\nDP-1 1920x1080@60.000+vrr 2\nDP-1 2560x1440@59.951+vrr 2\n"
              "DP-1 1920x1080@60.000 2\n");
    replaceDisplayService(nullptr);
}

// The stored changes of the desktops that ask before they keep one (GNOME Shell's, and those below).
// Sets the primary monitor to the mode of that id, stored, through the display-settings calls.
void setStored(const std::string& id) {
    const BedState bed = bedState();
    const BedMonitor& monitor = bed.monitor(primaryConnector());
    DWORD k = 0;
    while (k < monitor.modes.size() && monitor.modes[k].id != id) ++k;
    ASSERT_LT(k, monitor.modes.size()) << id;
    DEVMODEA mode = testing_support::query(k);
    ASSERT_EQ(ChangeDisplaySettingsA(&mode, CDS_UPDATEREGISTRY), DISP_CHANGE_SUCCESSFUL);
    EXPECT_EQ(bedState().monitor(primaryConnector()).currentId(), id);
}

void expectNothingOfOursStored() {
    EXPECT_FALSE(std::filesystem::exists(configHome() / "screenmodes"));
    EXPECT_FALSE(std::filesystem::exists(configHome() / "autostart"));
}

// GNOME Shell (scripts/with-gnome-wayland --shell): a stored change is put to the user ("Keep these
// display settings?", with "Revert Settings" and "Keep Changes"), answered here as a person answers
// it, with a click of a virtual pointer on the button (tests/gnome/remote-pointer.py). Only a change
// kept there reaches monitors.xml; one reverted, or not answered within the shell's 20 s, is undone.
namespace shell_bed {

template <typename Test>
bool waitFor(Test test, std::chrono::milliseconds limit = std::chrono::seconds(60)) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < deadline) {
        if (test()) return true;
        ::usleep(50'000);
    }
    return test();
}

// "x y" of the middle of the dialog's button of that label, in the layout's logical pixels, while the
// shell shows its display dialog; empty while it does not. The dialog is drawn on the shell's own
// stage, so the shell is asked where.
std::string shellButton(const std::string& label) {
    const std::string script =
        "(() => { const St = imports.gi.St; const label = \"" + label +
        "\"; let title = false, at = \"\"; "
        "const walk = a => { if (!a.mapped) return; "
        "if (a instanceof St.Label && a.text === \"Keep these display settings?\") title = true; "
        "if (a instanceof St.Button && a.label === label) { "
        "const [x, y] = a.get_transformed_position(); const [w, h] = a.get_transformed_size(); "
        "at = Math.round(x + w / 2) + \" \" + Math.round(y + h / 2); } "
        "a.get_children().forEach(walk); }; walk(global.stage); return title ? at : \"\"; })()";
    const std::string out =
        run("gdbus call --session --timeout 5 --dest org.gnome.Shell --object-path "
            "/org/gnome/Shell --method org.gnome.Shell.Eval '" +
            script + "' 2>/dev/null");
    const auto open = out.find("'\""), close = out.rfind("\"'");
    if (out.rfind("(true,", 0) != 0 || open == std::string::npos || close <= open) return "";
    return out.substr(open + 2, close - open - 2);
}

bool dialogShown() {
    return !shellButton("Keep Changes").empty();
}

// Clicks the button of that label; a click that comes before the dialog takes input is lost, so it
// is made again until the dialog is gone.
void answer(const std::string& label) {
    std::string at;
    ASSERT_TRUE(waitFor([&] { return !(at = shellButton(label)).empty(); }))
        << "the shell showed no dialog with a button \"" << label << "\"";
    ASSERT_TRUE(waitFor([&] {
        run(std::string(REMOTE_POINTER) + " click " + primaryConnector() + " " + at + " 2>&1");
        return waitFor([&] { return (at = shellButton(label)).empty(); }, std::chrono::seconds(1));
    })) << "the dialog took no answer";
}

void skipUnlessShell() {
    if (std::string(std::getenv("SCREENMODES_TEST_SHELL") ?: "") != "1")
        GTEST_SKIP() << "no GNOME Shell on this bed";
}

void expectNothingStored() {
    EXPECT_FALSE(std::filesystem::exists(monitorsXml())) << readFile(monitorsXml());
    expectNothingOfOursStored();
}

TEST(Shell, AKeptChangeIsStoredByGnome) {
    skipUnlessShell();
    // The second of two 1280x720 modes that both show as 60 Hz.
    setStored("1280x720@59.940");
    ASSERT_TRUE(waitFor(dialogShown)) << "the shell asked nothing";
    EXPECT_FALSE(std::filesystem::exists(monitorsXml()));  // not before it is kept
    answer("Keep Changes");
    const std::string xml = storedMonitorsXml();
    EXPECT_NE(xml.find("<connector>" + primaryConnector() + "</connector>"), std::string::npos) << xml;
    EXPECT_NE(xml.find("<width>1280</width>"), std::string::npos) << xml;
    EXPECT_NE(xml.find("<rate>59.940</rate>"), std::string::npos) << xml;
    EXPECT_EQ(bedState().monitor(primaryConnector()).currentId(), "1280x720@59.940");
    EXPECT_FALSE(std::filesystem::exists(configHome() / "screenmodes"));
    EXPECT_FALSE(std::filesystem::exists(configHome() / "autostart"));
}

TEST(Shell, ARevertedChangeIsUndoneAndNothingIsStored) {
    skipUnlessShell();
    const std::string before = bedState().monitor(primaryConnector()).currentId();
    setStored("1280x720@60.000");
    answer("Revert Settings");
    EXPECT_TRUE(waitFor([&] { return bedState().monitor(primaryConnector()).currentId() == before; }));
    expectNothingStored();
}

// Nobody answers: the shell puts the old configuration back by itself after 20 s.
TEST(Shell, AChangeNotAnsweredIsUndoneAfterTheShellsTimeAndNothingIsStored) {
    skipUnlessShell();
    const std::string before = bedState().monitor(primaryConnector()).currentId();
    const auto start = std::chrono::steady_clock::now();
    setStored("1280x720@50.000");
    ASSERT_TRUE(waitFor(dialogShown)) << "the shell asked nothing";
    EXPECT_TRUE(waitFor([&] { return bedState().monitor(primaryConnector()).currentId() == before; },
                        std::chrono::seconds(120)));
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::seconds(19));
    EXPECT_TRUE(waitFor([] { return !dialogShown(); }));
    expectNothingStored();
}

}  // namespace shell_bed

// Desktops that ask, in a dialog of their own, whether to keep a stored display change, and store it only
// once it is kept (scripts/with-displayconfig-x11 names the desktop in SCREENMODES_TEST_DESKTOP):
// muffin alone and Budgie's window manager run zenity ("Does the display look OK?"); in a Cinnamon
// session the shell asks, Cinnamon 5.6's through a GTK program ("Does the display look ok?"), 6.4's and
// later with a dialog on its own stage ("Keep these display settings?"); gnome-flashback with a window
// of its own ("Do you want to keep these display settings?"). Each dialog is answered as a person
// would, with real input (xdotool, XTEST), found where the desktop drew it.
namespace dialog_desktops {

enum class Answer { keep, revert };

// Waits until test holds, for up to limit (a deadline, however long each look takes).
template <typename Test>
bool waitFor(Test test, std::chrono::milliseconds limit = std::chrono::seconds(30)) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < deadline) {
        if (test()) return true;
        ::usleep(50'000);
    }
    return test();
}

std::string firstLine(std::string text) {
    text.erase(std::min(text.find('\n'), text.size()));
    return text;
}

// Clicks at "x y" on the screen until where() is empty (the dialog took the click and is gone): a
// click before a dialog takes input is lost.
template <typename Where>
void clickUntilGone(std::string at, Where where) {
    ASSERT_TRUE(waitFor([&] {
        run("xdotool mousemove --sync " + at + " click 1 2>&1");
        return waitFor([&] { return (at = where()).empty(); }, std::chrono::seconds(1));
    })) << "the dialog took no answer";
}

// A zenity window (of class mutter-dialog where muffin 5.6 and Budgie 10.7 name it so, zenity where
// they name no class): alt+k keeps the change, alt+r puts the old configuration back.
void answerZenity(Answer answer) {
    const std::string keys = answer == Answer::keep ? "alt+k" : "alt+r";
    auto dialog = [] {
        return firstLine(run("xdotool search --onlyvisible --class '^(mutter-dialog|zenity)$' 2>/dev/null"));
    };
    std::string window;
    ASSERT_TRUE(waitFor([&] { return !(window = dialog()).empty(); })) << "no zenity dialog was shown";
    ASSERT_TRUE(waitFor([&] {
        run("xdotool windowactivate --sync " + window + " key " + keys + " 2>&1");
        return waitFor([&] { return (window = dialog()).empty(); }, std::chrono::seconds(1));
    })) << "the dialog took no answer";
}

// Where on the screen Cinnamon's shell shows the button of that label, "x y" of its middle, while it
// shows its display dialog; empty while it does not. The dialog lives on the shell's own stage, not
// in an X window of its own, so the shell itself is asked where it drew it.
std::string shellButton(const std::string& label) {
    static const char* const find =
        "const St = imports.gi.St; let title = false, at = \"\"; "
        "const walk = a => { if (!a.mapped) return; "
        "if (a instanceof St.Label && a.text === \"Keep these display settings?\") title = true; "
        "if (a instanceof St.Button && a.label === label) { "
        "const [x, y] = a.get_transformed_position(); const [w, h] = a.get_transformed_size(); "
        "at = Math.round(x + w / 2) + \" \" + Math.round(y + h / 2); } "
        "a.get_children().forEach(walk); }; walk(global.stage); return title ? at : \"\";";
    const std::string script = "(() => { const label = \"" + label + "\"; " + find + " })()";
    const std::string out =
        run("gdbus call --session --timeout 5 --dest org.Cinnamon --object-path /org/Cinnamon --method "
            "org.Cinnamon.Eval '" +
            script + "' 2>/dev/null");
    // (true, '"640 480"')
    const auto open = out.find("'\""), close = out.rfind("\"'");
    if (out.rfind("(true,", 0) != 0 || open == std::string::npos || close <= open) return "";
    return out.substr(open + 2, close - open - 2);
}

// Cinnamon 5.6's shell asks through a small GTK program of its own: a window "Confirm Display
// Configuration" ("Does the display look ok?") whose first button, "Cancel changes", has the focus.
std::string cinnamonGtkDialog() {
    return firstLine(
        run("xdotool search --onlyvisible --name '^Confirm Display Configuration$' 2>/dev/null"));
}

// Cinnamon's shell: 6.4's and later dialog with a click on "Keep changes" or "Revert"; 5.6's window
// with keys: space presses the focused "Cancel changes", tab and space "Keep new configuration".
void answerCinnamon(Answer answer) {
    const std::string label = answer == Answer::keep ? "Keep changes" : "Revert";
    std::string at, window;
    ASSERT_TRUE(waitFor([&] {
        return !(at = shellButton(label)).empty() || !(window = cinnamonGtkDialog()).empty();
    })) << "Cinnamon showed no dialog with a button \""
        << label << "\", nor a window of its dialog program";
    if (window.empty()) return clickUntilGone(at, [&] { return shellButton(label); });
    run("xdotool windowactivate --sync " + window + " key " +
        (answer == Answer::keep ? "Tab space" : "space") + " 2>&1");
    ASSERT_TRUE(waitFor([] { return cinnamonGtkDialog().empty(); })) << "the dialog took no answer";
}

// gnome-flashback's window "Confirm Changes", with a click on "Keep Changes" or "Revert Settings",
// found through its accessibility tree.
void answerFlashback(Answer answer) {
    const std::string label = answer == Answer::keep ? "Keep Changes" : "Revert Settings";
    auto button = [&] {
        return firstLine(
            run(std::string(DIALOGBUTTON) + " gnome-flashback 'Confirm Changes' '" + label + "'"));
    };
    std::string at;
    ASSERT_TRUE(waitFor([&] { return !(at = button()).empty(); }))
        << "gnome-flashback showed no \"Confirm Changes\" with a button \"" << label << "\"";
    clickUntilGone(at, button);
}

// Each desktop of the bed: who asks, and the file its store is.
struct Desktop {
    const char* name;
    void (*answer)(Answer);
    const char* store;
};
const Desktop desktops[] = {
    {"cinnamon", answerCinnamon, "cinnamon-monitors.xml"},
    {"muffin", answerZenity, "cinnamon-monitors.xml"},
    {"flashback", answerFlashback, "monitors.xml"},
    {"budgie", answerZenity, "monitors.xml"},
};

const Desktop& bedDesktop() {
    const std::string name = std::getenv("SCREENMODES_TEST_DESKTOP") ?: "";
    for (const Desktop& d : desktops)
        if (name == d.name) return d;
    throw std::runtime_error("not a bed of scripts/with-displayconfig-x11 (SCREENMODES_TEST_DESKTOP=" + name +
                             ")");
}

std::filesystem::path desktopStore() {
    return configHome() / bedDesktop().store;
}

TEST(DialogDesktop, AKeptChangeIsStoredByTheDesktopAndComesBackAfterARestart) {
    // The second of two 1280x720 modes that both show as 60 Hz.
    const std::string id = bedId("1280x720@59.940");
    setStored(id);
    bedDesktop().answer(Answer::keep);
    ASSERT_TRUE(waitFor([] { return readFile(desktopStore()).find("</monitors>") != std::string::npos; }));
    const std::string xml = readFile(desktopStore());
    EXPECT_NE(xml.find("<connector>DUMMY0</connector>"), std::string::npos) << xml;
    EXPECT_NE(xml.find("<width>1280</width>"), std::string::npos) << xml;
    EXPECT_NE(xml.find("<rate>" + id.substr(id.find('@') + 1)), std::string::npos) << xml;
    expectNothingOfOursStored();

    // The next login: the screen comes up in another mode, then the daemon starts and must set it.
    int rc = -1;
    run(std::string(std::getenv("SCREENMODES_TEST_RESTART_MUTTER")) + " stop", &rc);
    ASSERT_EQ(rc, 0);
    run("xrandr --output DUMMY0 --mode 1024x768");
    ASSERT_NE(run("xrandr").find(" 1024x768+0+0 "), std::string::npos);
    restartMutter();
    EXPECT_EQ(bedState().monitor("DUMMY0").currentId(), id);
}

// Undone in the dialog, or left unanswered until the desktop's own deadline (20 s) undoes it.
void expectUndoneAndNothingStored(std::optional<Answer> answer) {
    const std::string before = bedState().monitor("DUMMY0").currentId();
    const std::string id = bedId("1280x720@60.000");
    ASSERT_NE(before, id);
    setStored(id);
    if (answer) bedDesktop().answer(*answer);
    EXPECT_TRUE(waitFor([&] { return bedState().monitor("DUMMY0").currentId() == before; },
                        std::chrono::seconds(answer ? 30 : 90)));
    EXPECT_FALSE(std::filesystem::exists(desktopStore())) << readFile(desktopStore());
    expectNothingOfOursStored();
}

TEST(DialogDesktop, AChangeRevertedInTheDialogIsUndoneAndNothingIsStored) {
    expectUndoneAndNothingStored(Answer::revert);
}

TEST(DialogDesktop, AChangeLeftUnansweredIsUndoneAndNothingIsStored) {
    expectUndoneAndNothingStored(std::nullopt);
}

// The restore command in the desktop's session, beside a setting of ours stored earlier (through RandR,
// as on a plain X11 session): the desktop applies its own store, so the restore sets nothing.
TEST(DialogDesktop, TheRestoreCommandLeavesTheSessionAlone) {
    ASSERT_EQ(::setenv("SCREENMODES_BACKEND", "randr", 1), 0);
    const BedMonitor monitor = bedState().monitor("DUMMY0");
    const std::string id = bedId("1280x720@59.940");
    DWORD k = 0;
    while (k < monitor.modes.size() && monitor.modes[k].id != id) ++k;
    DEVMODEA mode = testing_support::query(k);
    ASSERT_EQ(mode.dmPelsWidth, 1280u);
    ASSERT_EQ(ChangeDisplaySettingsA(&mode, CDS_UPDATEREGISTRY), DISP_CHANGE_SUCCESSFUL);
    ASSERT_TRUE(std::filesystem::exists(configHome() / "screenmodes" / "settings"));
    ::unsetenv("SCREENMODES_BACKEND");
    run("xrandr --output DUMMY0 --mode 1024x768");
    ASSERT_TRUE(waitFor([] { return bedState().monitor("DUMMY0").currentId().starts_with("1024x768@"); }));

    int rc = -1;
    EXPECT_EQ(run(std::string(std::getenv("SCREENMODES_RESTORE")) + " 2>&1", &rc), "");
    EXPECT_EQ(rc, 0);
    EXPECT_TRUE(bedState().monitor("DUMMY0").currentId().starts_with("1024x768@"));
    EXPECT_FALSE(std::filesystem::exists(desktopStore()));
}

}  // namespace dialog_desktops
