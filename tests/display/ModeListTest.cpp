// The mode listing and switch against a scripted display-settings service: every call the code makes
// reaches the service through the real EnumDisplaySettingsA/ChangeDisplaySettingsA entry points.
#include "display/ModeList.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>

#include "tests/support/VectorStrings.h"
#include "winuser/Services.h"

namespace {

// One apply() call as the service saw it: Mode is an index into the device's mode table, Persist
// tells a stored change from a temporary one.
struct Change {
    std::size_t Mode;
    bool Persist;
};

// A service with a fixed table of modes on one device and a current one; it counts the reads (one
// per call that reaches it) and records every change.
class ScriptedService : public winuser::DisplayService {
public:
    // read() hands out a pointer to this member, so the configuration stays owned by the service
    // and is valid only while the service lives.
    winuser::DisplayConfig Config;
    int Reads = 0;
    std::vector<Change> Changes;

    // The device starts with an empty mode table, so until UseModes() is called even the query for
    // mode 0 fails.
    ScriptedService() { Config.devices.push_back({"SCRIPTED0", true, true, -1, {0, 0}, 0, {}}); }

    // Current is an index into Modes; the read counter and recorded changes are left as they are.
    void UseModes(std::vector<winuser::DisplayMode> Modes, std::int32_t Current) {
        Config.devices[0].modes = std::move(Modes);
        Config.devices[0].currentMode = Current;
    }

    const winuser::DisplayConfig* read() override {
        ++Reads;
        return &Config;
    }
    // Only records the request: the current mode in Config does not move, so a later read still
    // reports the one given to UseModes().
    LONG apply(const winuser::DisplayConfig&, std::size_t Device, std::size_t Mode, bool Persist) override {
        EXPECT_EQ(Device, 0u);
        Changes.push_back({Mode, Persist});
        return DISP_CHANGE_SUCCESSFUL;
    }
    bool storedMode(const winuser::DisplayConfig&, std::size_t, winuser::DisplayMode&) override {
        return false;
    }
};

class ModeListTest : public ::testing::Test {
protected:
    void SetUp() override {
        auto Owned = std::make_unique<ScriptedService>();
        // The raw pointer is taken before the move, because the installed service is then owned
        // elsewhere. It must not be used after TearDown() puts the previous service back.
        Service = Owned.get();
        Previous = winuser::replaceDisplayService(std::move(Owned));
    }
    void TearDown() override { winuser::replaceDisplayService(std::move(Previous)); }

    // 640x480 and 1280x720 at 60 Hz, 800x600 at 75, and a 1280x720 at 59.94 that also shows 60 Hz;
    // 1024x768 is the current mode.
    void UseThreeModes() {
        // The current mode is the last entry, index 4, so a test can tell "current" from a default
        // of 0.
        Service->UseModes({{640, 480, 32, 60.0, false, false, "a"},
                           {800, 600, 16, 75.0, false, false, "b"},
                           {1280, 720, 32, 60.0, false, false, "c"},
                           {1280, 720, 32, 59.94, false, false, "d"},
                           {1024, 768, 32, 60.0, false, false, "e"}},
                          4);
    }

