// The mode listing and switch against a scripted display-settings service: every call the code makes
// reaches the service through the real EnumDisplaySettingsA/ChangeDisplaySettingsA entry points.
#include "display/ModeList.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <optional>

#include "tests/support/VectorStrings.h"
#include "winuser/backend.h"

namespace {

DEVMODEA MakeMode(DWORD Width, DWORD Height, DWORD Bits, DWORD Hz, DWORD Tag) {
    DEVMODEA Mode;
    std::memset(&Mode, 0, sizeof Mode);
    Mode.dmPelsWidth = Width;
    Mode.dmPelsHeight = Height;
    Mode.dmBitsPerPel = Bits;
    Mode.dmDisplayFrequency = Hz;
    Mode.dmFields = DM_PELSWIDTH | DM_PELSHEIGHT | DM_BITSPERPEL | DM_DISPLAYFREQUENCY;
    Mode.dmLayerModeId = Tag;
    return Mode;
}

struct Query {
    DWORD ModeNum;
    WORD Size;
    WORD DriverExtra;
    bool NullDevice;
};

struct Change {
    DEVMODEA Mode;
    DWORD Flags;
};

// A service with a fixed table of modes and a current one. It records every call. With
// SpoilAfterQuery, each successful query leaves other values in dmSize and dmDriverExtra, so that a
// caller that does not prepare the record again before the next query is caught.
class ScriptedService : public winuser::Backend {
public:
    std::vector<DEVMODEA> Modes;
    DEVMODEA Current = MakeMode(1024, 768, 32, 60, 999);
    std::vector<Query> Queries;
    std::vector<Change> Changes;
    std::vector<DEVMODEA> Filled;  // the record as each successful query left it
    bool SpoilAfterQuery = false;

    BOOL enumDisplaySettings(LPCSTR DeviceName, DWORD ModeNum, DEVMODEA* Mode) override {
        Queries.push_back({ModeNum, Mode->dmSize, Mode->dmDriverExtra, DeviceName == nullptr});
        const DEVMODEA* Source = nullptr;
        if (ModeNum == ENUM_CURRENT_SETTINGS)
            Source = &Current;
        else if (ModeNum < Modes.size())
            Source = &Modes[ModeNum];
        if (!Source) return FALSE;
        const WORD Size = Mode->dmSize;
        *Mode = *Source;
        Mode->dmSize = Size;
        if (SpoilAfterQuery) {
            Mode->dmSize = 1;
            Mode->dmDriverExtra = 77;
        }
        Filled.push_back(*Mode);
        return TRUE;
    }
    LONG changeDisplaySettings(DEVMODEA* Mode, DWORD Flags) override {
        Changes.push_back({*Mode, Flags});
        return DISP_CHANGE_SUCCESSFUL;
    }
};

class ModeListTest : public ::testing::Test {
protected:
    void SetUp() override {
        auto Owned = std::make_unique<ScriptedService>();
        Service = Owned.get();
        Previous = winuser::replaceBackend(std::move(Owned));
    }
    void TearDown() override { winuser::replaceBackend(std::move(Previous)); }

    void UseModes(std::vector<DEVMODEA> Modes) { Service->Modes = std::move(Modes); }

    ScriptedService* Service = nullptr;
    std::unique_ptr<winuser::Backend> Previous;
    TVectorStrings List;
};

std::vector<DEVMODEA> ThreeModes() {
    return {MakeMode(640, 480, 32, 60, 100), MakeMode(800, 600, 16, 75, 101),
            MakeMode(1280, 720, 32, 60, 102)};
}

TEST(ModeLine, IsTheElevenPiecesInOrder) {
    struct Case {
        DWORD ModeNum, Width, Height, Bits, Hz;
        const char* Expected;
    };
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
        const DEVMODEA Mode = MakeMode(C.Width, C.Height, C.Bits, C.Hz, 0);
        EXPECT_EQ(ModeLine(C.ModeNum, Mode), C.Expected);
    }
}

TEST_F(ModeListTest, ListsEveryModeInOrderAndAsksForNothingAfterTheFirstFailure) {
    UseModes(ThreeModes());
    Service->SpoilAfterQuery = true;
    ListModes(List);

    EXPECT_EQ(List.Lines, (std::vector<String>{
                              " Mode:0          640 x 480 x 32                      60 Hz",
                              " Mode:1          800 x 600 x 16                      75 Hz",
                              " Mode:2          1280 x 720 x 32                      60 Hz",
                          }));
    ASSERT_EQ(Service->Queries.size(), 4u);
    for (DWORD i = 0; i < 4; ++i) {
        const Query& Q = Service->Queries[i];
        EXPECT_EQ(Q.ModeNum, i);
        EXPECT_TRUE(Q.NullDevice);
        // Prepared before every query, although the service left other values after the last one.
        EXPECT_EQ(Q.Size, sizeof(DEVMODEA));
        EXPECT_EQ(Q.DriverExtra, 0);
    }
    EXPECT_TRUE(Service->Changes.empty());
}

