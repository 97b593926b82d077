// A stored RandR change on desktops with a display store of their own, against their real settings
// daemons on the test X server (scripts/with-desktop-x11): Xfce's xfsettingsd and xfconf, MATE's
// settings daemon and its monitors.xml, Plasma's kded with kscreen. The next login is emulated as the
// daemon's restart, with our restore command started before or after it.
#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <signal.h>
#include <xcb/randr.h>
#include <spawn.h>
#include <sys/wait.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "../winuser/TestSupport.h"
#include "DesktopFiles.h"
#include "winuser/StoreFile.h"

extern char** environ;

using testing_support::readFile;
using testing_support::run;
using testing_support::xrandr;
using namespace desktop_files;

namespace {

std::string desktop() {
    return std::getenv("XDG_CURRENT_DESKTOP");
}
bool onXfce() {
    return desktop() == "XFCE";
}
bool onLxde() {
    return desktop() == "LXDE";
}
bool onLxqt() {
    return desktop() == "LXQt";
}
std::filesystem::path configHome() {
    return std::getenv("XDG_CONFIG_HOME");
}
std::filesystem::path monitorsXml() {
    return configHome() / "monitors.xml";
}
std::filesystem::path lxrandrEntry() {
    return configHome() / "autostart" / "lxrandr-autostart.desktop";
}
std::filesystem::path lxqtFile() {
    return configHome() / "lxqt" / "lxqt-config-monitor.conf";
}
std::filesystem::path ourStore() {
    return configHome() / "screenmodes" / "settings";
}

template <typename Test>
bool waitFor(Test test, int seconds = 30) {
    for (int i = 0; i < seconds * 20; ++i) {
        if (test()) return true;
        ::usleep(50'000);
    }
    return test();
}

std::string currentMode() {
    auto mode = xrandr().current();
    return mode ? mode->name : "";
}

// Sets DUMMY0 to the mode of that RandR name, stored, through the display-settings calls as the program
// makes them (mode numbers follow the output's own order).
LONG setStored(const std::string& name) {
    const auto modes = xrandr().modes;
    DWORD k = 0;
    while (k < modes.size() && modes[k].name != name) ++k;
    EXPECT_LT(k, modes.size()) << name;
    DEVMODEA mode = testing_support::query(k);
    return ChangeDisplaySettingsA(&mode, CDS_UPDATEREGISTRY);
}

// The bed's helper: "stop" or "start" the desktop's daemon.
void daemon(const char* what) {
    int rc = 0;
    const std::string out = run(std::string(std::getenv("SCREENMODES_TEST_DAEMON")) + " " + what, &rc);
    ASSERT_EQ(rc, 0) << out;
}

pid_t startRestore() {
    pid_t pid = 0;
    char* argv[] = {const_cast<char*>(SCREENMODES_RESTORE), nullptr};
    EXPECT_EQ(::posix_spawn(&pid, SCREENMODES_RESTORE, nullptr, nullptr, argv, environ), 0);
    return pid;
}
int waitRestore(pid_t pid) {
    int status = 0;
    ::waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// The next login: the server starts in its own mode, then the desktop's daemon and our restore in
// either order, the restore's end awaited.
void nextLogin(bool daemonFirst) {
    daemon("stop");
    run("xrandr --output DUMMY0 --mode 1024x768");
    ASSERT_TRUE(waitFor([] { return currentMode() == "1024x768"; }));
    if (daemonFirst) {
        daemon("start");
        EXPECT_EQ(waitRestore(startRestore()), 0);
    } else {
        const pid_t restore = startRestore();
        daemon("start");
        EXPECT_EQ(waitRestore(restore), 0);
    }
}

std::string xfconf(const std::string& property) {
    std::string v = run("xfconf-query -c displays -p " + property + " 2>&1");
    return v.substr(0, v.find_last_not_of('\n') + 1);
}

void writeFile(const std::filesystem::path& path, const std::string& text) {
    std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
}

// What Xfce's display settings name DUMMY0's monitor by (its EDID key, from 4.20.3 the key the daemon
// finds the entry by): the SHA-1 of the EDID's first block, or, with none, of
// "mm_width-mm_height-crtcs-clones-modes", as xfce4-settings' xfce-randr.c makes it.
std::string xfceMonitorKey() {
    xcb_connection_t* c = xcb_connect(nullptr, nullptr);
    std::unique_ptr<xcb_connection_t, void (*)(xcb_connection_t*)> connection(c, xcb_disconnect);
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
    auto free = [](void* p) { std::free(p); };
    std::unique_ptr<xcb_randr_get_screen_resources_current_reply_t, decltype(free)> resources(
        xcb_randr_get_screen_resources_current_reply(c, xcb_randr_get_screen_resources_current(c, root), nullptr),
        free);
    EXPECT_TRUE(resources);
    if (!resources) return {};
    const xcb_randr_output_t* outputs = xcb_randr_get_screen_resources_current_outputs(resources.get());
    for (int i = 0; i < xcb_randr_get_screen_resources_current_outputs_length(resources.get()); ++i) {
        std::unique_ptr<xcb_randr_get_output_info_reply_t, decltype(free)> info(
            xcb_randr_get_output_info_reply(c, xcb_randr_get_output_info(c, outputs[i], 0), nullptr), free);
        if (!info || std::string(reinterpret_cast<const char*>(xcb_randr_get_output_info_name(info.get())),
                                 std::size_t(xcb_randr_get_output_info_name_length(info.get()))) != "DUMMY0")
            continue;
        std::unique_ptr<xcb_intern_atom_reply_t, decltype(free)> atom(
            xcb_intern_atom_reply(c, xcb_intern_atom(c, 1, 4, "EDID"), nullptr), free);
        std::string data;
        if (atom && atom->atom) {
            std::unique_ptr<xcb_randr_get_output_property_reply_t, decltype(free)> edid(
                xcb_randr_get_output_property_reply(
                    c, xcb_randr_get_output_property(c, outputs[i], atom->atom, XCB_ATOM_ANY, 0, 100, 0, 0),
                    nullptr),
                free);
            if (edid && edid->format == 8 && xcb_randr_get_output_property_data_length(edid.get()) >= 128)
                data.assign(reinterpret_cast<const char*>(xcb_randr_get_output_property_data(edid.get())), 128);
        }
        if (data.empty())
            data = std::to_string(info->mm_width) + "-" + std::to_string(info->mm_height) + "-" +
                   std::to_string(info->num_crtcs) + "-" + std::to_string(info->num_clones) + "-" +
                   std::to_string(info->num_modes);
        unsigned char digest[EVP_MAX_MD_SIZE];
        unsigned length = 0;
        EXPECT_EQ(EVP_Digest(data.data(), data.size(), digest, &length, EVP_sha1(), nullptr), 1);
        char hex[2 * EVP_MAX_MD_SIZE + 1] = {};
        for (unsigned k = 0; k < length; ++k) std::snprintf(hex + 2 * k, 3, "%02x", digest[k]);
        return hex;
    }
    ADD_FAILURE() << "no DUMMY0";
    return {};
}

// What Xfce's display settings write for DUMMY0 when the user applies a mode there (xfce_randr_
// save_output in 4.20.5; earlier releases read the same keys but for ModeFlags and the EDID's), and
// whether the daemon is asked to apply it at once. flags: the mode's RandR flags.
void saveInXfce(const char* width, const char* height, const char* rate, int flags, bool apply) {
    const std::string base = "xfconf-query -c displays -n -p /Default/DUMMY0";
    run(base + " -t string -s DUMMY0");
    run(base + "/Active -t bool -s true");
    run(base + "/EDID -t string -s " + xfceMonitorKey());
    run(base + "/DuplicateEDID -t bool -s false");
    run(base + "/Resolution -t string -s " + width + "x" + height);
    run(base + "/RefreshRate -t double -s " + rate);
    run(base + "/ModeFlags -t uint64 -s " + std::to_string(flags));
    run(base + "/Rotation -t int -s 0");
    run(base + "/Reflection -t string -s 0");
    run(base + "/Primary -t bool -s true");
    run(base + "/Scale -t double -s 1.000000");
    run(base + "/Position/X -t int -s 0");
    run(base + "/Position/Y -t int -s 0");
    if (apply) run("xfconf-query -c displays -n -t string -p /Schemes/Apply -s Default");
}

// The RandR id of DUMMY0's mode of that name whose rate is nearest hertz.
unsigned modeId(const std::string& name, double hertz) {
    unsigned id = 0;
    double best = 1e9;
    for (const auto& m : xrandr().modes) {
        const double rate = m.megahertz * 1e6 / (double(m.hTotal) * m.vTotal);
        if (m.name == name && std::fabs(rate - hertz) < best) {
            best = std::fabs(rate - hertz);
            id = m.id;
        }
    }
    EXPECT_NE(id, 0u) << name;
    return id;
}

// The autostart entry lxqt-config-monitor saves beside its settings (XdgDesktopFile's text).
const char* const lxqtAutostart =
    "[Desktop Entry]\n"
    "Comment=Autostart monitor settings for LXQt-config-monitor\n"
    "Exec=lxqt-config-monitor -l\n"
    "Name=lxqt-config-monitor-autostart\n"
    "OnlyShowIn=LXQt\n"
    "Type=Application\n";

void writeLxqt(const std::string& settings) {
    std::filesystem::create_directories(lxqtFile().parent_path());
    std::filesystem::create_directories(configHome() / "autostart");
    writeFile(lxqtFile(), settings);
    writeFile(configHome() / "autostart" / "lxqt-config-monitor-autostart.desktop", lxqtAutostart);
}

// The user picks a mode the desktop's way: Xfce's display settings write the Default scheme and ask
// the daemon to apply it; MATE's write monitors.xml, which the next login applies. (MATE's daemon asked
// to apply it at once waits for the user to confirm, and a daemon stopped before that removes the
// file.) 800x600 at 60.32 Hz is +HSync +VSync.
void chooseInDesktop(const char* width, const char* height, const char* rate) {
    if (onXfce())
        saveInXfce(width, height, rate, XCB_RANDR_MODE_FLAG_HSYNC_POSITIVE | XCB_RANDR_MODE_FLAG_VSYNC_POSITIVE,
                   true);
    else if (onLxde())
        writeFile(lxrandrEntry(), lxrandrFile(std::string("--mode ") + width + "x" + height + " --rate 60.32"));
    else if (onLxqt())
        writeLxqt(lxqtSettings(modeId("800x600", 60.32), 800, 600, "60.3165397644043"));
    else
        writeFile(monitorsXml(), mateFile(width, height, rate));
}

// MATE's daemon applies only a file that describes this machine's outputs; one is there before the
// program stores anything, as after the user's first use of MATE's display settings. So are lxrandr's
// entry and LXQt's settings, for 1024x768 at 85 Hz.
class Desktop : public ::testing::Test {
protected:
    void SetUp() override {
        if (desktop() == "MATE") writeFile(monitorsXml(), mateFile("1024", "768", "60"));
        if (onLxde()) {
            std::filesystem::create_directories(lxrandrEntry().parent_path());
            writeFile(lxrandrEntry(), lxrandrFile("--mode 1024x768 --rate 85.00"));
        }
        if (onLxqt()) writeLxqt(lxqtSettings(modeId("1024x768", 85), 1024, 768, "84.99668884277344"));
    }
};

// The second 1280x720 mode near 60 Hz: to Xfce (a tenth of a hertz) and to MATE (whole hertz) it is
// alike to the first, 1280x720 at 59.86 Hz, which their own re-apply takes.
const char* const chosen = "1280x720_59.94";

// Where Xfce's settings made the output's entry before, for the look-alike 1280x720 at 59.86 Hz
// (-HSync +VSync, where ours is +HSync +VSync): Xfce's daemon alone ends in the stored size at the next
// login (4.20 in the very mode; 4.18, which matches rates to a tenth of a hertz and has no flags, may
// take the look-alike), which it refuses with the entry's old flags and, from 4.20.3, does not find
// without the monitor's key. The restore then ends in the exact mode whichever starts first.
TEST_F(Desktop, TheNextLoginEndsInTheStoredModeWhicheverStartsFirst) {
    if (onXfce())
        saveInXfce("1280", "720", "59.855126491155901", XCB_RANDR_MODE_FLAG_HSYNC_NEGATIVE | XCB_RANDR_MODE_FLAG_VSYNC_POSITIVE,
                   false);
    ASSERT_EQ(setStored(chosen), DISP_CHANGE_SUCCESSFUL);
    EXPECT_EQ(currentMode(), chosen);
    if (onXfce()) {
        EXPECT_EQ(xfconf("/Default/DUMMY0/Resolution"), "1280x720");
        EXPECT_EQ(xfconf("/Default/DUMMY0/RefreshRate").substr(0, 6), "59.940");
        EXPECT_EQ(xfconf("/Default/DUMMY0/ModeFlags"), "5");
        EXPECT_EQ(xfconf("/Default/DUMMY0/EDID"), xfceMonitorKey());
        EXPECT_EQ(xfconf("/Default/DUMMY0/Active"), "true");
        EXPECT_EQ(xfconf("/Default/DUMMY0/Position/X"), "0");
        daemon("stop");
        run("xrandr --output DUMMY0 --mode 1024x768");
        ASSERT_TRUE(waitFor([] { return currentMode() == "1024x768"; }));
        daemon("start");
        EXPECT_TRUE(waitFor([] { return currentMode().starts_with("1280x720"); })) << currentMode();
    } else if (onLxde() || onLxqt()) {
        // Only DUMMY0's mode changed, to the very mode: by its id, since its name is not its size.
        char id[16];
        std::snprintf(id, sizeof id, "0x%x", modeId(chosen, 59.94));
        if (onLxde()) {
            EXPECT_EQ(readFile(lxrandrEntry()), lxrandrFile(std::string("--mode ") + id + " --rate 59.940"));
        } else {
            const std::string text = readFile(lxqtFile());
            const std::string key = "settings\\1\\currentModeRate=";
            const std::size_t at = text.find(key) + key.size();
            const std::string rate = text.substr(at, text.find('\n', at) - at);
            EXPECT_NEAR(std::stod(rate), 59.9402, 1e-4) << text;
            EXPECT_EQ(text, lxqtSettings(modeId(chosen, 59.94), 1280, 720, rate));
        }
        // The desktop's loader alone ends in it.
        daemon("stop");
        run("xrandr --output DUMMY0 --mode 1024x768");
        ASSERT_TRUE(waitFor([] { return currentMode() == "1024x768"; }));
        daemon("start");
        EXPECT_TRUE(waitFor([] { return currentMode() == chosen; })) << currentMode();
    } else {
        // Only DUMMY0's entry in the configuration of this machine's outputs changed.
        EXPECT_EQ(readFile(monitorsXml()), mateFile("1280", "720", "60"));
    }
    EXPECT_NE(readFile(ourStore()).find("1280x720_59.94"), std::string::npos);
    for (bool daemonFirst : {true, false}) {
        SCOPED_TRACE(daemonFirst ? "the daemon first" : "our restore first");
        nextLogin(daemonFirst);
        EXPECT_EQ(currentMode(), chosen);
    }
}

TEST_F(Desktop, AfterTheUserChoosesInTheDesktopTheNextLoginKeepsThatChoice) {
    ASSERT_EQ(setStored(chosen), DISP_CHANGE_SUCCESSFUL);
    chooseInDesktop("800", "600", onXfce() ? "60.316541208260950" : "60");
    if (onXfce()) {
        ASSERT_TRUE(waitFor([] { return currentMode() == "800x600"; })) << currentMode();
    }
    for (bool daemonFirst : {true, false}) {
        SCOPED_TRACE(daemonFirst ? "the daemon first" : "our restore first");
        nextLogin(daemonFirst);
        EXPECT_TRUE(waitFor([] { return currentMode() == "800x600"; }))
            << currentMode() << readFile(monitorsXml());
        // Ours is dropped: it is no longer the user's latest choice.
        EXPECT_EQ(readFile(ourStore()).find("DUMMY0"), std::string::npos) << readFile(ourStore());
    }
}

TEST_F(Desktop, XfconfNotAnsweringCostsOneLineAndTheChangeStands) {
    run("xfconf-query -c displays -l");  // the bus starts it when first asked
    const std::string pid =
        run("gdbus call --session --dest org.freedesktop.DBus --object-path /org/freedesktop/DBus "
            "--method org.freedesktop.DBus.GetConnectionUnixProcessID org.xfce.Xfconf "
            "| tr -dc 0-9 | sed 's/^32//'");
    ASSERT_FALSE(pid.empty());
    ASSERT_EQ(::kill(std::atoi(pid.c_str()), SIGSTOP), 0);
    testing::internal::CaptureStderr();
    const auto start = std::chrono::steady_clock::now();
    const LONG result = setStored(chosen);
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    const std::string err = testing::internal::GetCapturedStderr();
    ::kill(std::atoi(pid.c_str()), SIGCONT);
    EXPECT_EQ(result, DISP_CHANGE_SUCCESSFUL);
    EXPECT_EQ(currentMode(), chosen);
    EXPECT_LT(seconds, 10.0);
    EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
    EXPECT_NE(err.find("xfconf"), std::string::npos) << err;
    EXPECT_NE(readFile(ourStore()).find("1280x720_59.94"), std::string::npos);
}

TEST_F(Desktop, DamagedOrForeignMonitorsXmlIsLeftAsItWasAndTheChangeStands) {
    const std::string whole = mateFile("1024", "768", "60");
    struct Case {
        const char* name;
        std::string text;
    } cases[] = {
        {"garbage", "\x01\x02 not a file of MATE's \xff"},
        {"cut short", whole.substr(0, whole.size() / 2)},
        {"GNOME's", "<monitors version=\"2\">\n  <configuration>\n  </configuration>\n</monitors>\n"},
        {"an output not closed",
         whole.substr(0, whole.find("</output>")) + "</configuration>\n</monitors>\n"},
        // Files that GMarkup reads otherwise than they look, or refuses, or that MATE's reader takes
        // otherwise than its tool writes them.
        {"an output twice in the configuration",
         whole.substr(0, whole.rfind("<output name=\"DUMMY1\">")) + "<output name=\"DUMMY0\">" +
             whole.substr(whole.rfind("<output name=\"DUMMY1\">") + 22)},
        {"bytes that are not UTF-8", std::string(whole).replace(whole.rfind("?\?\?"), 3, "\xe9\x80")},
        {"an entity of a DOCTYPE", "<!DOCTYPE monitors [<!ENTITY w \"1280\">]>\n" +
                                       std::string(whole).replace(whole.rfind("1024"), 4, "&w;")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        writeFile(monitorsXml(), c.text);
        run("xrandr --output DUMMY0 --mode 1024x768");
        testing::internal::CaptureStderr();
        EXPECT_EQ(setStored(chosen), DISP_CHANGE_SUCCESSFUL);
        const std::string err = testing::internal::GetCapturedStderr();
        EXPECT_EQ(currentMode(), chosen);
        EXPECT_EQ(readFile(monitorsXml()), c.text);
        EXPECT_NE(readFile(ourStore()).find("1280x720_59.94"), std::string::npos);
        EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
        EXPECT_NE(err.find("monitors.xml"), std::string::npos) << err;
        std::filesystem::remove(ourStore());
    }
    // A link (to the user's own copy, say) is not written through nor replaced; a folder is not read.
    const std::filesystem::path target = configHome() / "my-monitors.xml";
    writeFile(target, whole);
    std::filesystem::remove(monitorsXml());
    std::filesystem::create_symlink(target, monitorsXml());
    run("xrandr --output DUMMY0 --mode 1024x768");
    testing::internal::CaptureStderr();
    EXPECT_EQ(setStored(chosen), DISP_CHANGE_SUCCESSFUL);
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_TRUE(std::filesystem::is_symlink(monitorsXml()));
    EXPECT_EQ(readFile(target), whole);
    EXPECT_NE(err.find("symbolic link"), std::string::npos) << err;
    std::filesystem::remove(monitorsXml());
    std::filesystem::create_directory(monitorsXml());
    run("xrandr --output DUMMY0 --mode 1024x768");
    testing::internal::CaptureStderr();
    EXPECT_EQ(setStored(chosen), DISP_CHANGE_SUCCESSFUL);
    err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(currentMode(), chosen);
    EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
}

// Sets the stored mode from 1024x768 with file holding text (none for nullopt), and returns what the
// change said on standard error; the change stands, and the file is as it was (none made).
std::string storeBeside(const std::filesystem::path& file, const std::optional<std::string>& text) {
    std::filesystem::remove(file);
    if (text) writeFile(file, *text);
    run("xrandr --output DUMMY0 --mode 1024x768");
    testing::internal::CaptureStderr();
    EXPECT_EQ(setStored(chosen), DISP_CHANGE_SUCCESSFUL);
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(currentMode(), chosen);
    EXPECT_NE(readFile(ourStore()).find("1280x720_59.94"), std::string::npos);
    if (text)
        EXPECT_EQ(readFile(file), *text);
    else
        EXPECT_FALSE(std::filesystem::exists(file));
    return err;
}

// An entry of lxrandr's is a shell command: one not of the shape lxrandr writes is never rewritten,
// nor one that turns the output off; nothing is made where lxrandr made nothing. The same holds for
// LXQt's settings without a mode for the output. Each refusal is one line.
TEST_F(Desktop, FilesNotAsTheDesktopsToolWritesThemAreLeftAsTheyWere) {
    struct Case {
        const char* name;
        std::optional<std::string> text;
        const char* said;  // on the one line, or null for silence
    };
    std::vector<Case> cases;
    std::filesystem::path file;
    if (onLxde()) {
        file = lxrandrEntry();
        const std::string good = lxrandrFile("--mode 1024x768 --rate 85.00");
        auto with = [&](const std::string& from, const std::string& to) {
            std::string text = good;
            return text.replace(text.find(from), from.size(), to);
        };
        cases = {
            {"a second command", with("--off'", "--off; touch $HOME/x'"), "plain arguments"},
            {"a substitution", with("--mode 1024x768", "--mode $(id)"), "plain arguments"},
            {"double quotes", with("sh -c 'xrandr --output DUMMY0 --mode 1024x768 --rate 85.00 --output DUMMY1 --off'",
                                   "sh -c \"xrandr --output DUMMY0 --mode 1024x768\""),
             "sh -c 'xrandr"},
            {"not through sh", with("sh -c 'xrandr --output DUMMY0 --mode 1024x768 --rate 85.00 --output DUMMY1 --off'",
                                    "xrandr --output DUMMY0 --mode 1024x768"),
             "sh -c 'xrandr"},
            {"two spaces", with("--mode 1024x768", "--mode  1024x768"), "plain arguments"},
            {"the output off", lxrandrFile("--off"), "turns DUMMY0 off"},
            // GLib's reader takes the last of a key or group given twice: lxsession runs the second.
            {"a second Exec= line", good + "Exec=sh -c 'xrandr --output DUMMY0 --mode 800x600'\n",
             "Exec= is there twice"},
            {"the group twice", good + "[Desktop Entry]\nHidden=true\n", "is there twice"},
            {"bytes that are not UTF-8", with("Comment=Start", "Comment=\xff Start"), "UTF-8"},
            {"another output's only",
             "[Desktop Entry]\nType=Application\nExec=sh -c 'xrandr --output DUMMY1 --off'\nOnlyShowIn=LXDE\n", nullptr},
            {"none made", std::nullopt, nullptr},
        };
    } else {
        file = lxqtFile();
        const std::string good = lxqtSettings(modeId("1024x768", 85), 1024, 768, "84.99668884277344");
        std::string off = good;
        off = off.substr(0, off.find("settings\\1\\currentMode=")) + off.substr(off.find("settings\\1\\enabled="));
        cases = {
            {"no mode for the output", off, "names no mode"},
            {"another output's only",
             "[currentConfig]\nsettings\\1\\connected=false\nsettings\\1\\name=DUMMY1\nsettings\\size=1\n", nullptr},
            // QSettings takes the last of a key or group given twice, and the loader reads only as many
            // blocks as the count says.
            {"[currentConfig] twice", good + "[currentConfig]\nsettings\\1\\currentMode=99\n", "is there twice"},
            {"a key of the output's twice", good + "settings\\1\\currentMode=99\n", "is there twice"},
            {"a count that disagrees with the blocks",
             std::string(good).replace(good.find("settings\\size=16"), 16, "settings\\size=15"),
             "disagrees with its blocks"},
            {"an output twice", std::string(good).replace(good.find("name=DUMMY1\n"), 11, "name=DUMMY0"),
             "output DUMMY0 twice"},
            {"none made", std::nullopt, nullptr},
        };
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string err = storeBeside(file, c.text);
        EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), c.said ? 1 : 0) << err;
        if (c.said) {
            EXPECT_NE(err.find(c.said), std::string::npos) << err;
            EXPECT_NE(err.find(file.filename().string()), std::string::npos) << err;
        }
    }
    // A link (to the user's own copy, say) is not written through nor replaced.
    const std::filesystem::path target = configHome() / "my-copy";
    const std::string text = onLxde() ? lxrandrFile("--mode 1024x768 --rate 85.00")
                                      : lxqtSettings(modeId("1024x768", 85), 1024, 768, "84.99668884277344");
    writeFile(target, text);
    std::filesystem::remove(file);
    std::filesystem::create_symlink(target, file);
    run("xrandr --output DUMMY0 --mode 1024x768");
    testing::internal::CaptureStderr();
    EXPECT_EQ(setStored(chosen), DISP_CHANGE_SUCCESSFUL);
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_TRUE(std::filesystem::is_symlink(file));
    EXPECT_EQ(readFile(target), text);
    EXPECT_NE(err.find("symbolic link"), std::string::npos) << err;
}

// A file that the desktop's own reader takes otherwise than it looks, a value given twice, is left as it
// is, the change standing and our store written; and the desktop's loader at the next login shows why:
// it applies the later value (lxsession runs the second Exec=, QSettings and MATE's reader keep the
// second of a key or element), which a rewrite of the first would not have changed.
TEST_F(Desktop, AValueGivenTwiceIsLeftAloneAndTheDesktopsLoaderAppliesTheLaterOne) {
    std::filesystem::path file;
    std::string text;
    if (onLxde()) {
        file = lxrandrEntry();
        text = lxrandrFile("--mode 1024x768 --rate 85.00") + "Exec=sh -c 'xrandr --output DUMMY0 --mode 800x600'\n";
    } else if (onLxqt()) {
        file = lxqtFile();
        text = lxqtSettings(modeId("1024x768", 85), 1024, 768, "84.99668884277344") + "settings\\1\\currentMode=" +
               std::to_string(modeId("800x600", 60.32)) +
               "\nsettings\\1\\currentModeWidth=800\nsettings\\1\\currentModeHeight=600\n"
               "settings\\1\\currentModeRate=60.3165397644043\n";
    } else {
        file = monitorsXml();
        const std::string whole = mateFile("1024", "768", "60");
        const std::size_t last = whole.rfind("<primary>yes</primary>") + 22;
        text = whole.substr(0, last) + "<width>800</width><height>600</height>" + whole.substr(last);
    }
    writeFile(file, text);
    run("xrandr --output DUMMY0 --mode 1024x768");
    testing::internal::CaptureStderr();
    ASSERT_EQ(setStored(chosen), DISP_CHANGE_SUCCESSFUL);
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(currentMode(), chosen);
    EXPECT_EQ(readFile(file), text);
    EXPECT_NE(readFile(ourStore()).find("1280x720_59.94"), std::string::npos);
    EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
    EXPECT_NE(err.find(file.filename().string()), std::string::npos) << err;
    EXPECT_NE(err.find("twice"), std::string::npos) << err;

    daemon("stop");
    run("xrandr --output DUMMY0 --mode 1024x768");
    ASSERT_TRUE(waitFor([] { return currentMode() == "1024x768"; }));
    daemon("start");
    EXPECT_TRUE(waitFor([] { return currentMode() == "800x600"; })) << currentMode();
    // lxqt-config-monitor writes its settings back itself, in its own order, with the later values.
    if (!onLxqt()) {
        EXPECT_EQ(readFile(file), text);
    }
}

// Whether kscreen's daemon has saved DUMMY0 in that size at that rate (its JSON under its data folder).
bool kscreenSaved(const char* width, const char* rate) {
    const std::filesystem::path kscreen = std::filesystem::path(std::getenv("XDG_DATA_HOME")) / "kscreen";
    std::error_code ec;
    for (auto& entry : std::filesystem::recursive_directory_iterator(kscreen, ec)) {
        const std::string text = readFile(entry.path());
        if (text.find(std::string("\"width\": ") + width) != std::string::npos &&
            text.find(rate) != std::string::npos)
            return true;
    }
    return false;
}

std::string kscreenFiles() {
    const std::string kscreen = std::string(std::getenv("XDG_DATA_HOME")) + "/kscreen";
    return run("ls -lR " + kscreen + " 2>&1; cat " + kscreen + "/* 2>&1");
}

// On Plasma kscreen's daemon (in kded6 on Plasma 6, kded5 on 5.27) records a RandR change itself and
// applies it at login: nothing of ours is stored, the next login ends in the mode, and a newer choice
// made Plasma's way (through libkscreen, as its display settings and kscreen-doctor make it) wins. A
// Plasma session starts kded before it runs autostart entries, so the daemon comes first at login.
TEST_F(Desktop, OnPlasmaKscreenRecordsTheChangeAndOurStoreIsNotWritten) {
    ASSERT_EQ(setStored(chosen), DISP_CHANGE_SUCCESSFUL);
    EXPECT_EQ(currentMode(), chosen);
    EXPECT_TRUE(waitFor([] { return kscreenSaved("1280", "59.94"); })) << kscreenFiles();
    EXPECT_FALSE(std::filesystem::exists(configHome() / "screenmodes"));
    EXPECT_FALSE(std::filesystem::exists(configHome() / "autostart"));
    // The restore leaves the session to kscreen, even with a setting of ours from before.
    std::string error;
    ASSERT_TRUE(winuser::storeSetting({"DUMMY0", 1024, 768, 32, 85, 0, 0, 0, 0, 0, "1024x768", ""}, error))
        << error;
    EXPECT_EQ(waitRestore(startRestore()), 0);
    EXPECT_EQ(currentMode(), chosen);

    nextLogin(true);
    EXPECT_TRUE(waitFor([] { return currentMode() == chosen; })) << currentMode();

    int rc = 0;
    const std::string out = run("kscreen-doctor output.DUMMY0.mode.800x600@60 2>&1", &rc);
    ASSERT_EQ(rc, 0) << out;
    EXPECT_TRUE(waitFor([] { return currentMode() == "800x600"; })) << currentMode() << out;
    ASSERT_TRUE(waitFor([] { return kscreenSaved("800", "60.3"); })) << kscreenFiles();
    nextLogin(true);
    EXPECT_TRUE(waitFor([] { return currentMode() == "800x600"; })) << currentMode();
    EXPECT_FALSE(std::filesystem::exists(configHome() / "autostart"));
}

}  // namespace