    ScriptedService* Service = nullptr;
    std::unique_ptr<winuser::DisplayService> Previous;
    TVectorStrings List;
};

const std::vector<String> FiveLines = {
    " Mode:0          640 x 480 x 32                      60 Hz",
    " Mode:1          800 x 600 x 16                      75 Hz",
    " Mode:2          1280 x 720 x 32                      60 Hz",
    " Mode:3          1280 x 720 x 32                      60 Hz",
    " Mode:4          1024 x 768 x 32                      60 Hz",
};

// Zeroing the whole record first keeps the fields not set here from holding stack garbage.
DEVMODEA MakeMode(DWORD Width, DWORD Height, DWORD Bits, DWORD Hz) {
    DEVMODEA Mode;
    std::memset(&Mode, 0, sizeof Mode);
    Mode.dmPelsWidth = Width;
    Mode.dmPelsHeight = Height;
    Mode.dmBitsPerPel = Bits;
    Mode.dmDisplayFrequency = Hz;
    return Mode;
}

TEST(ModeLine, IsTheElevenPiecesInOrder) {
    struct Case {
        DWORD ModeNum, Width, Height, Bits, Hz;
        const char* Expected;
    };
    // Zeros are printed as "0", the gaps keep their width however long the numbers are, and values
    // from 2147483648 up must print unsigned: 4294967295 read as signed would show as -1.
    const Case Cases[] = {
        {5, 800, 600, 16, 75, " Mode:5          800 x 600 x 16                      75 Hz"},
        {0, 640, 480, 32, 0, " Mode:0          640 x 480 x 32                      0 Hz"},
        {1, 640, 480, 8, 1, " Mode:1          640 x 480 x 8                      1 Hz"},
        {4294967295u, 4294967295u, 4294967295u, 4294967295u, 4294967295u,
         " Mode:4294967295          4294967295 x 4294967295 x 4294967295                      4294967295 Hz"},
        {2147483648u, 2147483648u, 1000000000u, 0, 2147483648u,
         " Mode:2147483648          2147483648 x 1000000000 x 0                      2147483648 Hz"},
    };
    for (const Case& C : Cases) {
        const DEVMODEA Mode = MakeMode(C.Width, C.Height, C.Bits, C.Hz);
        EXPECT_EQ(ModeLine(C.ModeNum, Mode), C.Expected);
    }
}

TEST_F(ModeListTest, ListsEveryModeInOrderAndAsksForNothingAfterTheFirstFailure) {
    UseThreeModes();
    ListModes(List);
    EXPECT_EQ(List.Lines, FiveLines);
    // Five modes answer, numbers 0 to 4, and the query for number 5 fails and ends the listing: 6
    // reads.
    EXPECT_EQ(Service->Reads, 6) << "one query per mode and the one that fails";
    EXPECT_TRUE(Service->Changes.empty());
}

TEST_F(ModeListTest, ASecondPressAppendsASecondCopy) {
    UseThreeModes();
    ListModes(List);
    ListModes(List);
    ASSERT_EQ(List.Lines.size(), 10u);
    for (std::size_t i = 0; i < 5; ++i) EXPECT_EQ(List.Lines[i + 5], List.Lines[i]);
}

TEST_F(ModeListTest, AFirstFailingQueryAppendsNothingAndKeepsTheLines) {
    // UseModes() is not called here, so the table is empty and the first query already fails.
    List.Lines = {"kept"};
    ListModes(List);
    EXPECT_EQ(List.Lines, std::vector<String>{"kept"});
    EXPECT_EQ(Service->Reads, 1);
}

TEST_F(ModeListTest, SwitchSetsExactlyTheModeOfTheLineAndStoresIt) {
    UseThreeModes();
    ListModes(List);
    // Lines 2 and 3 read the same; each sets its own mode.
    for (int Index : {3, 2, 0}) {
        // Cleared in each round so that the size check below counts this switch alone.
        Service->Changes.clear();
        SetSelectedMode(List, Index);
        ASSERT_EQ(Service->Changes.size(), 1u);
        EXPECT_EQ(Service->Changes[0].Mode, std::size_t(Index));
        EXPECT_TRUE(Service->Changes[0].Persist);
    }
}

TEST_F(ModeListTest, NoSelectionSetsTheCurrentModeAgain) {
    UseThreeModes();
    // The list is empty here, so the result cannot come from a line.
    SetSelectedMode(List, -1);
    ASSERT_EQ(Service->Changes.size(), 1u);
    EXPECT_EQ(Service->Changes[0].Mode, 4u);
    EXPECT_TRUE(Service->Changes[0].Persist);
}

TEST_F(ModeListTest, ALineOfASecondCopySwitchesToTheModeItShows) {
    UseThreeModes();
    ListModes(List);
    ListModes(List);
    // Five lines per copy put position 6 at mode 6 - 5 = 1. The position itself would be no valid
    // mode, as the table ends at 4, so the number must come from the text.
    SetSelectedMode(List, 6);  // " Mode:1 ..." of the second copy
    ASSERT_EQ(Service->Changes.size(), 1u);
    EXPECT_EQ(Service->Changes[0].Mode, 1u);
}

TEST_F(ModeListTest, ALineOfAnotherFormFallsBackToItsPosition) {
    UseThreeModes();
    // No prefix, a prefix without digits, and a number above the 32-bit maximum of 4294967295:
    // none yields a usable mode number, so positions 0, 1 and 2 are used instead.
    for (const char* Line : {"first", " Mode:", " Mode:99999999999 x"}) List.Lines.push_back(Line);
    for (int Index = 0; Index < 3; ++Index) {
        Service->Changes.clear();
        SetSelectedMode(List, Index);
        ASSERT_EQ(Service->Changes.size(), 1u) << List.Lines[Index];
        EXPECT_EQ(Service->Changes[0].Mode, std::size_t(Index)) << List.Lines[Index];
    }
}

TEST_F(ModeListTest, AFailingQueryChangesNothing) {
    UseThreeModes();
    // The number 7 is well formed but past the end of the table. The fallback to the position is
    // for unreadable numbers only; here it would wrongly set mode 0.
    List.Lines = {" Mode:7          640 x 480 x 32                      60 Hz"};
    SetSelectedMode(List, 0);
    // A single read shows that the failed query is not followed by a second one for another mode.
    EXPECT_EQ(Service->Reads, 1);
    EXPECT_TRUE(Service->Changes.empty());
}

}  // namespace
