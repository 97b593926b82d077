// The mode-table and store parsers: tables of inputs, and the store's format/parse round trip.
#include <gtest/gtest.h>

#include "winuser/ModeTable.h"
#include "winuser/Store.h"

using winuser::SimulatedDevice;
using winuser::SimulatedMode;
using winuser::StoredSetting;

namespace {

// Feeds text held in memory to winuser::parseModeTable and winuser::parseStore and compares the
// results or a part of the message. An empty devices list marks a mode table that must be refused;
// that works because a table without modes is itself an error, and the one loop derives the
// expected return value from it. The store tests turn settings into text with formatStore and read
// them back, then go on to shortened and damaged text.
struct TableCase {
    const char* what;
    std::string text;
    std::vector<SimulatedDevice> devices;  // empty: the text must be refused
    const char* error = "";                // a part of the message when refused
};

// The parameters take on before connected, while the aggregate is filled with connected first. So
// device("VGA-1", modes, true, false) is a primary device that is connected but off.
SimulatedDevice device(std::string name, std::vector<SimulatedMode> modes, bool primary = false,
                       bool on = true, bool connected = true) {
    return {std::move(name), primary, connected, on, std::move(modes)};
}

TEST(ModeTable, Cases) {
    // Modes ahead of the first device line belong to SIMULATED0, which appears only when there are
    // such modes: the 31-byte name case starts with a device line and yields that device alone. A
    // device without modes is kept as long as another has some. The text with the NUL byte is
    // built with its length, 27, since a plain literal would end at the NUL.
    const TableCase cases[] = {
        {"one mode", "800 600 16 75\n", {device("SIMULATED0", {{800, 600, 16, 75, false}})}},
        {"comments, blanks, CRLF, no final newline",
         "# size bits hz\n\n  \t\r\n640 480 32 60\r\n1024 768 32 87 interlaced",
         {device("SIMULATED0", {{640, 480, 32, 60, false}, {1024, 768, 32, 87, true}})}},
        {"ten digits and zero",
         "4294967295 4294967295 4294967295 0\n",
         {device("SIMULATED0", {{4294967295u, 4294967295u, 4294967295u, 0}})}},
        {"devices with their flags, in any order, and one without modes",
         "640 480 32 60\ndevice HDMI-1 primary\n1920 1080 32 60\n1280 720 32 50\r\n"
         "device DP-2 disconnected\ndevice VGA-1 off primary\n800 600 16 75\n",
         {device("SIMULATED0", {{640, 480, 32, 60}}),
          device("HDMI-1", {{1920, 1080, 32, 60}, {1280, 720, 32, 50}}, true),
          device("DP-2", {}, false, false, false), device("VGA-1", {{800, 600, 16, 75}}, true, false)}},
        {"a name of 31 bytes",
         "device " + std::string(31, 'n') + "\n1 1 1 1\n",
         {device(std::string(31, 'n'), {{1, 1, 1, 1}})}},
        {"empty", "", {}, "no modes"},
        {"only comments", "# nothing\n\n", {}, "no modes"},
        {"devices without modes", "device A\ndevice B\n", {}, "no modes"},
        {"too large a number", "800 600 16 4294967296\n", {}, "line 1: refresh rate"},
        {"a sign", "800 -600 16 60\n", {}, "line 1: height"},
        {"a decimal rate", "640 480 32 59.94\n", {}, "refresh rate"},
        {"too few fields", "640 480 32 60\n640 480\n", {}, "line 2: expected"},
        {"a word after the rate", "640 480 32 60 fast\n", {}, "line 1: unexpected \"fast\""},
        {"a word after interlaced", "640 480 32 60 interlaced twice\n", {}, "unexpected \"twice\""},
        {"a NUL byte", std::string("640 480 32 60\n640 4\0 32 60\n", 27), {}, "line 2: contains a NUL"},
        {"a device without a name", "device\n1 1 1 1\n", {}, "line 1: expected device <name>"},
        {"an unknown device flag",
         "device A primary fast\n1 1 1 1\n",
         {},
         "line 1: unexpected \"fast\" after"},
        {"a name of 32 bytes", "device " + std::string(32, 'n') + "\n1 1 1 1\n", {}, "longer than 31 bytes"},
        {"two devices of one name",
         "device A\n1 1 1 1\ndevice A\n",
         {},
         "line 3: a second device named \"A\""},
        {"the default device named after its modes",
         "1 1 1 1\ndevice SIMULATED0\n",
         {},
         "line 2: a second device"},
    };
    for (const TableCase& c : cases) {
        SCOPED_TRACE(c.what);
        // A refusal has to clear this stale device and a success has to replace it, not add to it;
        // the comparison with c.devices catches both.
        std::vector<SimulatedDevice> devices{device("stale", {{1, 1, 1, 1}})};
        std::string error;
        const bool ok = winuser::parseModeTable(c.text, devices, error);
        EXPECT_EQ(ok, !c.devices.empty());
        EXPECT_EQ(devices, c.devices);
        if (!ok) {
            EXPECT_NE(error.find(c.error), std::string::npos) << error;
        }
    }
}

std::vector<StoredSetting> sampleSettings() {
    StoredSetting plain{
        "DUMMY0", 1280, 720, 32, 60, 0, 74176000, 1650, 750, 5, "1280x720_59.94", "xfce 1280x720 59.940"};
    // The name holds what a line of fields separated by spaces cannot carry as it is: a space, a
    // percent sign, an equals sign, a newline and NULs. The length of 12 takes in the literal's
    // terminator, so one NUL is inside the name and another ends it. The two empty strings at the
    // end have to come back empty too.
    StoredSetting odd{std::string("a b%c=d\n\0\xD0\x96", 12), 4294967295u, 0, 0, 1, 2, 0, 0, 0, 0, "", ""};
    return {plain, odd};
}

TEST(Store, FormatThenParseGivesBackEverySetting) {
    // No settings at all is a valid store as well, and must read back as such rather than as
    // damage.
    for (const auto& settings : {std::vector<StoredSetting>{}, sampleSettings()}) {
        std::vector<StoredSetting> back;
        std::string error;
        ASSERT_TRUE(winuser::parseStore(winuser::formatStore(settings), back, error)) << error;
        EXPECT_EQ(back, settings);
    }
}

TEST(Store, EveryCutShortCopyIsRefused) {
    // A store cut anywhere (a write that did not finish, a full disk) must not read as a smaller store.
    const std::string text = winuser::formatStore(sampleSettings());
    // Lengths run from 0 to size - 2, so the longest copy tried lacks the last two bytes.
    for (std::size_t length = 0; length + 1 < text.size(); ++length) {
        std::vector<StoredSetting> settings;
        std::string error;
        EXPECT_FALSE(winuser::parseStore(text.substr(0, length), settings, error)) << length;
        // A refused store leaves nothing behind, not even the settings read before the cut.
        EXPECT_TRUE(settings.empty());
    }
}

TEST(Store, DamagedTextIsRefusedWithItsLine) {
    // A good store is a version line, then output lines, then "end". An output line has a name,
    // nine numbers, a second name and perhaps a third, and each name starts with "=". The cases
    // break one of these at a time: eight numbers, a letter for the ninth, a name without "=", a
    // percent sign with one digit after it, or no "end".
    const struct {
        std::string text;
        const char* error;
    } cases[] = {
        {"garbage\x01\xff\n", "line 1: not a screenmodes settings store"},
        {"screenmodes-store 2\nend\n", "line 1: unknown store version"},
        {"screenmodes-store 1\noutput =A 1 2 3 4 5 6 7 8 9 =m\nend\nmore\n", "line 4: text after"},
        {"screenmodes-store 1\noutput =A 1 2 3 4 5 6 7 8 =m\nend\n", "line 2: expected"},
        {"screenmodes-store 1\noutput =A 1 2 3 4 5 6 7 8 x =m\nend\n", "line 2: a field"},
        {"screenmodes-store 1\noutput =A%4 1 2 3 4 5 6 7 8 9 =m\nend\n", "line 2: badly written name"},
        {"screenmodes-store 1\noutput A 1 2 3 4 5 6 7 8 9 =m\nend\n", "line 2: badly written name"},
        // A desktop's mark is written only when there is one.
        {"screenmodes-store 1\noutput =A 1 2 3 4 5 6 7 8 9 =m =\nend\n", "line 2: badly written name"},
        {"screenmodes-store 1\noutput =A 1 2 3 4 5 6 7 8 9 =m =x =y\nend\n", "line 2: expected"},
        {"screenmodes-store 1\n", "line 2: the store ends"},
    };
    for (const auto& c : cases) {
        std::vector<StoredSetting> settings;
        std::string error;
        EXPECT_FALSE(winuser::parseStore(c.text, settings, error)) << c.text;
        EXPECT_NE(error.find(c.error), std::string::npos) << error;
    }
}

}  // namespace
