// The KDE service through the display-settings calls, on the real KWin (run under
// scripts/with-kwin-wayland, which sets SCREENMODES_TEST_KWIN_PID) or else on the test compositor, which
// the fixture starts itself with several modes per output, in the shape of KWin that
// SCREENMODES_TEST_KDE_SHAPE names (its protocol: kde, kde-priority or kde-registry; tests/compositor/Kde.cpp). Tests named KdeBoth run on both beds with the
// same expectations, read from the compositor by the tests' own client (KdeOutputs.h); KdeCompositor's
// need what only the test compositor shows; KdeKwin's need Plasma's own store (KWin's own on KWin 6,
// kscreen's daemon in kded5 on 5.27).
#include <QByteArray>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <filesystem>
#include <functional>
#include <iostream>
#include <map>
#include <memory>
#include <string>

#include "../winuser/TestSupport.h"
#include "KdeOutputs.h"
#include "TestCompositor.h"
#include "kde-output-device-v2-client-protocol.h"
#include "winuser/Services.h"
#include "winuser/StoreFile.h"
#include "winuser/kde/Kde.h"
#include "winuser/winuser.h"

using testing_support::change;
using testing_support::currentDevice;
using testing_support::eventually;
using testing_support::query;
using testing_support::readFile;
using testing_support::run;
using testing_support::secondsSince;
using testing_support::writeFile;

namespace {

using Clock = std::chrono::steady_clock;

// The outputs of the test compositor: like KWin's two virtual outputs, and the first with more modes,
// among them two of one size that both read 60 Hz, one that reads 75 Hz, one the hardware refuses and
// one the compositor accepts and ignores.
constexpr const char* compositorOutputs = R"(output Virtual-0 x=0 y=0
mode 1024x768@60000 current
mode 1280x720@59940 preferred
mode 1280x720@60000
mode 1280x720@74500
mode 800x600@60000 refused
mode 640x480@60000 ignored
output Virtual-1 x=1024 y=0
mode 1024x768@60000 current
)";

class Bed {
public:
    virtual ~Bed() = default;
    virtual pid_t pid() const = 0;
    // A new compositor on the same display, once the test has killed the old one.
    virtual void restart() = 0;
};

class KwinBed final : public Bed {
public:
    pid_t pid() const override { return pid_t(std::atol(std::getenv("SCREENMODES_TEST_KWIN_PID"))); }
    void restart() override {
        int rc = 0;
        std::istringstream out(run(std::getenv("SCREENMODES_TEST_RESTART_KWIN"), &rc));
        ASSERT_EQ(rc, 0) << "KWin did not start again";
        for (std::string line; std::getline(out, line);)
            if (auto eq = line.find('='); eq != std::string::npos)
                ::setenv(line.substr(0, eq).c_str(), line.substr(eq + 1).c_str(), 1);
    }
};

// The test compositor's protocol: the shape of KWin it shows.
std::string compositorShape() {
    const char* shape = std::getenv("SCREENMODES_TEST_KDE_SHAPE");
    return shape && *shape ? shape : "kde";
}

class CompositorBed final : public Bed {
public:
    CompositorBed() {
        ::setenv("XDG_RUNTIME_DIR", dir_.path().c_str(), 1);
        ::setenv("HOME", dir_.path().c_str(), 1);
        ::setenv("XDG_CONFIG_HOME", (dir_ / "config").c_str(), 1);
        ::setenv("WAYLAND_DISPLAY", "screenmodes-test", 1);
        ::setenv("XDG_SESSION_TYPE", "wayland", 1);
        ::setenv("XDG_CURRENT_DESKTOP", "KDE", 1);
        compositor_.emplace(TEST_COMPOSITOR, dir_.path(), "screenmodes-test", compositorOutputs, compositorShape());
    }
    pid_t pid() const override { return compositor_->pid(); }
    void restart() override { compositor_->restart(); }
    std::string control(const std::string& command) { return compositor_->control(command); }

private:
    testing_support::TempDir dir_;
    std::optional<testcompositor::TestCompositor> compositor_;
};

