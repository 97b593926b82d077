// The display-settings service on a real X server (Xorg with the dummy driver, started for this test
// by scripts/with-xserver), checked against what xrandr reports.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

#include "TestSupport.h"
#include "winuser/StoreFile.h"
#include "winuser/winuser.h"

using namespace testing_support;

namespace {

// The tests switch modes through ChangeDisplaySettingsA and read the result back through xrandr,
// so the layer is checked against a second view of the same server. A mode's position in xrandr's
// list serves as the layer's mode number, which ties the two views together. Server state outlives
// a test: setup returns to 1024x768, and tests that add modes or light the second output undo that
// at their end. The settings store is private to a test, because XDG_CONFIG_HOME points at a fresh
// folder. The Restore tests run a separate command against the same server and store.
std::vector<DEVMODEA> listing() {
    std::vector<DEVMODEA> modes;
    for (DWORD n = 0;; ++n) {
        BOOL found;
        DEVMODEA mode = query(n, nullptr, &found);
        // The first number without a mode ends the walk, so index n in the result is mode number
        // n.
        if (!found) break;
        modes.push_back(mode);
    }
    return modes;
}

// The mode number of the mode xrandr lists with this name.
DWORD numberOf(const std::string& name) {
    // The position counts as a layer mode number only while the layer lists the same modes in the
    // same order; a mode the layer leaves out shifts the numbers behind it.
    auto modes = xrandr().modes;
    for (std::size_t i = 0; i < modes.size(); ++i)
        if (modes[i].name == name) return static_cast<DWORD>(i);
    // This marks the test failed but does not stop it: the caller goes on with mode 0, so later
    // failures in the same test may only follow from this one.
    ADD_FAILURE() << "no mode " << name;
    return 0;
}

// xrandr prints nothing on success, and 2>&1 turns its errors into text, so empty output is the
// check. A failed ASSERT leaves this helper only; the calling test carries on.
void xrandrSet(const std::string& mode) {
    ASSERT_EQ(run("xrandr --output DUMMY0 --mode " + mode + " 2>&1"), "");
}

class Randr : public ::testing::Test {
protected:
    void SetUp() override {
        // A fatal failure in SetUp keeps the test body from running, so without a display nothing
        // below is tried.
        ASSERT_NE(std::getenv("DISPLAY"), nullptr) << "run through scripts/with-xserver";
        // The server keeps its mode from one test to the next; this gives each test the same
        // start, also after one that stopped before its cleanup.
        xrandrSet("1024x768");
    }
    TempDir config;
    // Must stay declared after config: members are initialised in order, and this one reads
    // config's path.
    ScopedEnv xdg{"XDG_CONFIG_HOME", config.path().c_str()};
};

TEST_F(Randr, ListingIsTheOutputsModesAsXrandrReportsThem) {
    XState x = xrandr();
    std::vector<DEVMODEA> modes = listing();
    // The loop indexes both lists with the same i, so unequal lengths have to stop the test here.
    ASSERT_EQ(modes.size(), x.modes.size());
    ASSERT_GT(modes.size(), 30u);
    bool sawInterlaced = false, sawDoubleScan = false;
    for (std::size_t i = 0; i < modes.size(); ++i) {
        SCOPED_TRACE(x.modes[i].name);
        EXPECT_EQ(modes[i].dmPelsWidth, x.modes[i].width);
        EXPECT_EQ(modes[i].dmPelsHeight, x.modes[i].height);
        EXPECT_EQ(modes[i].dmBitsPerPel, 32u);  // depth 24 is stored in 32-bit pixels
        EXPECT_EQ(modes[i].dmDisplayFrequency, x.modes[i].hertz());
        EXPECT_EQ((modes[i].dmDisplayFlags & DM_INTERLACED) != 0, x.modes[i].interlace);
        // Masking first allows further bits in dmFields, but requires all four of these.
        EXPECT_EQ(modes[i].dmFields & (DM_PELSWIDTH | DM_PELSHEIGHT | DM_BITSPERPEL | DM_DISPLAYFREQUENCY),
                  DM_PELSWIDTH | DM_PELSHEIGHT | DM_BITSPERPEL | DM_DISPLAYFREQUENCY);
        EXPECT_STREQ(reinterpret_cast<const char*>(modes[i].dmDeviceName), "DUMMY0");
        sawInterlaced |= x.modes[i].interlace;
        sawDoubleScan |= x.modes[i].doubleScan;
    }
    // Without this the interlace comparison above could pass on a list that has no such mode at
    // all.
    EXPECT_TRUE(sawInterlaced && sawDoubleScan) << "the test server should carry both kinds";
    // The two 1280x720 modes of the test config look alike in the list; the rate rounds to 60 for both.
    EXPECT_EQ(modes[numberOf("1280x720_59.94")].dmDisplayFrequency, 60u);
    EXPECT_EQ(modes[numberOf("1280x720_60.00")].dmDisplayFrequency, 60u);
}

TEST_F(Randr, DeviceNames) {
    BOOL found;
    DEVMODEA byName = query(3, "DUMMY0", &found);
    EXPECT_TRUE(found);
    // With no device named the query goes to the current device, so equal widths show that DUMMY0
    // is that device.
    EXPECT_EQ(byName.dmPelsWidth, query(3).dmPelsWidth);
    query(0, "NO-SUCH-OUTPUT", &found);
    EXPECT_FALSE(found);
    // Numbers start at 0, so the mode count is the first number past the end.
    query(static_cast<DWORD>(xrandr().modes.size()), nullptr, &found);
    EXPECT_FALSE(found);
    // A disconnected output is there by name, without a mode shown.
    query(ENUM_CURRENT_SETTINGS, "DUMMY1", &found);
    EXPECT_FALSE(found);
}

TEST_F(Randr, ModesThatLookAlikeAreEachSetExactly) {
    // The third round repeats the first name, so each of the two modes is set while the other is
    // showing. A match by size and rounded rate would pick the same mode for both names.
    for (const char* name : {"1280x720_59.94", "1280x720_60.00", "1280x720_59.94"}) {
        SCOPED_TRACE(name);
        DEVMODEA mode = query(numberOf(name));
        ASSERT_EQ(ChangeDisplaySettingsA(&mode, 0), DISP_CHANGE_SUCCESSFUL);
        auto current = xrandr().current();
        ASSERT_TRUE(current);
        EXPECT_EQ(current->name, name);
        // The id is compared because width, height and rate are equal for the pair and could not
        // tell a wrong answer.
        EXPECT_EQ(query(ENUM_CURRENT_SETTINGS).dmLayerModeId, mode.dmLayerModeId);
    }
}

TEST_F(Randr, CurrentSettingsFollowChangesMadeBehindItsBack) {
    EXPECT_EQ(query(ENUM_CURRENT_SETTINGS).dmPelsWidth, 1024u);
    // This bypasses the layer, so an answer remembered from the query above would still say 1024.
    xrandrSet("800x600");
    DEVMODEA current = query(ENUM_CURRENT_SETTINGS);
    EXPECT_EQ(current.dmPelsWidth, 800u);
    EXPECT_EQ(current.dmPelsHeight, 600u);
    EXPECT_TRUE(current.dmFields & DM_POSITION);
}

TEST_F(Randr, ListingSeesModesAddedAndRemovedSinceTheLastOne) {
    const std::size_t before = listing().size();
    ASSERT_EQ(run("xrandr --newmode probe-add 30 700 710 720 730 500 501 502 503 2>&1 && "
                  "xrandr --addmode DUMMY0 probe-add 2>&1"),
              "");
    std::vector<DEVMODEA> after = listing();
    // The layer was already asked for its list before the mode was added, so a list kept from then
    // would be one short.
    ASSERT_EQ(after.size(), before + 1);
    EXPECT_EQ(after[numberOf("probe-add")].dmPelsWidth, 700u);
    xrandrSet("probe-add");
    EXPECT_EQ(query(ENUM_CURRENT_SETTINGS).dmPelsWidth, 700u);
    // The output has to leave the added mode first: the server refuses to take a mode off an
    // output that is showing it.
    xrandrSet("1024x768");
    run("xrandr --delmode DUMMY0 probe-add; xrandr --rmmode probe-add");
    EXPECT_EQ(listing().size(), before);
}

// The server takes a mode without a dot clock (no rate of its own) and one with a zero total (no rate at
// all). The first is listed as 0 Hz in the place the output lists it, and its line sets exactly that
// mode; the second is left out, with one line on standard error; every other mode keeps its number.
TEST_F(Randr, ModeWithoutADotClockIsListedAt0HzAndOneWithoutATotalIsLeftOut) {
    const std::vector<DEVMODEA> before = listing();
    ASSERT_EQ(run("xrandr --newmode probe-noclock 0 700 710 720 730 500 501 502 503 2>&1 && "
                  "xrandr --addmode DUMMY0 probe-noclock 2>&1 && "
                  "xrandr --newmode probe-nototal 30 700 710 720 0 500 501 502 503 2>&1 && "
                  "xrandr --addmode DUMMY0 probe-nototal 2>&1"),
              "");
    // Counts what the server offers, including the mode the layer is expected to drop; the check
    // below wants two more than before.
    const std::size_t served = xrandr().modes.size();
    const DWORD noClock = numberOf("probe-noclock");
    // Only the listing runs under the capture, so the line count below concerns nothing else.
    testing::internal::CaptureStderr();
    const std::vector<DEVMODEA> after = listing();
    const std::string errors = testing::internal::GetCapturedStderr();
    ASSERT_EQ(served, before.size() + 2) << "the server should list both modes on the output";
    // The dropped mode comes after this one, so xrandr's position for probe-noclock is also its
    // number in the layer's shorter list.
    ASSERT_LT(noClock, numberOf("probe-nototal")) << "xrandr lists the modes in the order they were added";

    // One listing makes a query per mode and one more to find the end, yet the message may appear
    // only once.
    EXPECT_EQ(std::count(errors.begin(), errors.end(), '\n'), 1) << errors;
    EXPECT_NE(errors.find("randr: left out 1 mode"), std::string::npos) << errors;
    ASSERT_EQ(after.size(), before.size() + 1);
    // i walks the new list and j the old one. They run level up to the added mode, where j waits:
    // if that is number 40, after[41] is compared with before[40].
    for (std::size_t i = 0, j = 0; i < after.size(); ++i) {
        SCOPED_TRACE(i);
        if (i == noClock) {
            EXPECT_EQ(after[i].dmPelsWidth, 700u);
            EXPECT_EQ(after[i].dmPelsHeight, 500u);
            EXPECT_EQ(after[i].dmDisplayFrequency, 0u);
            continue;
        }
        EXPECT_EQ(after[i].dmPelsWidth, before[j].dmPelsWidth);
        EXPECT_EQ(after[i].dmPelsHeight, before[j].dmPelsHeight);
        EXPECT_EQ(after[i].dmBitsPerPel, before[j].dmBitsPerPel);
        EXPECT_EQ(after[i].dmDisplayFrequency, before[j].dmDisplayFrequency);
        EXPECT_EQ(after[i].dmDisplayFlags, before[j].dmDisplayFlags);
        ++j;
    }

    DEVMODEA mode = after[noClock];
    // EXPECT rather than ASSERT from here on, so that a failure still reaches the cleanup that
    // takes both probe modes away.
    EXPECT_EQ(ChangeDisplaySettingsA(&mode, 0), DISP_CHANGE_SUCCESSFUL);
    const std::optional<XMode> now = xrandr().current();
    EXPECT_TRUE(now && now->name == "probe-noclock");
    xrandrSet("1024x768");
    run("xrandr --delmode DUMMY0 probe-noclock; xrandr --rmmode probe-noclock; "
        "xrandr --delmode DUMMY0 probe-nototal; xrandr --rmmode probe-nototal");
}

TEST_F(Randr, EditedRecordIsMatchedByWhatItAsksFor) {
    const struct {
        DWORD width, height, hertz;
        LONG result;
    } cases[] = {
        {800, 600, 60, DISP_CHANGE_SUCCESSFUL},
        {640, 480, 0, DISP_CHANGE_SUCCESSFUL},  // 0: any rate
        {1234, 567, 60, DISP_CHANGE_BADMODE},
    };
    // The cases share the server's state and their order matters: the last one fails, and must
    // find the 640x480 the second one set.
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height));
        // The record starts as the line of a mode none of the cases asks for, and only its size
        // and rate are edited. Its layer id still belongs to 2048x1536, so a change that went by
        // the id alone would land there.
        DEVMODEA mode = query(numberOf("2048x1536"));
        mode.dmPelsWidth = c.width;
        mode.dmPelsHeight = c.height;
        mode.dmDisplayFrequency = c.hertz;
        ASSERT_EQ(ChangeDisplaySettingsA(&mode, 0), c.result);
        auto current = xrandr().current();
        ASSERT_TRUE(current);
        // For 1234x567 the change is refused, and the width expected is the 640 left by the case
        // before.
        EXPECT_EQ(current->width, c.result == DISP_CHANGE_SUCCESSFUL ? c.width : 640u);
        // A rate of 0 leaves the choice to the layer, so there is no number to compare.
        if (c.hertz && c.result == DISP_CHANGE_SUCCESSFUL) {
            EXPECT_EQ(current->hertz(), c.hertz);
        }
    }
}

