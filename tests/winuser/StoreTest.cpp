// The settings store under faults: where it lives, damaged and hostile files, read-only and full
// file systems, and two programs storing at once. The switch goes through the Simulated backend, so
// each case also shows that the mode is still set when the store cannot be updated.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>

#include "TestSupport.h"
#include "winuser/Services.h"
#include "winuser/Simulated.h"
#include "winuser/StoreFile.h"
#include "winuser/winuser.h"

using namespace testing_support;
namespace fs = std::filesystem;

namespace {

// Runs the display-settings calls against a simulated device while the settings file on disk is
// real, then breaks the folder or the file and looks at both sides. Each test gets a scratch HOME
// and no XDG_CONFIG_HOME, so a store lands in .config/screenmodes under that folder unless the
// test points elsewhere. The cases go through store() and the query helpers, and read the files
// directly to see what was left behind. Mode numbers 0, 1 and 2 stand for widths 640, 800 and 1024
// throughout.
class Store : public ::testing::Test {
protected:
    void SetUp() override {
        winuser::SimulatedDevice device;
        device.modes = {{640, 480, 32, 60}, {800, 600, 32, 75}, {1024, 768, 32, 85}};
        // The replaced service is kept so that TearDown can hand it back; otherwise the simulated
        // device would stay in place for later tests.
        previous = winuser::replaceDisplayService(winuser::makeSimulatedService({device}));
    }
    void TearDown() override { winuser::replaceDisplayService(std::move(previous)); }

    // Hides the helper of the same name from testing_support, which fails the test on a failed
    // query when found is null; here a failure without found goes unreported.
    static DEVMODEA query(DWORD modeNum, BOOL* found = nullptr) {
        DEVMODEA mode;
        std::memset(&mode, 0, sizeof mode);
        mode.dmSize = sizeof mode;
        BOOL ok = EnumDisplaySettingsA(nullptr, modeNum, &mode);
        if (found) *found = ok;
        return mode;
    }
    static LONG store(DWORD modeNum) {
        DEVMODEA mode = query(modeNum);
        return ChangeDisplaySettingsA(&mode, CDS_UPDATEREGISTRY);
    }
    static DWORD currentWidth() { return query(ENUM_CURRENT_SETTINGS).dmPelsWidth; }
    static bool registryHolds(DWORD width) {
        BOOL found;
        DEVMODEA mode = query(ENUM_REGISTRY_SETTINGS, &found);
        // A failed query leaves the record's width at zero or unspecified, so found is tested
        // first.
        return found && mode.dmPelsWidth == width;
    }
    // Names in the store's folder other than the store and its lock: left-over temporary files.
    static std::vector<std::string> strayFiles(const std::string& dir) {
        std::vector<std::string> names;
        std::error_code ec;
        // With ec, a folder that cannot be opened gives an empty list instead of an exception.
        for (const auto& entry : fs::directory_iterator(dir, ec)) {
            std::string name = entry.path().filename();
            if (name != "settings" && name != ".lock") names.push_back(name);
        }
        return names;
    }

