// The wlroots service through the display-settings calls, on the real sway or labwc (run under
// scripts/with-sway or scripts/with-labwc, which set SCREENMODES_TEST_COMPOSITOR_PID) or else on the
// test compositor, which the fixture starts itself with several modes per head. Tests named WlrBoth run
// on every bed with the same expectations, read from the compositor by wlr-randr, a client of the
// protocol of its own; WlrCompositor's need what only the test compositor shows (the real compositors'
// headless heads have no modes here), checked also against the compositor's own record of what it was
// asked; WlrBudgie's run Budgie's real display daemon on the test compositor, where it has modes to
// record.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "../winuser/TestSupport.h"
#include "TestCompositor.h"
#include "winuser/StoreFile.h"
#include "winuser/winuser.h"

using testing_support::change;
using testing_support::currentDevice;
using testing_support::eventually;
using testing_support::query;
using testing_support::run;
using testing_support::secondsSince;

namespace {

// A setting of ours for head output, at 32 bits per pixel, as the store keeps it.
winuser::StoredSetting stored32(const std::string& output, std::uint32_t width, std::uint32_t height,
                                std::uint32_t frequency, const std::string& modeName) {
    winuser::StoredSetting setting;
    setting.output = output;
    setting.width = width;
    setting.height = height;
    setting.bitsPerPel = 32;
    setting.frequency = frequency;
    setting.modeName = modeName;
    return setting;
}

using Clock = std::chrono::steady_clock;

// A head as the compositor describes it to wlr-randr.
struct Mode {
    int width = 0, height = 0, refresh = 0;  // refresh in millihertz; 0 when the compositor sent none
    bool preferred = false, current = false;
    bool operator==(const Mode&) const = default;
};
struct Head {
    std::string name;
    bool enabled = false;
    // The modes it lists, in the order the compositor sent them: not the stand-in that wlroots sends
    // for a head without modes (a mode object whose size, if any, comes only with the head's state).
    std::vector<Mode> modes;
    bool standIn = false;  // it has that stand-in: a head without modes
    int x = 0, y = 0, transform = 0;
    double scale = 1;
    bool operator==(const Head&) const = default;