TEST_F(Randr, ScreenGrowsForALargerModeAndShrinksBack) {
    DEVMODEA large = query(numberOf("2048x1536"));
    ASSERT_EQ(ChangeDisplaySettingsA(&large, 0), DISP_CHANGE_SUCCESSFUL);
    XState x = xrandr();
    EXPECT_EQ(x.current()->name, "2048x1536");
    // The X screen is a size of its own, apart from the output's mode, and has to be enlarged for
    // 2048x1536 to fit after 1024x768.
    EXPECT_EQ(x.screenWidth, 2048u);
    EXPECT_EQ(x.screenHeight, 1536u);

    DEVMODEA small = query(numberOf("640x480"));
    ASSERT_EQ(ChangeDisplaySettingsA(&small, 0), DISP_CHANGE_SUCCESSFUL);
    x = xrandr();
    EXPECT_EQ(x.current()->name, "640x480");
    // A screen left at its larger size would still hold this mode, so the mode's name alone would
    // not show the missing shrink.
    EXPECT_EQ(x.screenWidth, 640u);
    EXPECT_EQ(x.screenHeight, 480u);
}

TEST_F(Randr, ModeRemovedAfterTheListingIsNotReplacedByALookAlike) {
    // A copy of 800x600's timings under another name: if the removed mode were looked up by size
    // and rate, the change would land on 800x600 instead of failing.
    ASSERT_EQ(run("xrandr --newmode doomed 40 800 840 968 1056 600 601 605 628 +hsync +vsync 2>&1 && "
                  "xrandr --addmode DUMMY0 doomed 2>&1"),
              "");
    // The record is taken while the mode is still on the output. Its rate is 40000000 / (1056 x
    // 628) = 60.3, listed as 60.
    DEVMODEA doomed = query(numberOf("doomed"));
    // This takes the mode off the output only. The server still knows it until the rmmode at the
    // end, so its id remains that of an existing mode.
    run("xrandr --delmode DUMMY0 doomed");
    // Asking for storage as well lets the check below show that a refused change leaves nothing in
    // the store.
    EXPECT_EQ(ChangeDisplaySettingsA(&doomed, CDS_UPDATEREGISTRY), DISP_CHANGE_BADMODE);
    EXPECT_EQ(xrandr().current()->name, "1024x768");
    winuser::StoredSetting none;
    EXPECT_FALSE(winuser::findStoredSetting("DUMMY0", none));
    run("xrandr --rmmode doomed");
}