    // Must stay declared before homeEnv, which takes its path. Destruction runs backwards, so HOME
    // is restored before the folder is removed.
    TempDir home;
    ScopedEnv homeEnv{"HOME", home.path().c_str()};
    ScopedEnv xdg{"XDG_CONFIG_HOME", nullptr};
    std::unique_ptr<winuser::DisplayService> previous;
};

TEST_F(Store, ConfigHomeMustBeAbsoluteAndFilesAreOwnerOnly) {
    const struct {
        const char* xdg;
        std::string folder;
    } cases[] = {
        {nullptr, home / ".config/screenmodes"},
        {"", home / ".config/screenmodes"},
        {"relative/config", home / ".config/screenmodes"},
        {"/", "//screenmodes"},  // absolute, however odd; only checked for the name
    };
    for (const auto& c : cases) {
        // Lasts for one pass, so each case starts from the fixture's unset variable.
        ScopedEnv env{"XDG_CONFIG_HOME", c.xdg};
        EXPECT_EQ(winuser::storeDirectory(), c.folder) << (c.xdg ? c.xdg : "(unset)");
    }
    TempDir elsewhere;
    // Neither deep nor config exists yet, so storing has to create the whole chain.
    ScopedEnv env{"XDG_CONFIG_HOME", (elsewhere / "deep/config").c_str()};
    ::umask(022);
    ASSERT_EQ(store(1), DISP_CHANGE_SUCCESSFUL);
    EXPECT_TRUE(registryHolds(800));
    struct stat st;
    ASSERT_EQ(::stat((elsewhere / "deep/config/screenmodes/settings").c_str(), &st), 0);
    // Under the umask of 022 set above, a file created with the common 0666 would show 0644; 0600
    // has to be asked for.
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    ASSERT_EQ(::stat((elsewhere / "deep/config/screenmodes").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    EXPECT_TRUE(strayFiles(elsewhere / "deep/config/screenmodes").empty());
    // The absolute XDG_CONFIG_HOME replaces the folder under HOME; nothing is written to both.
    EXPECT_FALSE(fs::exists(home / ".config/screenmodes/settings"));
}

TEST_F(Store, SettingsOfOtherOutputsAreKept) {
    winuser::StoredSetting other{"DUMMY3", 1, 2, 3, 4, 0, 5, 6, 7, 8, "m", ""};
    std::string error;
    ASSERT_TRUE(winuser::storeSetting(other, error)) << error;
    ASSERT_EQ(store(2), DISP_CHANGE_SUCCESSFUL);
    ASSERT_EQ(store(0), DISP_CHANGE_SUCCESSFUL);
    std::vector<winuser::StoredSetting> settings;
    ASSERT_EQ(winuser::loadStore(settings, error), winuser::StoreState::Ok);
    // Three stores leave two entries: the second store for the simulated device replaces its first
    // (1024, then 640), and DUMMY3 keeps its place in front.
    ASSERT_EQ(settings.size(), 2u);
    EXPECT_EQ(settings[0], other);
    EXPECT_EQ(settings[1].width, 640u);
}

TEST_F(Store, DamagedOrHostileStoreIsNeitherUsedNorOverwritten) {
    const std::string dir = home / ".config/screenmodes";
    const std::string file = dir + "/settings";
    // Holds 640x480 for the simulated device, so a damaged or linked file that was believed after
    // all would make registryHolds(640) true.
    const std::string valid = winuser::formatStore({{"SIMULATED0", 640, 480, 32, 60, 0, 0, 0, 0, 0, "", ""}});
    const struct {
        const char* what;
        std::function<void(const std::string& outside)> make;
    } cases[] = {
        {"cut short", [&](auto&) { writeFile(file, valid.substr(0, valid.size() / 2)); }},
        {"garbage",
         [&](auto&) {
             // The length is given because of the embedded NUL: 4 + 3 + 7 = 14 bytes. The literal
             // is split since E is a hex digit and would be read as part of \x7f.
             writeFile(file, std::string("\x7f"
                                         "ELF\0\x01\x02 binary",
                                         14));
         }},
        {"very large", [&](auto&) { writeFile(file, valid + std::string(3 << 20, '#')); }},
        {"a link to another file",
         [&](auto& outside) {
             writeFile(outside + "/target", valid);
             fs::create_symlink(outside + "/target", file);
         }},
        {"a folder that is a link",
         [&](auto& outside) {
             // Works because the folder was just created and is empty; the link then takes its
             // name.
             fs::remove(dir);
             fs::create_symlink(outside, dir);
         }},
        {"a folder in place of the file", [&](auto&) { fs::create_directory(file); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir outside;
        // Removes a link itself and not what it points to, so every case starts with a plain,
        // empty folder.
        fs::remove_all(home / ".config");
        fs::create_directories(dir);
        c.make(outside.path());
        const std::string before = readFile(file);
        // Empty unless the case made a target, since a missing file reads as an empty string; the
        // stray-file check below relies on that.
        const std::string outsideBefore = readFile(outside / "target");
        const bool wasLink = fs::is_symlink(file);

        EXPECT_FALSE(registryHolds(640));
        EXPECT_EQ(store(1), DISP_CHANGE_NOTUPDATED);
        EXPECT_EQ(currentWidth(), 800u) << "the mode is set all the same";
        EXPECT_EQ(readFile(file), before);
        EXPECT_EQ(fs::is_symlink(file), wasLink);
        EXPECT_EQ(readFile(outside / "target"), outsideBefore);
        EXPECT_EQ(strayFiles(outside.path()),
                  outsideBefore.empty() ? std::vector<std::string>{} : std::vector<std::string>{"target"});
        // When the folder is a link, this listing would show the outside folder, which is already
        // checked above.
        if (!fs::is_symlink(dir)) {
            EXPECT_TRUE(strayFiles(dir).empty());
        }
    }
}

TEST_F(Store, ReadOnlyOrFullFileSystemKeepsTheOldStore) {
    for (const char* fault : {"read-only", "full"}) {
        SCOPED_TRACE(fault);
        TempDir config;
        ScopedEnv env{"XDG_CONFIG_HOME", config.path().c_str()};
        const bool mounted = config.mountTmpfs("64k");
        // Read-only comes first in the list, so that case has already run when an ordinary user's
        // run is skipped here.
        if (!mounted && std::string(fault) == "full")
            GTEST_SKIP() << "a full file system needs a tmpfs mount (root)";
        ASSERT_EQ(store(0), DISP_CHANGE_SUCCESSFUL);
        const std::string before = readFile(config / "screenmodes/settings");

        if (std::string(fault) == "read-only") {
            // Permission bits do not stop root, so a mounted folder is remounted read-only; chmod
            // serves for an ordinary user.
            if (mounted)
                ASSERT_TRUE(config.remountReadOnly());
            else
                ASSERT_EQ(::chmod((config / "screenmodes").c_str(), 0500), 0);
        } else {
            std::ofstream filler(config / "filler", std::ios::binary);
            const std::string block(4096, 'x');
            // Flushing after each block makes a full disk show at once as a failed stream; 64k
            // takes at most 16 blocks of 4096.
            while (filler.write(block.data(), block.size()) && filler.flush()) {
            }
        }
        EXPECT_EQ(store(2), DISP_CHANGE_NOTUPDATED);
        // The mode was 640 wide after store(0), so 1024 proves that the failed store did not hold
        // back the switch.
        EXPECT_EQ(currentWidth(), 1024u);
        EXPECT_EQ(readFile(config / "screenmodes/settings"), before);
        EXPECT_TRUE(registryHolds(640));
        EXPECT_TRUE(strayFiles(config / "screenmodes").empty());
    }
}

TEST_F(Store, TwoProgramsStoringAtOnceLeaveOneWholeSetting) {
    // The two differ in size, rate and name, so a file mixed from both would equal neither.
    const winuser::StoredSetting a{"SIMULATED0", 640, 480, 32, 60, 0, 0, 0, 0, 0, "a", ""};
    const winuser::StoredSetting b{"SIMULATED0", 1024, 768, 32, 85, 0, 0, 0, 0, 0, "b", ""};
    std::vector<pid_t> children;
    for (const auto* setting : {&a, &b}) {
        pid_t pid = ::fork();
        ASSERT_GE(pid, 0);
        // The child leaves through _exit on both paths, so it never runs the fixture's
        // destructors, which would delete the folder the others are using.
        if (pid == 0) {
            std::string error;
            for (int i = 0; i < 1000; ++i)
                if (!winuser::storeSetting(*setting, error)) ::_exit(1);
            ::_exit(0);
        }
        children.push_back(pid);
    }
    // Meanwhile every read must find a whole store holding one of the two.
    int reads = 0, bad = 0;
    for (bool running = true; running;) {
        running = false;
        // waitpid gives 0 while a child still runs. The |= polls every child on each pass, and the
        // body still reads once more after the last one has ended.
        for (pid_t pid : children) running |= ::waitpid(pid, nullptr, WNOHANG) == 0;
        std::vector<winuser::StoredSetting> settings;
        std::string error;
        auto state = winuser::loadStore(settings, error);
        // Before the first store finishes there is no file yet, which is not a damaged read.
        if (state == winuser::StoreState::Missing) continue;
        ++reads;
        if (state != winuser::StoreState::Ok || settings.size() != 1 ||
            (settings[0] != a && settings[0] != b))
            ++bad;
    }
    EXPECT_EQ(bad, 0) << "of " << reads << " reads";
    for (pid_t pid : children) {
        int status = 0;
        ::waitpid(pid, &status, 0);
    }
    winuser::StoredSetting last;
    ASSERT_TRUE(winuser::findStoredSetting("SIMULATED0", last));
    // Which program stores last is left open; either setting is right as long as it is whole.
    EXPECT_TRUE(last == a || last == b);
    EXPECT_TRUE(strayFiles(home / ".config/screenmodes").empty());
}

}  // namespace