    int current() const {
        for (std::size_t i = 0; i < modes.size(); ++i)
            if (modes[i].current) return int(i);
        return -1;
    }
};

// Every head, in the order the compositor announced them, from the events wlr-randr gets (its
// WAYLAND_DEBUG trace): what it prints comes in an order of its own that differs between its versions.
// A real mode's size comes right after the mode is announced; the stand-in's later, or never.
std::vector<Head> heads() {
    int rc = -1;
    const std::string trace = run("WAYLAND_DEBUG=client wlr-randr 2>&1 >/dev/null", &rc);
    EXPECT_EQ(rc, 0) << trace;
    // An event line: "[time] {queue} interface@id.event(args)" (libwayland writes name@id, or name#id
    // since 1.23, and the queue since 1.23); a request has "->" before the object.
    struct Event {
        std::string interface, object, name, args;
    };
    const auto parse = [](const std::string& line, Event& e) {
        std::size_t at = line.find("] ");
        if (at == std::string::npos || line.find("-> ") != std::string::npos) return false;
        at = line.find_first_not_of(' ', at + 1);
        if (at != std::string::npos && line[at] == '{')
            at = line.find_first_not_of(' ', line.find('}', at) + 1);
        const std::size_t mark = line.find_first_of("@#", at);
        const std::size_t dot = line.find('.', mark);
        const std::size_t open = line.find('(', dot);
        if (at == std::string::npos || mark == std::string::npos || dot == std::string::npos ||
            open == std::string::npos || line.back() != ')')
            return false;
        e = {line.substr(at, mark - at), line.substr(mark + 1, dot - mark - 1),
             line.substr(dot + 1, open - dot - 1), line.substr(open + 1, line.size() - open - 2)};
        return true;
    };
    // The id of the object an argument names ("new id zwlr_output_mode_v1@4278190081").
    const auto idIn = [](const std::string& args) {
        const std::size_t mark = args.find_first_of("@#");
        return mark == std::string::npos
                   ? std::string()
                   : args.substr(mark + 1, args.find_first_not_of("0123456789", mark + 1) - mark - 1);
    };
    struct ModeObject {
        std::size_t head;
        Mode mode;
        bool standIn = true;  // until its size comes right after it was announced
    };
    std::vector<Head> heads;
    std::map<std::string, std::size_t> headOf;  // head object id -> index into heads
    std::map<std::string, ModeObject> modes;
    std::vector<std::string> modeOrder;          // mode object ids in the order announced
    std::map<std::size_t, std::string> current;  // head -> its current mode object
    std::string announced;                       // the mode object the last event announced
    std::istringstream in(trace);
    for (std::string line; std::getline(in, line);) {
        Event e;
        if (!parse(line, e)) continue;
        const std::string &interface = e.interface, &object = e.object, &name = e.name, &args = e.args;
        const std::string justAnnounced = std::exchange(announced, "");
        if (interface == "zwlr_output_manager_v1" && name == "head") {
            headOf[idIn(args)] = heads.size();
            heads.emplace_back();
        } else if (interface == "zwlr_output_head_v1" && headOf.count(object)) {
            const std::size_t h = headOf[object];
            Head& head = heads[h];
            if (name == "name") {
                head.name = args.substr(1, args.size() - 2);
            } else if (name == "mode") {
                announced = idIn(args);
                modes[announced] = ModeObject{h, {}};
                modeOrder.push_back(announced);
            } else if (name == "enabled") {
                head.enabled = args == "1";
            } else if (name == "current_mode") {
                current[h] = idIn(args);
            } else if (name == "position") {
                std::sscanf(args.c_str(), "%d, %d", &head.x, &head.y);
            } else if (name == "transform") {
                head.transform = std::stoi(args);
            } else if (name == "scale") {
                head.scale = std::stod(args);
            }
        } else if (interface == "zwlr_output_mode_v1" && modes.count(object)) {
            ModeObject& m = modes[object];
            if (name == "size") {
                std::sscanf(args.c_str(), "%d, %d", &m.mode.width, &m.mode.height);
                m.standIn = justAnnounced != object;
            } else if (name == "refresh") {
                m.mode.refresh = std::stoi(args);
            } else if (name == "preferred") {
                m.mode.preferred = true;
            }
        }
    }
    for (const std::string& object : modeOrder) {
        ModeObject& m = modes[object];
        Head& head = heads[m.head];
        m.mode.current = head.enabled && current.count(m.head) && current[m.head] == object;
        if (m.standIn)
            head.standIn = true;
        else
            head.modes.push_back(m.mode);
    }
    EXPECT_FALSE(heads.empty()) << trace;
    return heads;
}

const Head* named(const std::vector<Head>& heads, const std::string& name) {
    for (const Head& h : heads)
        if (h.name == name) return &h;
    return nullptr;
}

// The outputs of the test compositor: a head with several modes, among them two of one size that both
// read 60 Hz, one that reads 75 Hz, one the hardware refuses, one the compositor accepts and ignores, and
// two alike without a fixed rate (no refresh event: listed as 0 Hz);
// a second head placed, turned and scaled; a head without modes that is off, as sway's are; and one
// that is on with its custom mode, as a virtual output.
constexpr const char* compositorOutputs = R"(output DP-1 x=0 y=0
mode 1920x1080@60000 current
mode 1280x720@59940 preferred
mode 1280x720@60000
mode 1024x768@75000
mode 800x600@60000 refused
mode 640x480@60000 ignored
mode 1600x900@0
mode 1600x900@0
output DP-2 x=1920 y=0 scale=2 transform=1
mode 1024x768@60000 current
output VIRTUAL-1 enabled=0
output VIRTUAL-2 x=3000 y=0 custom=1280x720@60000
)";

// What the other heads are asked for by every change of DP-1: exactly what they are.
constexpr const char* othersKept =
    "enable DP-2 mode 1024x768@60000 position 1920,0 transform 1 scale 2; disable VIRTUAL-1; "
    "enable VIRTUAL-2 custom 1280x720@60000 position 3000,0 transform 0 scale 1";