TEST_F(Randr, ARecordFromBeforeTheModesChangedStillSetsItsMode) {
    // This record is older than the added mode, and is used only after the layer has seen the new
    // list.
    DEVMODEA twin = query(numberOf("1280x720_59.94"));
    ASSERT_EQ(run("xrandr --newmode later 40 800 840 968 1056 600 601 605 628 2>&1 && "
                  "xrandr --addmode DUMMY0 later 2>&1"),
              "");
    // Makes the layer read the changed list before the old record is used; without it the change
    // might still work from the earlier one.
    ASSERT_EQ(listing().size(), xrandr().modes.size()) << "the listing saw the new mode";
    ASSERT_EQ(ChangeDisplaySettingsA(&twin, 0), DISP_CHANGE_SUCCESSFUL);
    EXPECT_EQ(xrandr().current()->name, "1280x720_59.94");
    xrandrSet("1024x768");
    run("xrandr --delmode DUMMY0 later; xrandr --rmmode later");
}

TEST_F(Randr, ChangeTheServerRefusesLeavesTheScreenAsItWas) {
    // Within RandR's limits, but a screen this large does not fit in the dummy driver's video memory:
    // the server refuses to grow the screen for it.
    ASSERT_EQ(run("xrandr --newmode too-wide 600 8192 8200 8300 8400 8192 8193 8194 8200 2>&1 && "
                  "xrandr --addmode DUMMY0 too-wide 2>&1"),
              "");
    // A start other than the fixture's 1024x768, so a fallback to that mode would not pass for an
    // unchanged screen.
    xrandrSet("800x600");
    XState before = xrandr();
    DEVMODEA mode = query(numberOf("too-wide"));
    // The mode is on the output's list, so the answer is FAILED, not the BADMODE given for a mode
    // that is not there.
    EXPECT_EQ(ChangeDisplaySettingsA(&mode, CDS_UPDATEREGISTRY), DISP_CHANGE_FAILED);
    XState after = xrandr();
    EXPECT_EQ(after.current()->id, before.current()->id);
    EXPECT_EQ(after.screenWidth, before.screenWidth);
    EXPECT_EQ(after.screenHeight, before.screenHeight);
    winuser::StoredSetting none;
    EXPECT_FALSE(winuser::findStoredSetting("DUMMY0", none));
    // The layer carries on after the refusal.
    DEVMODEA ok = query(numberOf("640x480"));
    EXPECT_EQ(ChangeDisplaySettingsA(&ok, 0), DISP_CHANGE_SUCCESSFUL);
    run("xrandr --output DUMMY0 --mode 1024x768; xrandr --delmode DUMMY0 too-wide; xrandr --rmmode too-wide");
}