class Kde : public ::testing::Test {
protected:
    void SetUp() override {
        ::unsetenv("SCREENMODES_BACKEND");
        ::unsetenv("SCREENMODES_SIMULATED_MODES");
#ifndef KDE_OUTPUT_DEVICE_REGISTRY_V2_OUTPUT_SINCE_VERSION
        if (!std::getenv("SCREENMODES_TEST_KWIN_PID") && compositorShape() != "kde")
            GTEST_SKIP() << "this release's plasma-wayland-protocols has no output device registry or priority, "
                            "so neither the program nor the test compositor speaks " << compositorShape();
#endif
        if (std::getenv("SCREENMODES_TEST_KWIN_PID"))
            bed_ = std::make_unique<KwinBed>();
        else
            compositor_ = static_cast<CompositorBed*>((bed_ = std::make_unique<CompositorBed>()).get());
    }

    bool onKwin() const { return !compositor_; }

    kdetest::State state() {
        kdetest::State s;
        std::string error;
        EXPECT_TRUE(kdetest::readState(nullptr, s, error)) << error;
        return s;
    }
    void configure(const std::vector<kdetest::Change>& changes) {
        ASSERT_EQ(kdetest::apply(nullptr, changes), "applied");
    }
    // Virtual-1 somewhere else, turned and scaled: the two outputs differ in geometry.
    void moveSecondOutput() {
        kdetest::Change c;
        c.output = "Virtual-1";
        c.position = {1100, 50};
        c.scale = 2;
        c.transform = 1;
        configure({c});
    }

    // Nothing of ours is kept on Plasma: no store, no autostart entry.
    static void expectNothingOfOursStored() {
        const std::filesystem::path config = winuser::configHome();
        EXPECT_FALSE(std::filesystem::exists(config / "screenmodes")) << config;
        EXPECT_FALSE(std::filesystem::exists(config / "autostart")) << config;
    }

    std::unique_ptr<Bed> bed_;
    CompositorBed* compositor_ = nullptr;
};

using KdeBoth = Kde;
using KdeCompositor = Kde;
using KdeKwin = Kde;

TEST_F(KdeBoth, ListsTheFirstOutputOfTheOrderAsTheProtocolSaysAndFollowsANewOrder) {
    moveSecondOutput();
    const kdetest::State bed = state();
    ASSERT_EQ(bed.plasmaOrder().size(), 2u);
    ASSERT_EQ(bed.plasmaOrder()[0], "Virtual-0");
    for (const char* name : {"Virtual-0", "Virtual-1"}) {
        const kdetest::OutputState& output = *bed.output(name);
        for (std::size_t k = 0; k <= output.modes.size(); ++k) {
            BOOL found = FALSE;
            const DEVMODEA mode = query(DWORD(k), name, &found);
            if (k == output.modes.size()) {
                EXPECT_FALSE(found) << name << " has " << k << " modes";
                break;
            }
            ASSERT_TRUE(found) << name << " mode " << k;
            const kdetest::ModeState& want = output.modes[k];
            EXPECT_EQ(mode.dmPelsWidth, DWORD(want.width));
            EXPECT_EQ(mode.dmPelsHeight, DWORD(want.height));
            EXPECT_EQ(mode.dmBitsPerPel, 32u);
            EXPECT_EQ(mode.dmDisplayFrequency, DWORD(std::floor(want.refresh / 1000.0 + 0.5)))
                << want.refresh;
        }
        const DEVMODEA current = query(ENUM_CURRENT_SETTINGS, name);
        const kdetest::ModeState& want = output.modes[std::size_t(output.current)];
        EXPECT_EQ(current.dmPelsWidth, DWORD(want.width));
        EXPECT_EQ(current.dmPosition.x, output.x);
        EXPECT_EQ(current.dmPosition.y, output.y);
        EXPECT_EQ(current.dmDisplayOrientation, DWORD(output.transform % 4));
    }
    EXPECT_EQ(currentDevice(), "Virtual-0");
    BOOL found = TRUE;
    query(ENUM_REGISTRY_SETTINGS, nullptr, &found);
    EXPECT_FALSE(found) << "the protocol does not say what Plasma stored";

    kdetest::Change first, second;
    first.output = "Virtual-1";
    first.priority = 1;
    second.output = "Virtual-0";
    second.priority = 2;
    configure({first, second});
    EXPECT_TRUE(eventually([] { return currentDevice() == "Virtual-1"; })) << currentDevice();
    EXPECT_EQ(query(ENUM_CURRENT_SETTINGS).dmPosition.x, 1100);
}