class Wlr : public ::testing::Test {
protected:
    void SetUp() override {
        ::unsetenv("SCREENMODES_BACKEND");
        ::unsetenv("SCREENMODES_SIMULATED_MODES");
        if (std::getenv("SCREENMODES_TEST_COMPOSITOR_PID")) return;
        dir_.emplace();
        ::setenv("XDG_RUNTIME_DIR", dir_->path().c_str(), 1);
        ::setenv("HOME", dir_->path().c_str(), 1);
        ::setenv("XDG_CONFIG_HOME", (*dir_ / "config").c_str(), 1);
        ::setenv("WAYLAND_DISPLAY", "screenmodes-test", 1);
        ::setenv("XDG_SESSION_TYPE", "wayland", 1);
        ::setenv("XDG_CURRENT_DESKTOP", "sway", 1);
        compositor_.emplace(TEST_COMPOSITOR, dir_->path(), "screenmodes-test", outputs_, "wlr");
    }

    pid_t pid() const {
        return compositor_ ? compositor_->pid()
                           : pid_t(std::atol(std::getenv("SCREENMODES_TEST_COMPOSITOR_PID")));
    }

    // A record filled by hand, as a caller that did not query fills it.
    static DEVMODEA handMade(const char* device, DWORD width, DWORD height) {
        DEVMODEA mode{};
        mode.dmSize = sizeof mode;
        std::strncpy(reinterpret_cast<char*>(mode.dmDeviceName), device, sizeof mode.dmDeviceName - 1);
        mode.dmPelsWidth = width;
        mode.dmPelsHeight = height;
        mode.dmFields = DM_PELSWIDTH | DM_PELSHEIGHT;
        return mode;
    }

    std::string requests() { return compositor_->control("requests"); }

    const char* outputs_ = compositorOutputs;
    std::optional<testing_support::TempDir> dir_;
    std::optional<testcompositor::TestCompositor> compositor_;
};

using WlrBoth = Wlr;
using WlrCompositor = Wlr;