TEST_F(Randr, RegistryHoldsWhatWasStoredAndOnlyThat) {
    BOOL found;
    // The fixture's folder is new, so there is no store from an earlier test.
    query(ENUM_REGISTRY_SETTINGS, nullptr, &found);
    EXPECT_FALSE(found) << "nothing stored yet";

    DEVMODEA twin = query(numberOf("1280x720_59.94"));
    ASSERT_EQ(ChangeDisplaySettingsA(&twin, CDS_UPDATEREGISTRY), DISP_CHANGE_SUCCESSFUL);
    DEVMODEA stored = query(ENUM_REGISTRY_SETTINGS);
    EXPECT_EQ(stored.dmPelsWidth, 1280u);
    EXPECT_EQ(stored.dmPelsHeight, 720u);
    EXPECT_EQ(stored.dmDisplayFrequency, 60u);
    EXPECT_EQ(stored.dmLayerModeId, twin.dmLayerModeId) << "the stored mode, not its look-alike";

    // Flags 0 switch without storing.
    DEVMODEA other = query(numberOf("800x600"));
    ASSERT_EQ(ChangeDisplaySettingsA(&other, 0), DISP_CHANGE_SUCCESSFUL);
    // The screen now shows 800x600, so registry settings taken from the current mode would differ
    // here.
    EXPECT_EQ(query(ENUM_REGISTRY_SETTINGS).dmLayerModeId, twin.dmLayerModeId);

    struct stat st;
    ASSERT_EQ(::stat((config / "screenmodes/settings").c_str(), &st), 0);
    // The mask drops the file type bits; what remains must be read and write for the owner alone.
    EXPECT_EQ(st.st_mode & 0777, 0600u);
}