TEST_F(KdeBoth, ASwitchSetsTheModeOnlyAndStoresNothingOfOurs) {
    moveSecondOutput();
    const kdetest::State before = state();
    if (compositor_) compositor_->control("requests");
    const DEVMODEA mode = query(0);
    EXPECT_EQ(change(mode), DISP_CHANGE_SUCCESSFUL);
    EXPECT_EQ(change(mode, 0), DISP_CHANGE_SUCCESSFUL);
    EXPECT_EQ(state().outputs, before.outputs);
    if (compositor_) {
        // Every output named as it is: turned, scaled and placed.
        const std::string one =
            "mode Virtual-0 1024x768@60000; transform Virtual-0 0; scale Virtual-0 1; position Virtual-0 0,0; "
            "transform Virtual-1 1; scale Virtual-1 2; position Virtual-1 1100,50; apply applied";
        EXPECT_EQ(compositor_->control("requests"), "ok " + one + "; " + one);
    }
    expectNothingOfOursStored();
}

// KWin answers applied to a mode change it does not carry out: on a disabled output (both beds), and on
// the test compositor to its ignored mode, as KWin does on outputs whose mode it cannot change.
TEST_F(KdeBoth, AModeChangeAnsweredAppliedThatDidNotHappenIsAFailure) {
    kdetest::Change off;
    off.output = "Virtual-1";
    off.enabled = false;
    configure({off});
    ASSERT_TRUE(eventually([] {
        BOOL found = TRUE;
        query(ENUM_CURRENT_SETTINGS, "Virtual-1", &found);
        return !found;
    }));
    const kdetest::State before = state();
    EXPECT_EQ(change(query(0, "Virtual-1")), DISP_CHANGE_FAILED);
    EXPECT_EQ(state().outputs, before.outputs);
    expectNothingOfOursStored();

    // Plasma's order keeps an output switched off where it was; the current device is the first one on.
    kdetest::Change on = off, first;
    on.enabled = true;
    first.output = "Virtual-0";
    first.enabled = false;
    configure({on, first});
    ASSERT_EQ(state().plasmaOrder().front(), "Virtual-0");
    EXPECT_TRUE(eventually([] { return currentDevice() == "Virtual-1"; })) << currentDevice();
}

TEST_F(KdeBoth, AStoppedOrKilledCompositorFailsWithinTheTimeoutAndANewOneIsUsed) {
    const DEVMODEA mode = query(0);
    const pid_t pid = bed_->pid();
    ASSERT_EQ(::kill(pid, SIGSTOP), 0);
    // The state of each of its threads, as /proc has them ("T" once stopped).
    auto states = [&] {
        std::string all;
        std::error_code error;
        for (const auto& task : std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/task", error)) {
            const std::string stat = readFile(task.path() / "stat");
            const auto end = stat.rfind(')');
            all += end != std::string::npos && stat.size() > end + 2 ? stat[end + 2] : '?';
        }
        return all;
    };
    // A signal to another process is delivered when its threads next run: each is stopped once it says so.
    ASSERT_TRUE(eventually([&] {
        const std::string now = states();
        return !now.empty() && now.find_first_not_of('T') == std::string::npos;
    })) << "KWin did not stop: " << states();
    auto start = Clock::now();
    EXPECT_EQ(change(mode), DISP_CHANGE_FAILED)
        << "after " << secondsSince(start) << " s, KWin " << pid << "'s threads " << states();
    EXPECT_LT(secondsSince(start), 8.0);
    start = Clock::now();
    BOOL found = TRUE;
    query(0, nullptr, &found);  // answers, one way or the other
    EXPECT_LT(secondsSince(start), 8.0);

    ASSERT_EQ(::kill(pid, SIGKILL), 0);
    ::kill(pid, SIGCONT);
    ASSERT_TRUE(eventually([&] { return ::kill(pid, 0) != 0 || ::waitpid(pid, nullptr, WNOHANG) == pid; }));
    start = Clock::now();
    query(0, nullptr, &found);
    EXPECT_FALSE(found) << "nothing to list without a compositor";
    EXPECT_EQ(change(mode), DISP_CHANGE_FAILED);
    EXPECT_LT(secondsSince(start), 8.0);

    bed_->restart();
    ASSERT_FALSE(HasFatalFailure());
    const DEVMODEA again = query(0);
    EXPECT_EQ(again.dmPelsWidth, 1024u);
    EXPECT_EQ(change(again), DISP_CHANGE_SUCCESSFUL);
}