// Every head with its modes in the compositor's order and its current settings; the first head that is
// on is the current device; a head without modes lists none, says why once, and cannot be changed.
TEST_F(WlrBoth, ListsEveryHeadAsTheCompositorSendsIt) {
    const std::vector<Head> bed = heads();
    ASSERT_FALSE(bed.empty());
    std::string first;
    for (const Head& h : bed) {
        SCOPED_TRACE(h.name);
        if (h.enabled && first.empty()) first = h.name;
        const std::vector<Mode> modes = h.modes;
        for (std::size_t k = 0; k <= modes.size(); ++k) {
            BOOL found = FALSE;
            const DEVMODEA mode = query(DWORD(k), h.name.c_str(), &found);
            if (k == modes.size()) {
                EXPECT_FALSE(found) << h.name << " has " << k << " modes";
                break;
            }
            ASSERT_TRUE(found) << "mode " << k;
            EXPECT_EQ(mode.dmPelsWidth, DWORD(modes[k].width));
            EXPECT_EQ(mode.dmPelsHeight, DWORD(modes[k].height));
            EXPECT_EQ(mode.dmBitsPerPel, 32u);
            EXPECT_EQ(mode.dmDisplayFrequency, DWORD(std::floor(modes[k].refresh / 1000.0 + 0.5)));
        }
        BOOL found = FALSE;
        const DEVMODEA current = query(ENUM_CURRENT_SETTINGS, h.name.c_str(), &found);
        ASSERT_EQ(found, h.enabled && h.current() >= 0);
        if (found) {
            EXPECT_EQ(current.dmPelsWidth, DWORD(modes[std::size_t(h.current())].width));
            EXPECT_EQ(current.dmLayerModeId, DWORD(h.current() + 1));
            EXPECT_EQ(current.dmPosition.x, h.x);
            EXPECT_EQ(current.dmPosition.y, h.y);
            EXPECT_EQ(current.dmDisplayOrientation, DWORD(h.transform % 4));
        }
        if (modes.empty()) {
            EXPECT_EQ(change(handMade(h.name.c_str(), 1280, 720)), DISP_CHANGE_BADMODE);
        }
    }
    EXPECT_FALSE(std::filesystem::exists(std::filesystem::path(winuser::configHome()) / "screenmodes"))
        << "a change that failed stores nothing";
    EXPECT_FALSE(std::filesystem::exists(std::filesystem::path(winuser::configHome()) / "autostart"));
    // The record of the current device's current mode names it, where it shows a mode it lists (a head
    // without modes shows only its stand-in); a listing of the current device is that head's.
    const Head* current = named(bed, first);
    EXPECT_EQ(currentDevice(), current && current->current() >= 0 ? first : "");
    BOOL listed = FALSE;
    query(0, nullptr, &listed);
    EXPECT_EQ(listed, current && !current->modes.empty());
    BOOL stored = TRUE;
    query(ENUM_REGISTRY_SETTINGS, nullptr, &stored);
    EXPECT_FALSE(stored) << "nothing stored yet";
    EXPECT_EQ(heads(), bed) << "a listing changes nothing";
    if (compositor_) {
        // And as the compositor was told to send them: DP-1's modes in its own order.
        const DWORD sent[][3] = {{1920, 1080, 60}, {1280, 720, 60}, {1280, 720, 60}, {1024, 768, 75},
                                 {800, 600, 60},   {640, 480, 60},  {1600, 900, 0},  {1600, 900, 0}};
        for (DWORD k = 0; k < std::size(sent); ++k) {
            const DEVMODEA mode = query(k, "DP-1");
            EXPECT_EQ(mode.dmPelsWidth, sent[k][0]) << k;
            EXPECT_EQ(mode.dmPelsHeight, sent[k][1]) << k;
            EXPECT_EQ(mode.dmDisplayFrequency, sent[k][2]) << k;
        }
        EXPECT_EQ(named(bed, "DP-1")->modes.size(), std::size(sent));
        EXPECT_EQ(currentDevice(), "DP-1");
    }

    // The reason, once per head without modes, from a process of its own; which chooses its backend
    // on one connection (KWin's row looks at the globals there, finds no KWin, and hands the display
    // on).
    const std::string connected = compositor_ ? compositor_->control("connection-count") : "";
    int rc = -1;
    const std::string out = run(WINUSER_PROBE " list 2>&1", &rc);
    EXPECT_EQ(rc, 0) << out;
    if (compositor_) {
        EXPECT_EQ(compositor_->control("connection-count"),
                  "ok " + std::to_string(std::stoull(connected.substr(3)) + 1));
    }
    for (const Head& h : bed) {
        const std::string line = "screenmodes: wlroots: " + h.name + " lists no modes";
        std::size_t count = 0;
        for (std::size_t at = out.find(line); at != std::string::npos; at = out.find(line, at + 1)) ++count;
        EXPECT_EQ(count, h.modes.empty() ? 1u : 0u) << out;
    }
}

// A compositor that stops answering, then is killed: every call returns in time, with a failure where
// there is nothing to ask, and the process keeps answering. (sway's and labwc's heads have no mode to
// change, so the change while it is stopped is the test compositor's alone.)
TEST_F(WlrBoth, AStoppedOrKilledCompositorFailsInTimeAndTheProgramStillAnswers) {
    const std::vector<Head> bed = heads();
    BOOL found = FALSE;
    const DEVMODEA mode = query(0, bed.front().name.c_str(), &found);
    const pid_t compositor = pid();
    ASSERT_EQ(::kill(compositor, SIGSTOP), 0);
    auto start = Clock::now();
    if (found) {
        EXPECT_EQ(change(mode), DISP_CHANGE_FAILED);
    }
    EXPECT_LT(secondsSince(start), 8.0);
    start = Clock::now();
    query(0, bed.front().name.c_str(), &found);  // answers, one way or the other
    EXPECT_LT(secondsSince(start), 8.0);

    ASSERT_EQ(::kill(compositor, SIGKILL), 0);
    ::kill(compositor, SIGCONT);
    ASSERT_TRUE(eventually(
        [&] { return ::kill(compositor, 0) != 0 || ::waitpid(compositor, nullptr, WNOHANG) == compositor; }));
    start = Clock::now();
    query(0, bed.front().name.c_str(), &found);
    EXPECT_FALSE(found) << "nothing to list without a compositor";
    EXPECT_EQ(change(found ? mode : handMade(bed.front().name.c_str(), 1280, 720)), DISP_CHANGE_FAILED);
    EXPECT_EQ(change(handMade("", 1024, 768)), DISP_CHANGE_FAILED);
    EXPECT_LT(secondsSince(start), 8.0);

    if (compositor_) {
        // A compositor started again on the same display is used again.
        compositor_->restart();
        ASSERT_FALSE(HasFatalFailure());
        EXPECT_TRUE(eventually([] { return currentDevice() == "DP-1"; }));
        EXPECT_EQ(change(query(1), 0), DISP_CHANGE_SUCCESSFUL);
    }
}