TEST_F(Randr, UnwritableStoreStillSwitchesAndKeepsTheOldStore) {
    // Root writes through folder permissions, so as root the store sits on a mount made read-only.
    TempDir home;
    // Replaces the fixture's folder for this test, so that the folder made unwritable is home.
    ScopedEnv xdgHere{"XDG_CONFIG_HOME", home.path().c_str()};
    // Has to come before the first store is written: a mount made later would cover the file. The
    // result decides below how writing is blocked.
    const bool readOnlyMount = home.mountTmpfs("1m");
    DEVMODEA first = query(numberOf("800x600"));
    ASSERT_EQ(ChangeDisplaySettingsA(&first, CDS_UPDATEREGISTRY), DISP_CHANGE_SUCCESSFUL);
    const std::string store = home / "screenmodes/settings";
    const std::string before = readFile(store);
    ASSERT_FALSE(before.empty());
    // Either way the store can still be read, which the checks at the end need. Mode 0500 lets the
    // owner list and enter the folder but not create or replace files in it.
    if (readOnlyMount)
        ASSERT_TRUE(home.remountReadOnly());
    else
        ASSERT_EQ(::chmod((home / "screenmodes").c_str(), 0500), 0);

    DEVMODEA second = query(numberOf("640x480"));
    testing::internal::CaptureStderr();
    // The result reports the storing, not the switch: the screen does change, as checked below.
    EXPECT_EQ(ChangeDisplaySettingsA(&second, CDS_UPDATEREGISTRY), DISP_CHANGE_NOTUPDATED);
    const std::string said = testing::internal::GetCapturedStderr();
    // A match at position 0 means the text starts with this message.
    EXPECT_EQ(said.rfind("screenmodes: display setting not stored: ", 0), 0u) << said;
    EXPECT_EQ(std::count(said.begin(), said.end(), '\n'), 1) << said;
    EXPECT_EQ(xrandr().current()->name, "640x480");
    EXPECT_EQ(readFile(store), before);
    EXPECT_EQ(query(ENUM_REGISTRY_SETTINGS).dmLayerModeId, first.dmLayerModeId);
}