TEST_F(KdeBoth, TheRestoreCommandLeavesPlasmaAlone) {
    // A setting stored by the program in an X11 session without Plasma.
    winuser::StoredSetting stored;
    stored.output = "Virtual-0";
    stored.width = 1280;
    stored.height = 720;
    stored.bitsPerPel = 32;
    stored.frequency = 60;
    std::string error;
    ASSERT_TRUE(winuser::storeSetting(stored, error)) << error;
    if (compositor_) compositor_->control("requests");
    const kdetest::State before = state();
    int rc = -1;
    const std::string out = run(SCREENMODES_RESTORE " 2>&1", &rc);
    EXPECT_EQ(rc, 0) << out;
    EXPECT_EQ(state().outputs, before.outputs);
    if (compositor_) {
        EXPECT_EQ(compositor_->control("requests"), "ok");
    }
}

// Each line of the list sets exactly its mode: both 1280x720 modes read 60 Hz and are not confused.
TEST_F(KdeCompositor, EachLineSetsExactlyItsModeAndARefusedModeChangesNothing) {
    struct Case {
        DWORD number;
        DWORD hertz;
        LONG result;
        int current;       // the mode the output shows afterwards
        const char* mode;  // what the configuration sets
        const char* answer;
    };
    const Case cases[] = {
        {1, 60, DISP_CHANGE_SUCCESSFUL, 1, "1280x720@59940", "applied"},
        {2, 60, DISP_CHANGE_SUCCESSFUL, 2, "1280x720@60000", "applied"},
        {3, 75, DISP_CHANGE_SUCCESSFUL, 3, "1280x720@74500", "applied"},
        {4, 60, DISP_CHANGE_FAILED, 3, "800x600@60000", "failed"},
        {5, 60, DISP_CHANGE_FAILED, 3, "640x480@60000", "applied"},
        {1, 60, DISP_CHANGE_SUCCESSFUL, 1, "1280x720@59940", "applied"},
    };
    const kdetest::State before = state();
    compositor_->control("requests");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mode);
        const DEVMODEA mode = query(c.number);
        EXPECT_EQ(mode.dmDisplayFrequency, c.hertz);
        EXPECT_EQ(change(mode), c.result);
        EXPECT_EQ(compositor_->control("requests"),
                  std::string("ok mode Virtual-0 ") + c.mode +
                      "; transform Virtual-0 0; scale Virtual-0 1; position Virtual-0 0,0; transform Virtual-1 0; "
                      "scale Virtual-1 1; position Virtual-1 1024,0; apply " +
                      c.answer);
        const kdetest::State now = state();
        EXPECT_EQ(now.output("Virtual-0")->current, c.current);
        EXPECT_EQ(*now.output("Virtual-1"), *before.output("Virtual-1"));
        // The listing shows what the compositor shows.
        EXPECT_TRUE(eventually([&] {
            return query(ENUM_CURRENT_SETTINGS).dmPelsWidth ==
                   DWORD(now.output("Virtual-0")->modes[std::size_t(c.current)].width);
        }));
    }

    // A configuration the compositor answers failed changes nothing.
    const kdetest::State last = state();
    ASSERT_EQ(compositor_->control("fail-next"), "ok");
    EXPECT_EQ(change(query(2)), DISP_CHANGE_FAILED);
    EXPECT_EQ(state().outputs, last.outputs);
    expectNothingOfOursStored();
}

TEST_F(KdeCompositor, AChangeFromOutsideAndAnOutputRemovedAreFollowed) {
    const DEVMODEA mode = query(1);
    // Someone else sets the 60000 mHz mode: the listing's current mode follows, by events alone.
    ASSERT_EQ(compositor_->control("set-mode Virtual-0 2"), "ok");
    EXPECT_TRUE(eventually([] {
        const DEVMODEA current = query(ENUM_CURRENT_SETTINGS);
        return current.dmPelsWidth == 1280 && current.dmLayerModeId == 3;
    }));

    ASSERT_EQ(compositor_->control("remove Virtual-0"), "ok");
    EXPECT_TRUE(eventually([] { return currentDevice() == "Virtual-1"; })) << currentDevice();
    EXPECT_EQ(change(mode), DISP_CHANGE_BADMODE);
    EXPECT_EQ(compositor_->control("requests"), "ok");
}