// A setting stored for a head that lists no modes (every head of sway's and labwc's headless backend,
// the test compositor's virtual ones): the restore command, in a session that has just started, leaves
// every head as the compositor has it, and the setting stays stored.
TEST_F(WlrBoth, TheRestoreCommandLeavesAHeadWithoutModesAsItIs) {
    const std::vector<Head> before = heads();
    const auto without =
        std::find_if(before.begin(), before.end(), [](const Head& h) { return h.modes.empty(); });
    ASSERT_NE(without, before.end());
    const winuser::StoredSetting setting = stored32(without->name, 1024, 768, 60, "1024x768@60000");
    std::string error;
    ASSERT_TRUE(winuser::storeSetting(setting, error)) << error;
    if (compositor_) requests();
    int rc = -1;
    const std::string out = run(SCREENMODES_RESTORE " 2>&1", &rc);
    EXPECT_EQ(rc, 0) << out;
    EXPECT_EQ(heads(), before);
    if (compositor_) {
        EXPECT_EQ(requests(), "ok") << "nothing asked of the compositor";
    }
    winuser::StoredSetting stored;
    ASSERT_TRUE(winuser::findStoredSetting(without->name, stored));
    EXPECT_EQ(stored, setting);
}

// Each line sets exactly its mode (the two 1280x720 modes both read 60 Hz and are not confused), and
// every other head is named with exactly what it is: a head left out would be a protocol error.
TEST_F(WlrCompositor, EachLineSetsExactlyItsModeAndEveryOtherHeadIsKept) {
    struct Case {
        DWORD number;
        DWORD hertz;
        LONG result;
        int current;          // the mode DP-1 shows afterwards
        const char* setMode;  // the mode asked for, as the compositor logged it
        const char* answer;
    };
    const Case cases[] = {
        {1, 60, DISP_CHANGE_SUCCESSFUL, 1, "1280x720@59940", "succeeded"},
        {2, 60, DISP_CHANGE_SUCCESSFUL, 2, "1280x720@60000", "succeeded"},
        {3, 75, DISP_CHANGE_SUCCESSFUL, 3, "1024x768@75000", "succeeded"},
        // Refused: the compositor answers failed and nothing changes.
        {4, 60, DISP_CHANGE_FAILED, 3, "800x600@60000", "failed"},
        // Answered succeeded, but the head still shows its old mode.
        {5, 60, DISP_CHANGE_FAILED, 3, "640x480@60000", "succeeded"},
        // No fixed rate: each line asks for exactly its mode, the second of two alike too.
        {6, 0, DISP_CHANGE_SUCCESSFUL, 6, "1600x900@0", "succeeded"},
        {7, 0, DISP_CHANGE_SUCCESSFUL, 7, "1600x900@0", "succeeded"},
        {0, 60, DISP_CHANGE_SUCCESSFUL, 0, "1920x1080@60000", "succeeded"},
    };
    const std::vector<Head> before = heads();
    requests();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.setMode);
        const DEVMODEA mode = query(c.number);
        EXPECT_EQ(mode.dmDisplayFrequency, c.hertz);
        const std::vector<Head> was = heads();
        EXPECT_EQ(change(mode, 0), c.result);
        const Head& dp1 = *named(was, "DP-1");
        EXPECT_EQ(requests(), "ok enable DP-1 mode " + std::string(c.setMode) + " position " +
                                  std::to_string(dp1.x) + ",0 transform 0 scale 1; " + othersKept +
                                  "; apply " + c.answer);
        const std::vector<Head> now = heads();
        EXPECT_EQ(named(now, "DP-1")->current(), c.current);
        EXPECT_EQ(*named(now, "DP-2"), *named(before, "DP-2"));
        EXPECT_EQ(*named(now, "VIRTUAL-1"), *named(before, "VIRTUAL-1"));
        EXPECT_EQ(*named(now, "VIRTUAL-2"), *named(before, "VIRTUAL-2"));
        EXPECT_TRUE(
            eventually([&] { return query(ENUM_CURRENT_SETTINGS).dmLayerModeId == DWORD(c.current + 1); }));
    }

    // A configuration the compositor answers failed changes nothing.
    const std::vector<Head> last = heads();
    ASSERT_EQ(compositor_->control("fail-next"), "ok");
    EXPECT_EQ(change(query(2), 0), DISP_CHANGE_FAILED);
    EXPECT_EQ(heads(), last);
    EXPECT_FALSE(std::filesystem::exists(std::filesystem::path(winuser::configHome()) / "screenmodes"))
        << "a change not asked to be stored stores nothing";
}