TEST_F(ModeListTest, ASecondPressAppendsASecondCopy) {
    UseModes(ThreeModes());
    ListModes(List);
    ListModes(List);
    ASSERT_EQ(List.Lines.size(), 6u);
    for (std::size_t i = 0; i < 3; ++i) EXPECT_EQ(List.Lines[i + 3], List.Lines[i]);
}

TEST_F(ModeListTest, AFirstFailingQueryAppendsNothingAndKeepsTheLines) {
    List.Lines = {"kept"};
    ListModes(List);
    EXPECT_EQ(List.Lines, std::vector<String>{"kept"});
    ASSERT_EQ(Service->Queries.size(), 1u);
    EXPECT_EQ(Service->Queries[0].ModeNum, 0u);
}

TEST_F(ModeListTest, SwitchHandsTheRecordUnchangedToTheChangeWithUpdateRegistry) {
    UseModes(ThreeModes());
    ListModes(List);
    Service->Queries.clear();
    Service->Filled.clear();

    SetSelectedMode(List, 2);

    ASSERT_EQ(Service->Queries.size(), 1u);
    EXPECT_EQ(Service->Queries[0].ModeNum, 2u);
    EXPECT_EQ(Service->Queries[0].Size, sizeof(DEVMODEA));
    EXPECT_EQ(Service->Queries[0].DriverExtra, 0);
    ASSERT_EQ(Service->Changes.size(), 1u);
    EXPECT_EQ(Service->Changes[0].Flags, CDS_UPDATEREGISTRY);
    EXPECT_EQ(std::memcmp(&Service->Changes[0].Mode, &Service->Filled[0], sizeof(DEVMODEA)), 0)
        << "the record reached the change altered";
    EXPECT_EQ(Service->Changes[0].Mode.dmLayerModeId, 102u);
}

TEST_F(ModeListTest, NoSelectionSetsTheCurrentModeAgain) {
    UseModes(ThreeModes());
    SetSelectedMode(List, -1);
    ASSERT_EQ(Service->Queries.size(), 1u);
    EXPECT_EQ(Service->Queries[0].ModeNum, ENUM_CURRENT_SETTINGS);
    ASSERT_EQ(Service->Changes.size(), 1u);
    EXPECT_EQ(Service->Changes[0].Mode.dmLayerModeId, 999u);
    EXPECT_EQ(Service->Changes[0].Flags, CDS_UPDATEREGISTRY);
}

TEST_F(ModeListTest, ALineOfASecondCopySwitchesToTheModeItShows) {
    UseModes(ThreeModes());
    ListModes(List);
    ListModes(List);
    Service->Queries.clear();

    SetSelectedMode(List, 4);  // " Mode:1 ..." of the second copy

    ASSERT_EQ(Service->Queries.size(), 1u);
    EXPECT_EQ(Service->Queries[0].ModeNum, 1u);
    ASSERT_EQ(Service->Changes.size(), 1u);
    EXPECT_EQ(Service->Changes[0].Mode.dmLayerModeId, 101u);
}

TEST_F(ModeListTest, ALineOfAnotherFormFallsBackToItsPosition) {
    UseModes(ThreeModes());
    for (const char* Line : {"first", " Mode:", " Mode:99999999999 x"}) List.Lines.push_back(Line);
    for (int Index = 0; Index < 3; ++Index) {
        Service->Queries.clear();
        SetSelectedMode(List, Index);
        ASSERT_EQ(Service->Queries.size(), 1u);
        EXPECT_EQ(Service->Queries[0].ModeNum, static_cast<DWORD>(Index)) << List.Lines[Index];
    }
}

TEST_F(ModeListTest, AFailingQueryChangesNothing) {
    UseModes(ThreeModes());
    List.Lines = {" Mode:7          640 x 480 x 32                      60 Hz"};
    SetSelectedMode(List, 0);
    ASSERT_EQ(Service->Queries.size(), 1u);
    EXPECT_EQ(Service->Queries[0].ModeNum, 7u);
    EXPECT_TRUE(Service->Changes.empty());
}

}  // namespace