// Without WAYLAND_DISPLAY the session's display is wayland-0 in XDG_RUNTIME_DIR, as libwayland has it,
// except in an X11 session, where a wayland-0 is some other session's compositor.
TEST_F(KdeCompositor, WaylandZeroIsTheDisplayWithoutWaylandDisplayButNotInAnX11Session) {
    const std::string runtime = std::getenv("XDG_RUNTIME_DIR");
    std::filesystem::create_directory(runtime + "/second");
    testcompositor::TestCompositor second(TEST_COMPOSITOR, runtime + "/second", "wayland-0",
                                          compositorOutputs, compositorShape());
    ::unsetenv("WAYLAND_DISPLAY");
    std::string why;
    ::setenv("XDG_SESSION_TYPE", "wayland", 1);
    EXPECT_TRUE(winuser::openKdeService(why)) << why;
    ::setenv("XDG_SESSION_TYPE", "x11", 1);
    EXPECT_FALSE(winuser::openKdeService(why));
    EXPECT_NE(why.find("an X11 session"), std::string::npos) << why;
    std::filesystem::remove(runtime + "/wayland-0");
    ::unsetenv("XDG_SESSION_TYPE");
    EXPECT_FALSE(winuser::openKdeService(why));
    EXPECT_NE(why.find("there is no " + runtime + "/wayland-0"), std::string::npos) << why;
}

// A compositor that describes modes wrongly (sizes of no display, a negative rate): only the sound ones
// are listed, one line says what was left out, and the sound ones still switch exactly. A rate of 0 mHz
// (no fixed rate) is sound: listed as 0 Hz in its place, and its line asks for exactly that mode.
TEST_F(KdeCompositor, ModesDescribedWronglyAreLeftOutAndTheRestStillSwitch) {
    testcompositor::TestCompositor bad(TEST_COMPOSITOR, std::getenv("XDG_RUNTIME_DIR"), "bad-modes",
                                       "output Virtual-0\n"
                                       "mode 1024x768@60000 current\n"
                                       "mode 0x768@60000\n"
                                       "mode -5x480@60000\n"
                                       "mode 70000x480@60000\n"
                                       "mode 800x600@0\n"
                                       "mode 800x600@-60000\n"
                                       "mode 1280x720@59940\n",
                                       compositorShape());
    ::setenv("WAYLAND_DISPLAY", "bad-modes", 1);
    std::string why;
    testing::internal::CaptureStderr();
    auto service = winuser::openKdeService(why);
    const winuser::DisplayConfig* config = service ? service->read() : nullptr;
    const std::string err = testing::internal::GetCapturedStderr();
    ASSERT_TRUE(config) << why << err;
    ASSERT_EQ(config->devices.size(), 1u);
    const winuser::DisplayDevice& device = config->devices[0];
    ASSERT_EQ(device.modes.size(), 3u);
    EXPECT_EQ(device.modes[0].width, 1024u);
    EXPECT_EQ(device.modes[1].width, 800u);
    EXPECT_EQ(device.modes[2].width, 1280u);
    EXPECT_EQ(device.currentMode, 0);
    EXPECT_EQ(
        err,
        "screenmodes: kde: left out 4 modes that the service described wrongly (3 with a width or height "
        "outside 1-65535, 1 with a refresh rate that is not a finite number of hertz from 0 to below "
        "2^32)\n");

    winuser::replaceDisplayService(std::move(service));
    const DEVMODEA zero = query(1);
    EXPECT_EQ(zero.dmPelsWidth, 800u);
    EXPECT_EQ(zero.dmDisplayFrequency, 0u);
    const DEVMODEA mode = query(2);
    EXPECT_EQ(mode.dmPelsWidth, 1280u);
    EXPECT_EQ(mode.dmDisplayFrequency, 60u);
    bad.control("requests");
    EXPECT_EQ(change(zero), DISP_CHANGE_SUCCESSFUL);
    const std::string placeKept =
        "transform Virtual-0 0; scale Virtual-0 1; position Virtual-0 0,0; apply applied";
    EXPECT_EQ(bad.control("requests"), "ok mode Virtual-0 800x600@0; " + placeKept);
    EXPECT_EQ(change(mode), DISP_CHANGE_SUCCESSFUL);
    EXPECT_EQ(bad.control("requests"), "ok mode Virtual-0 1280x720@59940; " + placeKept);
    winuser::replaceDisplayService(nullptr);
}