// Someone else changes the configuration between our reading it and our change arriving: the
// compositor cancels the change, and it is made once more against the new configuration if the exact
// mode is still there; if it is gone, the change is a bad mode and nothing is asked again.
TEST_F(WlrCompositor, ACancelledChangeIsMadeOnceMoreIfItsModeIsStillThere) {
    const DEVMODEA mode = query(2);
    requests();
    ASSERT_EQ(compositor_->control("before-next-apply set-mode DP-1 3"), "ok");
    EXPECT_EQ(change(mode, 0), DISP_CHANGE_SUCCESSFUL);
    const std::string setIt =
        std::string("enable DP-1 mode 1280x720@60000 position 0,0 transform 0 scale 1; ") + othersKept +
        "; apply ";
    EXPECT_EQ(requests(), "ok " + setIt + "cancelled; " + setIt + "succeeded");
    EXPECT_EQ(named(heads(), "DP-1")->current(), 2);

    ASSERT_EQ(compositor_->control("before-next-apply remove DP-1"), "ok");
    EXPECT_EQ(change(query(1), 0), DISP_CHANGE_BADMODE);
    EXPECT_EQ(requests(), "ok enable DP-1 mode 1280x720@59940 position 0,0 transform 0 scale 1; " +
                              std::string(othersKept) + "; apply cancelled");
    EXPECT_EQ(named(heads(), "DP-1"), nullptr);
    EXPECT_TRUE(eventually([] { return currentDevice() == "DP-2"; })) << currentDevice();
}

// What changes from outside comes by events alone: another mode of DP-1, then a head unplugged.
TEST_F(WlrCompositor, ChangesFromOutsideAreFollowed) {
    const DEVMODEA mode = query(1);
    ASSERT_EQ(compositor_->control("set-mode DP-1 2"), "ok");
    EXPECT_TRUE(eventually([] { return query(ENUM_CURRENT_SETTINGS).dmLayerModeId == 3; }));
    EXPECT_EQ(query(ENUM_CURRENT_SETTINGS).dmPelsWidth, 1280u);
    BOOL found = FALSE;
    query(5, "DP-1", &found);
    EXPECT_TRUE(found) << "the modes stay listed";

    ASSERT_EQ(compositor_->control("remove DP-2"), "ok");
    EXPECT_TRUE(eventually([] {
        BOOL there = TRUE;
        query(ENUM_CURRENT_SETTINGS, "DP-2", &there);
        return !there;
    }));
    EXPECT_EQ(named(heads(), "DP-2"), nullptr);
    // The record of before still names its mode, and a change now names the heads that are left.
    requests();
    EXPECT_EQ(change(mode, 0), DISP_CHANGE_SUCCESSFUL);
    EXPECT_EQ(
        requests(),
        "ok enable DP-1 mode 1280x720@59940 position 0,0 transform 0 scale 1; disable VIRTUAL-1; enable "
        "VIRTUAL-2 custom 1280x720@60000 position 3000,0 transform 0 scale 1; apply succeeded");
}