TEST_F(Randr, WithTwoOutputsEachChangesAloneAndTheScreenHoldsBoth) {
    ASSERT_EQ(run("xrandr --addmode DUMMY1 800x600 && xrandr --addmode DUMMY1 640x480 && "
                  "xrandr --output DUMMY1 --mode 800x600 --right-of DUMMY0 2>&1"),
              "");
    EXPECT_STREQ(reinterpret_cast<const char*>(query(0).dmDeviceName), "DUMMY0")
        << "the primary stays current";
    DEVMODEA second = query(ENUM_CURRENT_SETTINGS, "DUMMY1");
    EXPECT_EQ(second.dmPelsWidth, 800u);
    // DUMMY0 is 1024 wide at this point, so the output to its right begins at x = 1024.
    EXPECT_EQ(second.dmPosition.x, 1024);

    DEVMODEA wide = query(numberOf("1280x720_60.00"));
    ASSERT_EQ(ChangeDisplaySettingsA(&wide, 0), DISP_CHANGE_SUCCESSFUL);
    XState x = xrandr();
    EXPECT_EQ(x.current()->name, "1280x720_60.00");
    EXPECT_EQ(xrandr("DUMMY1").current()->name, "800x600");
    EXPECT_EQ(x.screenWidth, 1824u) << "DUMMY1 still ends at 1024 + 800";
    // The height is that of the taller output: 720 against 600.
    EXPECT_EQ(x.screenHeight, 720u);

    // numberOf searches the default output's list, and numbers count per output, so DUMMY1's own
    // list is searched here.
    const auto secondModes = xrandr("DUMMY1").modes;
    DWORD small = 0;
    while (small < secondModes.size() && secondModes[small].name != "640x480") ++small;
    ASSERT_LT(small, secondModes.size());
    DEVMODEA smaller = query(small, "DUMMY1");
    // The call has no device argument; the record itself says that DUMMY1 is meant.
    ASSERT_EQ(ChangeDisplaySettingsA(&smaller, 0), DISP_CHANGE_SUCCESSFUL);
    x = xrandr();
    EXPECT_EQ(x.current()->name, "1280x720_60.00");
    EXPECT_EQ(xrandr("DUMMY1").current()->name, "640x480");
    // DUMMY1 still starts at 1024, and 1024 + 640 = 1664 reaches further than DUMMY0's 1280.
    EXPECT_EQ(x.screenWidth, 1664u);
    EXPECT_EQ(x.screenHeight, 720u);
    // DUMMY1 goes off first, because a mode it is showing could not be taken from it.
    run("xrandr --output DUMMY1 --off; xrandr --delmode DUMMY1 800x600; xrandr --delmode DUMMY1 640x480");
}

