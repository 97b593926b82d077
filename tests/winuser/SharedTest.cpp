// What the layer does alike for every backend, against Simulated tables of several devices: which
// device a call is about, mode numbers, current and registry settings, matching a record to a mode,
// argument checks. Through the real entry points, with no display.
#include <gtest/gtest.h>

#include <cstring>

#include "TestSupport.h"
#include "winuser/ModeTable.h"
#include "winuser/Services.h"
#include "winuser/Simulated.h"
#include "winuser/StoreFile.h"
#include "winuser/winuser.h"

using namespace testing_support;

namespace {

// The tests put a simulated service behind the public entry points and compare its answers with a
// text table. use() parses such a table, installs a service made from it and holds on to the
// service it displaced, which TearDown puts back. Changes stay in the installed service, so tests
// with independent cases install a new one for each. In this table the primary is not the first
// device, so choosing by position shows up as an error, and mode 1 of VGA-1 and of HDMI-1 are
// alike in every listed value. Mode numbers count from 0 within a device, in table order.
const char threeDevices[] =
    "device VGA-1 off\n"
    "800 600 16 75\n"
    "1280 720 32 60\n"
    "device HDMI-1 primary\n"
    "1920 1080 32 60\n"
    "1280 720 32 60\n"
    "1280 720 32 50\n"
    "1024 768 32 87 interlaced\n"
    "device DP-2 disconnected\n";

// Keeps only whether the query succeeded; with no device named it asks about the current one.
bool found(DWORD modeNum, LPCSTR device = nullptr) {
    BOOL ok;
    query(modeNum, device, &ok);
    return ok;
}

std::string nameOf(const DEVMODEA& mode) {
    return reinterpret_cast<const char*>(mode.dmDeviceName);
}

std::string fields(const DEVMODEA& m) {
    return std::to_string(m.dmPelsWidth) + "x" + std::to_string(m.dmPelsHeight) + "x" +
           std::to_string(m.dmBitsPerPel) + "@" + std::to_string(m.dmDisplayFrequency) +
           ((m.dmDisplayFlags & DM_INTERLACED) ? "i" : "");
}

class Shared : public ::testing::Test {
protected:
    // Can be called again within a test, and each call starts from the table's own state. An
    // ASSERT failing here leaves the helper before the service is replaced, so the earlier one
    // stays in place.
    void use(const std::string& table) {
        std::vector<winuser::SimulatedDevice> devices;
        std::string error;
        ASSERT_TRUE(winuser::parseModeTable(table, devices, error)) << error;
        auto previous = winuser::replaceDisplayService(winuser::makeSimulatedService(std::move(devices)));
        // Only the first service displaced is kept. A second call gets back the simulated one
        // installed by the first, and that one is destroyed when the call ends.
        if (!previous_) previous_ = std::move(previous);
    }
    void SetUp() override { use(threeDevices); }
    void TearDown() override { winuser::replaceDisplayService(std::move(previous_)); }

    // Gives the device name and its mode as one string, or "none" when the query finds no current
    // mode.
    std::string current(LPCSTR device = nullptr) {
        BOOL ok;
        DEVMODEA mode = query(ENUM_CURRENT_SETTINGS, device, &ok);
        return ok ? nameOf(mode) + " " + fields(mode) : "none";
    }

    TempDir config;
    // Declared after config because its initialiser reads config's path.
    ScopedEnv xdg{"XDG_CONFIG_HOME", config.path().c_str()};
    // Owns the displaced service from the first use() until TearDown hands it back.
    std::unique_ptr<winuser::DisplayService> previous_;
};

TEST_F(Shared, TheCurrentDeviceIsThePrimaryAndNamesPickTheOthers) {
    std::vector<std::string> listing;
    // The walk ends at the first number without a mode; the name is recorded too, so a mode of
    // another device slipping in would show.
    for (DWORD n = 0; found(n); ++n) listing.push_back(nameOf(query(n)) + " " + fields(query(n)));
    EXPECT_EQ(listing, (std::vector<std::string>{"HDMI-1 1920x1080x32@60", "HDMI-1 1280x720x32@60",
                                                 "HDMI-1 1280x720x32@50", "HDMI-1 1024x768x32@87i"}));
    EXPECT_EQ(fields(query(1, "VGA-1")), "1280x720x32@60");
    // VGA-1 has two modes, numbers 0 and 1. The current device does have a mode 2, so a fall back
    // to it would be noticed.
    EXPECT_FALSE(found(2, "VGA-1"));
    EXPECT_FALSE(found(0, "DP-2")) << "a device without modes";
    // Names must match exactly: another letter case or a trailing space finds no device, and the
    // current one does not stand in for it.
    for (LPCSTR unknown : {"NOPE", "hdmi-1", "HDMI-1 ", ""}) EXPECT_FALSE(found(0, unknown)) << unknown;
    EXPECT_EQ(current(), "HDMI-1 1920x1080x32@60");
    EXPECT_EQ(current("VGA-1"), "none") << "a device that is off shows no mode";
    EXPECT_EQ(current("DP-2"), "none");
}

TEST_F(Shared, WithoutAPrimaryTheFirstConnectedDeviceShowingAModeIsCurrent) {
    const struct {
        const char* table;
        const char* current;  // the device of mode 0, or "" for none
    } cases[] = {
        {"device A off\n1 1 1 1\ndevice B disconnected\n2 2 2 2\ndevice C\n3 3 3 3\ndevice D\n4 4 4 4\n",
         "C"},
        {"device A\n1 1 1 1\ndevice B primary off\n2 2 2 2\n", "B"},  // the primary, even when off
        {"device A off\n1 1 1 1\ndevice B disconnected\n2 2 2 2\n", ""},
        {"640 480 32 60\n", "SIMULATED0"},
    };
    // In the first table A is off and B is disconnected, though both list modes. C and D both
    // qualify, and C wins by coming first. The last table has no device line, and its mode belongs
    // to a device named SIMULATED0.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.table);
        use(c.table);
        BOOL ok;
        DEVMODEA mode = query(0, nullptr, &ok);
        EXPECT_EQ(ok ? nameOf(mode) : "", c.current);
    }
}