// The setting is ours to keep: a stored change goes into the store under the head's name with the exact
// mode, and the restore command puts that mode back through this backend in a new session.
TEST_F(WlrCompositor, AStoredModeIsPutBackByTheRestoreCommandInANewSession) {
    EXPECT_EQ(change(query(2)), DISP_CHANGE_SUCCESSFUL);
    winuser::StoredSetting stored;
    ASSERT_TRUE(winuser::findStoredSetting("DP-1", stored));
    EXPECT_EQ(stored.width, 1280u);
    EXPECT_EQ(stored.frequency, 60u);
    EXPECT_EQ(stored.modeName, "1280x720@60000");
    const DEVMODEA registry = query(ENUM_REGISTRY_SETTINGS);
    EXPECT_EQ(registry.dmLayerModeId, 3u) << "the stored mode is the third of DP-1, not its 59.94 Hz twin";

    // A new session: the compositor starts again in its own choice of mode.
    ASSERT_EQ(compositor_->control("quit"), "ok");
    compositor_->restart();
    ASSERT_FALSE(HasFatalFailure());
    ASSERT_EQ(named(heads(), "DP-1")->current(), 0);
    const std::vector<Head> before = heads();
    requests();
    int rc = -1;
    const std::string out = run(SCREENMODES_RESTORE " 2>&1", &rc);
    EXPECT_EQ(rc, 0) << out;
    EXPECT_EQ(requests(), "ok enable DP-1 mode 1280x720@60000 position 0,0 transform 0 scale 1; " +
                              std::string(othersKept) + "; apply succeeded");
    const std::vector<Head> after = heads();
    EXPECT_EQ(named(after, "DP-1")->current(), 2);
    EXPECT_EQ(*named(after, "DP-2"), *named(before, "DP-2"));
}

// Budgie 10.10's display daemon (budgie-desktop-services) as its session starts it (budgie-desktop,
// which sets BUDGIE_SESSION_VERSION: only then does the daemon record what clients of the output
// management change), a client of the compositor's output management on a session bus of its own, its
// log read for what it did. It is a Qt client on Wayland: the test compositor offers it the surfaces
// and shell it binds. Stopped by process id.
class BudgieDaemon {
public:
    explicit BudgieDaemon(const std::string& log) : log_(log) {
        std::istringstream bus(run("dbus-daemon --session --fork --print-address=1 --print-pid=1"));
        std::string address;
        bus >> address >> busPid_;
        // The program's checks reach the daemon on the same bus.
        ::setenv("DBUS_SESSION_BUS_ADDRESS", address.c_str(), 1);
        pid_ = ::fork();
        if (pid_ == 0) {
            const int fd = ::open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
            ::dup2(fd, 1);
            ::dup2(fd, 2);
            ::setenv("QT_QPA_PLATFORM", "wayland", 1);
            ::setenv("BUDGIE_SESSION_VERSION", "10.10", 1);
            ::execlp(BUDGIE_SERVICES, BUDGIE_SERVICES, static_cast<char*>(nullptr));
            ::_exit(127);
        }
    }
    ~BudgieDaemon() {
        if (pid_ > 0) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
        }
        if (busPid_ > 0) ::kill(busPid_, SIGTERM);
        ::unsetenv("DBUS_SESSION_BUS_ADDRESS");
    }

    // Waits, up to a minute, for done() to hold while the daemon runs.
    bool until(const std::function<bool()>& done) const {
        const auto start = Clock::now();
        while (!done()) {
            if (::waitpid(pid_, nullptr, WNOHANG) == pid_ || secondsSince(start) > 60) return false;
            ::usleep(20'000);
        }
        return true;
    }
    // Waits, as until(), for the daemon to answer on the bus, which it does only once it is past what
    // it was doing (tests/wlroots/budgie-answers): its start, or the change it was handling.
    bool answers() const {
        return until([] {
            int rc = -1;
            run(BUDGIE_ANSWERS, &rc);
            return rc == 0;
        });
    }
    bool said(const std::string& text) const { return log().find(text) != std::string::npos; }
    std::string log() const { return testing_support::readFile(log_); }

private:
    std::string log_;
    pid_t pid_ = -1, busPid_ = -1;
};

// Two monitors with modes, told apart by their serials.
constexpr const char* budgieOutputs = R"(output DP-1 x=0 y=0
mode 1920x1080@60000 current
mode 1280x720@59940 preferred
mode 1280x720@60000
output DP-2 x=1920 y=0
mode 1024x768@60000 current
)";