// What KWin 6 keeps of each output in kwinoutputconfig.json: its turn in KWin's words, scale, place and
// mode, in the setup of the outputs connected now (the only setup of a file KWin wrote anew).
struct StoredOutput {
    std::string transform;
    double scale = 0;
    int x = 0, y = 0;
    int width = 0, height = 0, refresh = 0;
    bool operator==(const StoredOutput&) const = default;
};
std::map<std::string, StoredOutput> kwinStore(const std::filesystem::path& file) {
    std::map<std::string, StoredOutput> stored;
    const QJsonDocument doc = QJsonDocument::fromJson(QByteArray::fromStdString(readFile(file)));
    QJsonArray outputs, setups;
    for (const QJsonValue section : doc.array()) {
        const QJsonObject o = section.toObject();
        if (o["name"] == "outputs") outputs = o["data"].toArray();
        if (o["name"] == "setups") setups = o["data"].toArray();
    }
    if (setups.size() != 1) return stored;
    for (const QJsonValue entry : setups[0].toObject()["outputs"].toArray()) {
        const QJsonObject placed = entry.toObject();
        const QJsonObject output = outputs[placed["outputIndex"].toInt()].toObject();
        const QJsonObject mode = output["mode"].toObject();
        stored[output["connectorName"].toString().toStdString()] = StoredOutput{
            output["transform"].toString().toStdString(), output["scale"].toDouble(),
            placed["position"].toObject()["x"].toInt(), placed["position"].toObject()["y"].toInt(),
            mode["width"].toInt(), mode["height"].toInt(), mode["refreshRate"].toInt()};
    }
    return stored;
}

// Plasma's store keeps the change with every output as it is, turned ones too, and a KWin started again
// comes back in it: KWin 6 keeps the store itself, in kwinoutputconfig.json, with kded running or not; on
// 5.27 kscreen's daemon in kded5 saves it under its data folder.
TEST_F(KdeKwin, PlasmasStoreKeepsTheChangeWithEveryOutputAsItIsAndARestartedKwinComesBackInIt) {
    const char* version = std::getenv("SCREENMODES_TEST_KWIN_VERSION");
    ASSERT_TRUE(version) << "run under with-kwin-wayland";
    const bool kwin6 = std::atoi(version) >= 6;
    if (!kwin6 && !std::getenv("SCREENMODES_TEST_KDED_PID"))
        GTEST_SKIP() << "KWin " << version << " keeps no store of its own (with-kwin-wayland --kscreen)";
    // The second output moved, scaled and turned by 90 degrees, the first one turned by 270.
    moveSecondOutput();
    kdetest::Change turn;
    turn.output = "Virtual-0";
    turn.transform = 3;
    configure({turn});
    kdetest::State before = state();
    const std::filesystem::path file = std::filesystem::path(std::getenv("XDG_CONFIG_HOME")) / "kwinoutputconfig.json";
    std::map<std::string, StoredOutput> want{{"Virtual-0", {"Rotated270", 1, 0, 0, 1024, 768, 60000}},
                                             {"Virtual-1", {"Rotated90", 2, 1100, 50, 1024, 768, 60000}}};
    if (kwin6) {
        // KWin 6.7 keeps no turn made through the protocol, whoever makes it: for the tests' own change
        // too its file says Normal, and it comes back unturned. Where it does so, that is all it can keep
        // of ours.
        auto placed = [&] {
            const auto stored = kwinStore(file);
            return stored.count("Virtual-1") && stored.at("Virtual-1").x == 1100;
        };
        ASSERT_TRUE(eventually(placed)) << readFile(file);
        if (kwinStore(file).at("Virtual-0").transform == "Normal") {
            std::cout << "KWin " << version << " keeps no turn made through its protocol\n";
            for (auto& [name, output] : want) output.transform = "Normal";
            for (kdetest::OutputState& output : before.outputs) output.transform = 0;
        }
        // What KWin's file holds afterwards is what our change made it write.
        ASSERT_TRUE(std::filesystem::remove(file)) << file;
    }

    EXPECT_EQ(change(query(0)), DISP_CHANGE_SUCCESSFUL);
    if (kwin6) {
        EXPECT_TRUE(eventually([&] { return kwinStore(file) == want; })) << readFile(file);
    } else {
        const std::filesystem::path kscreen = std::filesystem::path(std::getenv("XDG_DATA_HOME")) / "kscreen";
        auto saved = [&] {
            std::error_code error;
            for (const auto& f : std::filesystem::directory_iterator(kscreen, error))
                if (f.is_regular_file() && readFile(f.path()).find("1100") != std::string::npos) return true;
            return false;
        };
        ASSERT_TRUE(eventually(saved)) << "kscreen saved nothing in " << kscreen;
    }
    bed_->restart();
    ASSERT_FALSE(HasFatalFailure());
    EXPECT_EQ(state().outputs, before.outputs);
    EXPECT_EQ(change(query(0)), DISP_CHANGE_SUCCESSFUL);
    expectNothingOfOursStored();
}

}  // namespace