TEST_F(Shared, ARecordSetsItsExactModeOnItsOwnDeviceAndCurrentSettingsFollow) {
    // Modes 1 of HDMI-1 and VGA-1 look alike; each record sets its own.
    DEVMODEA hdmi = query(1), vga = query(1, "VGA-1");
    // Makes sure the two records really look alike; otherwise the checks that follow would not
    // show that each goes to its own device.
    ASSERT_EQ(fields(hdmi), fields(vga));
    EXPECT_NE(hdmi.dmLayerOutputId, vga.dmLayerOutputId);
    // VGA-1 starts switched off, so this change also turns it on: its current settings go from
    // none to this mode.
    ASSERT_EQ(ChangeDisplaySettingsA(&vga, 0), DISP_CHANGE_SUCCESSFUL);
    EXPECT_EQ(current("VGA-1"), "VGA-1 1280x720x32@60");
    EXPECT_EQ(current(), "HDMI-1 1920x1080x32@60") << "the other device kept its mode";

    ASSERT_EQ(ChangeDisplaySettingsA(&hdmi, 0), DISP_CHANGE_SUCCESSFUL);
    DEVMODEA now = query(ENUM_CURRENT_SETTINGS);
    // Number 1 and number 2 of HDMI-1 have the same size, so the id pins down which mode is
    // showing.
    EXPECT_EQ(now.dmLayerModeId, hdmi.dmLayerModeId);
    EXPECT_EQ(now.dmLayerOutputId, hdmi.dmLayerOutputId);
    EXPECT_TRUE(now.dmFields & DM_POSITION);
    // A current-settings record sets that mode again.
    ASSERT_EQ(ChangeDisplaySettingsA(&now, 0), DISP_CHANGE_SUCCESSFUL);
    EXPECT_EQ(current(), "HDMI-1 1280x720x32@60");
}