class WlrBudgie : public Wlr {
protected:
    WlrBudgie() { outputs_ = budgieOutputs; }

    void SetUp() override {
        if (!std::filesystem::exists(BUDGIE_SERVICES))
            GTEST_SKIP() << "Budgie's display daemon (" BUDGIE_SERVICES
                            ", budgie-desktop-services: Budgie 10.10) is not installed";
        Wlr::SetUp();
        ::setenv("XDG_CURRENT_DESKTOP", "Budgie", 1);
    }

    // "WxH@mHz" that Budgie's store holds for the output it names identifier (its serial here), or "".
    std::string budgieMode(const std::string& identifier) const {
        std::istringstream in(
            testing_support::readFile(*dir_ / "config/budgie-desktop/display-config-shim.toml"));
        std::map<std::string, std::string> values;
        bool inside = false;
        for (std::string line; std::getline(in, line);) {
            if (line.starts_with("[")) inside = false;
            const std::size_t eq = line.find(" = ");
            if (eq == std::string::npos) continue;
            const std::string key = line.substr(0, eq), value = line.substr(eq + 3);
            if (key == "identifier") inside = value == '"' + identifier + '"';
            if (inside) values[key] = value;
        }
        return values.count("refresh") ? values["width"] + "x" + values["height"] + "@" + values["refresh"]
                                       : "";
    }
};

// Budgie keeps the display configuration itself: its daemon records the program's exact change and
// applies it when the next session starts. There the program's store is not written, no autostart
// entry is made, and the restore command leaves the session alone, even with a store of ours left
// from before.
TEST_F(WlrBudgie, TheDaemonRecordsTheChangeAndAppliesItAtTheNextLoginAndNothingOfOursIsWritten) {
    std::optional<BudgieDaemon> daemon(std::in_place, *dir_ / "budgie.log");
    // A change made before the daemon is past its start is applied but never recorded.
    ASSERT_TRUE(daemon->answers()) << daemon->log();
    ASSERT_TRUE(daemon->until([&] { return budgieMode("DP-1") == "0x0@0"; })) << daemon->log();

    EXPECT_EQ(change(query(2)), DISP_CHANGE_SUCCESSFUL);
    EXPECT_EQ(named(heads(), "DP-1")->current(), 2);
    ASSERT_TRUE(daemon->until([&] { return budgieMode("DP-1") == "1280x720@60000"; }))
        << budgieMode("DP-1") << "\n"
        << daemon->log();
    // Stopped only once it has written its store for the whole change, not in between.
    ASSERT_TRUE(daemon->answers()) << daemon->log();
    EXPECT_FALSE(std::filesystem::exists(std::filesystem::path(winuser::configHome()) / "screenmodes"));
    EXPECT_FALSE(std::filesystem::exists(std::filesystem::path(winuser::configHome()) / "autostart"));

    // A setting of ours from before Budgie, its 59.94 Hz twin.
    const winuser::StoredSetting before = stored32("DP-1", 1280, 720, 60, "1280x720@59940");
    std::string error;
    ASSERT_TRUE(winuser::storeSetting(before, error)) << error;

    // The next login: the compositor in its own choice of mode, then Budgie's daemon, then the restore
    // that an autostart entry would start.
    daemon.reset();
    ASSERT_EQ(compositor_->control("quit"), "ok");
    compositor_->restart();
    ASSERT_FALSE(HasFatalFailure());
    ASSERT_EQ(named(heads(), "DP-1")->current(), 0);
    daemon.emplace(*dir_ / "budgie2.log");
    ASSERT_TRUE(daemon->until([&] { return named(heads(), "DP-1")->current() == 2; })) << daemon->log();
    // Its start is over only once it answers: until then it applies its store again after every change
    // the compositor reports, and those requests are the daemon's, not the restore's.
    ASSERT_TRUE(daemon->answers()) << daemon->log();
    requests();
    int rc = -1;
    const std::string out = run(SCREENMODES_RESTORE " 2>&1", &rc);
    EXPECT_EQ(rc, 0) << out;
    EXPECT_EQ(requests(), "ok") << "the restore asks nothing of the compositor";
    EXPECT_EQ(named(heads(), "DP-1")->current(), 2);
}

}  // namespace