class Restore : public Randr {
protected:
    // Runs the restore command and returns its exit code; both output streams are merged into the
    // optional string, so a test can require silence.
    int restore(std::string* output = nullptr) {
        int code = -1;
        std::string out = run(std::string(SCREENMODES_RESTORE) + " 2>&1", &code);
        if (output) *output = out;
        return code;
    }
};

TEST_F(Restore, PutsTheStoredModeBackAfterItWasChangedBehindItsBack) {
    EXPECT_EQ(restore(), 0) << "nothing stored is nothing to do";
    DEVMODEA twin = query(numberOf("1280x720_59.94"));
    ASSERT_EQ(ChangeDisplaySettingsA(&twin, CDS_UPDATEREGISTRY), DISP_CHANGE_SUCCESSFUL);
    // The look-alike has the same size and rounded rate, so a restore that compared only those
    // would think nothing had changed.
    xrandrSet("1280x720_60.00");

    std::string out;
    EXPECT_EQ(restore(&out), 0) << out;
    EXPECT_EQ(out, "");
    EXPECT_EQ(xrandr().current()->name, "1280x720_59.94");
}

TEST_F(Restore, ReportsAStoredModeTheOutputNoLongerHas) {
    ASSERT_EQ(run("xrandr --newmode fleeting 40 800 840 968 1056 600 601 605 628 2>&1 && "
                  "xrandr --addmode DUMMY0 fleeting 2>&1"),
              "");
    DEVMODEA mode = query(numberOf("fleeting"));
    ASSERT_EQ(ChangeDisplaySettingsA(&mode, CDS_UPDATEREGISTRY), DISP_CHANGE_SUCCESSFUL);
    // The switch away from the stored mode goes past the layer, so the store keeps naming it while
    // the server can let it go.
    xrandrSet("1024x768");
    run("xrandr --delmode DUMMY0 fleeting; xrandr --rmmode fleeting");

    std::string out;
    EXPECT_EQ(restore(&out), 1);
    EXPECT_NE(out.find("DUMMY0"), std::string::npos) << out;
    // The failed restore must not move the output to 800x600, which has the same size as the lost
    // mode.
    EXPECT_EQ(xrandr().current()->name, "1024x768");
}

TEST_F(Restore, LeavesAnOutputThatIsSwitchedOffAlone) {
    DEVMODEA mode = query(numberOf("800x600"));
    ASSERT_EQ(ChangeDisplaySettingsA(&mode, CDS_UPDATEREGISTRY), DISP_CHANGE_SUCCESSFUL);
    ASSERT_EQ(run("xrandr --output DUMMY0 --off 2>&1"), "");

    std::string out;
    // An output that is off counts as nothing to do: exit code 0 and no message, unlike a stored
    // mode that has gone.
    EXPECT_EQ(restore(&out), 0) << out;
    EXPECT_EQ(out, "");
    EXPECT_FALSE(xrandr().current()) << "restore switched the output back on";
    xrandrSet("1024x768");
}

TEST_F(Restore, DamagedStoreIsReportedAndLeftAlone) {
    std::filesystem::create_directories(config / "screenmodes");
    // The text has a first line like a store's, but its entry breaks off without a line end.
    writeFile(config / "screenmodes/settings", "screenmodes-store 1\noutput =DUMMY0 80");
    std::string out;
    EXPECT_EQ(restore(&out), 1);
    EXPECT_NE(out.find("cannot read the stored settings"), std::string::npos) << out;
    // Compared byte for byte, so a restore that rewrote or emptied the file would show.
    EXPECT_EQ(readFile(config / "screenmodes/settings"), "screenmodes-store 1\noutput =DUMMY0 80");
}

}  // namespace