TEST_F(Shared, AnEditedRecordIsMatchedByTheFieldsItAsksFor) {
    const struct {
        const char* what;
        const char* device;  // written into dmDeviceName, or null for the record's own
        DWORD fields, width, height, hertz;
        LONG result;
        const char* after;  // the current mode of the device asked for
    } cases[] = {
        {"size and rate", nullptr, DM_PELSWIDTH | DM_PELSHEIGHT | DM_DISPLAYFREQUENCY, 1280, 720, 50,
         DISP_CHANGE_SUCCESSFUL, "HDMI-1 1280x720x32@50"},
        {"size only: the first such mode", nullptr, DM_PELSWIDTH | DM_PELSHEIGHT, 1280, 720, 50,
         DISP_CHANGE_SUCCESSFUL, "HDMI-1 1280x720x32@60"},
        {"rate 0: any rate", nullptr, DM_PELSWIDTH | DM_PELSHEIGHT | DM_DISPLAYFREQUENCY, 1024, 768, 0,
         DISP_CHANGE_SUCCESSFUL, "HDMI-1 1024x768x32@87i"},
        {"another device by name", "VGA-1", DM_PELSWIDTH | DM_PELSHEIGHT, 800, 600, 0, DISP_CHANGE_SUCCESSFUL,
         "VGA-1 800x600x16@75"},
        {"a mode the device lacks", nullptr, DM_PELSWIDTH | DM_PELSHEIGHT, 800, 600, 0, DISP_CHANGE_BADMODE,
         "HDMI-1 1920x1080x32@60"},
        {"an unknown device", "NOPE", DM_PELSWIDTH | DM_PELSHEIGHT, 1920, 1080, 0, DISP_CHANGE_BADMODE,
         "HDMI-1 1920x1080x32@60"},
        {"nothing asked for", nullptr, 0, 1280, 720, 50, DISP_CHANGE_BADMODE, "HDMI-1 1920x1080x32@60"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // A new service for each case puts HDMI-1 back to 1920x1080, which the refused cases
        // expect to find unchanged.
        use(threeDevices);
        DEVMODEA mode = query(3);  // a record of another mode, edited
        if (c.device) {
            // Clears the whole field first, so nothing of the longer HDMI-1 is left behind a
            // shorter name.
            std::memset(mode.dmDeviceName, 0, sizeof mode.dmDeviceName);
            std::strcpy(reinterpret_cast<char*>(mode.dmDeviceName), c.device);
        }
        // dmFields decides which values count. The "size only" case also carries a rate of 50, but
        // without its bit, so the first 1280x720 mode is taken, the one at 60.
        mode.dmFields = c.fields;
        mode.dmPelsWidth = c.width;
        mode.dmPelsHeight = c.height;
        mode.dmDisplayFrequency = c.hertz;
        EXPECT_EQ(ChangeDisplaySettingsA(&mode, 0), c.result);
        // NOPE has no current mode to ask for, so that case looks at the current device instead,
        // which must not have changed.
        EXPECT_EQ(current(c.device && std::strcmp(c.device, "NOPE") ? c.device : nullptr), c.after);
    }
}

TEST_F(Shared, RegistryHoldsTheStoredModeOfEachDevice) {
    EXPECT_FALSE(found(ENUM_REGISTRY_SETTINGS)) << "nothing stored yet";
    DEVMODEA fifty = query(2);
    ASSERT_EQ(ChangeDisplaySettingsA(&fifty, CDS_UPDATEREGISTRY), DISP_CHANGE_SUCCESSFUL);
    DEVMODEA vga = query(0, "VGA-1");
    ASSERT_EQ(ChangeDisplaySettingsA(&vga, 0), DISP_CHANGE_SUCCESSFUL);  // not stored

    DEVMODEA stored = query(ENUM_REGISTRY_SETTINGS);
    EXPECT_EQ(nameOf(stored) + " " + fields(stored), "HDMI-1 1280x720x32@50");
    EXPECT_EQ(stored.dmLayerModeId, fifty.dmLayerModeId);
    // VGA-1 was switched without CDS_UPDATEREGISTRY, so it shows a mode but has none stored.
    EXPECT_FALSE(found(ENUM_REGISTRY_SETTINGS, "VGA-1"));
    DEVMODEA first = query(0);
    // Moves away from the stored mode first, so that setting the stored record below has something
    // to change.
    ASSERT_EQ(ChangeDisplaySettingsA(&first, 0), DISP_CHANGE_SUCCESSFUL);
    ASSERT_EQ(ChangeDisplaySettingsA(&stored, 0), DISP_CHANGE_SUCCESSFUL);
    EXPECT_EQ(current(), "HDMI-1 1280x720x32@50");

    // A stored mode the device no longer has is told, but no change sets it, nor a look-alike.
    std::string error;
    // Writes the store directly, since a change through the layer could not store this: VGA-1
    // lists only 800x600 and 1280x720.
    ASSERT_TRUE(winuser::storeSetting({"VGA-1", 640, 480, 32, 60, 0, 0, 0, 0, 0, "", ""}, error)) << error;
    DEVMODEA gone = query(ENUM_REGISTRY_SETTINGS, "VGA-1");
    EXPECT_EQ(fields(gone), "640x480x32@60");
    EXPECT_EQ(ChangeDisplaySettingsA(&gone, 0), DISP_CHANGE_BADMODE);
    // This is the mode set on VGA-1 earlier in the test; the refused change left it alone.
    EXPECT_EQ(current("VGA-1"), "VGA-1 800x600x16@75");
}

TEST_F(Shared, ArgumentChecks) {
    DEVMODEA mode = query(0);
    EXPECT_EQ(ChangeDisplaySettingsA(&mode, 2), DISP_CHANGE_BADFLAGS);
    // A known flag does not excuse an unknown one beside it: the whole call is refused.
    EXPECT_EQ(ChangeDisplaySettingsA(&mode, CDS_UPDATEREGISTRY | 0x80000000u), DISP_CHANGE_BADFLAGS);
    EXPECT_EQ(ChangeDisplaySettingsA(nullptr, 0), DISP_CHANGE_BADPARAM);
    EXPECT_FALSE(EnumDisplaySettingsA(nullptr, 0, nullptr));
    mode.dmSize = offsetof(DEVMODEA, dmDisplayFrequency);  // short of the public part
    EXPECT_FALSE(EnumDisplaySettingsA(nullptr, 0, &mode));
    // The same short dmSize is refused by both calls, so a record is checked when it is filled and
    // when it is used.
    EXPECT_EQ(ChangeDisplaySettingsA(&mode, 0), DISP_CHANGE_BADPARAM);
    mode.dmSize = offsetof(DEVMODEA, dmLayerModeId);  // the public part is enough
    // dmSize ends the record just before the layer's own ids, so a caller that knows only the
    // public fields can still list a mode and, on the next line, set it.
    EXPECT_TRUE(EnumDisplaySettingsA(nullptr, 1, &mode));
    EXPECT_EQ(ChangeDisplaySettingsA(&mode, 0), DISP_CHANGE_SUCCESSFUL);
    EXPECT_EQ(current(), "HDMI-1 1280x720x32@60");
    EXPECT_FALSE(std::filesystem::exists(config / "screenmodes")) << "flags 0 store nothing";
}

}  // namespace
