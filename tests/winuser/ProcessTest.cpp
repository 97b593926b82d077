// The layer as a fresh process sees it: which backend it chooses from the environment, and what it
// tells the user on standard error when it has none. Each case runs winuser_probe.
#include <gtest/gtest.h>
#include <signal.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <thread>

#include "TestSupport.h"
#include "winuser/Simulated.h"

using namespace testing_support;

namespace {

// Runs the probe program under hand-built environments and checks its printed results, its
// standard error and the files it leaves. Most cases join an env command line, often from plain(),
// with the probe's arguments in probe(), which returns both streams as a ProbeRun; cases that need
// several commands inside one display session build the shell line themselves and call run(). A
// probe process makes its own backend choice, so nothing carries over between two probes except
// what they wrote to disk. Cases that may store a setting point XDG_CONFIG_HOME at a scratch
// folder.
struct ProbeRun {
    std::string out, err;
};

// The two strings are pasted into one shell line, so env has to be a command prefix such as "env
// A=b", to which the probe's path can be appended. Standard error goes through a file because
// run() captures standard output alone. The file is read before return, since scratch deletes its
// folder on leaving the scope. The probe's exit status is not reported.
ProbeRun probe(const std::string& env, const std::string& args) {
    TempDir scratch;
    ProbeRun r;
    r.out = run(env + " " + WINUSER_PROBE + " " + args + " 2>" + (scratch / "err"));
    r.err = readFile(scratch / "err");
    return r;
}

// Counts newline characters, so a last line without its newline is not counted: "a\nb" gives 1 and
// empty text gives 0.
std::size_t lines(const std::string& text) {
    return std::count(text.begin(), text.end(), '\n');
}

// No setting of the developer's picks a backend, and no session bus of theirs offers GNOME's.
// plain(" -u DISPLAY") unsets DISPLAY as well.
std::string plain(const std::string& unset = "") {
    // env wants its -u options before the first assignment, which is why unset is inserted ahead
    // of the bus address. Callers append more " NAME=value" words, and these win even for a name
    // unset here, because env does its unsetting first.
    return "env -u SCREENMODES_SIMULATED_MODES -u SCREENMODES_BACKEND -u WAYLAND_DISPLAY -u XDG_SESSION_TYPE "
           "-u XDG_CURRENT_DESKTOP" +
           unset + " DBUS_SESSION_BUS_ADDRESS=unix:path=/nonexistent";
}

TEST(NoBackend, QueriesFailAndChangesFailWithOneLineSayingWhy) {
    const struct {
        const char* what;
        std::string env;
        // Looked for anywhere in the line. A leading "; " means another backend's reason must come
        // before this one, and a closing newline pins the text to the end of the line.
        const char* reason;
    } cases[] = {
        {"no DISPLAY", plain(" -u DISPLAY"), "; randr: DISPLAY is not set"},
        {"no server there", plain() + " DISPLAY=:9999", "; randr: cannot connect"},
        {"a name no backend has", plain() + " SCREENMODES_BACKEND=nonesuch",
         "SCREENMODES_BACKEND=nonesuch names no backend; there are gnome cinnamon kde wlroots randr "
         "simulated\n"},
        {"KDE asked for without a Wayland display",
         plain() + " SCREENMODES_BACKEND=kde XDG_RUNTIME_DIR=/nonexistent",
         ": kde: no Wayland display (WAYLAND_DISPLAY is not set, and there is no /nonexistent/wayland-0)"},
        {"wlroots asked for without a Wayland display",
         plain() + " SCREENMODES_BACKEND=wlroots XDG_RUNTIME_DIR=/nonexistent",
         ": wlroots: no Wayland display (WAYLAND_DISPLAY is not set, and there is no "
         "/nonexistent/wayland-0)"},
        {"simulated asked for without a table", plain() + " SCREENMODES_BACKEND=simulated",
         ": simulated: SCREENMODES_SIMULATED_MODES names no mode table"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ProbeRun list = probe(c.env, "list");
        EXPECT_EQ(list.out, "count 0\n");
        EXPECT_EQ(lines(list.err), 1u) << list.err;
        // With a start position of 0, rfind can match at the beginning only, which makes this a
        // prefix test.
        EXPECT_EQ(list.err.rfind("screenmodes: no display modes: ", 0), 0u) << list.err;
        EXPECT_NE(list.err.find(c.reason), std::string::npos) << list.err;
        // This process makes two failing calls, the query and the change, yet still has to print a
        // single line: the reason is given once per process.
        ProbeRun set = probe(c.env, "set current");
        EXPECT_EQ(set.out, "query 0\nchange -1\n");
        EXPECT_EQ(lines(set.err), 1u) << set.err;
    }
}

TEST(NoBackend, XServerWithoutRandr) {
    TempDir scratch;
    // The server picks a free display number itself and writes it to descriptor 3, here a file.
    // Its other output goes to /dev/null, or it would hold the pipe open and run() would wait for
    // the server to exit. The pipe then carries just the process id from $!.
    const std::string pid = run("Xvfb -displayfd 3 -extension RANDR -nolisten tcp 3>" +
                                (scratch / "display") + " >/dev/null 2>&1 & echo $!");
    const pid_t xvfb = std::stoi(pid);
    std::string display;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    // readFile() gives an empty string for a file that is missing or still empty, so the loop
    // covers both the shell's and the server's start.
    while (display.empty() && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(25));
        display = readFile(scratch / "display");
        // A newline left in the number would end the shell command that the number is pasted into
        // below.
        display.erase(std::remove(display.begin(), display.end(), '\n'), display.end());
    }
    // The checks in here are EXPECTs, so a failure still reaches the kill below and no server is
    // left running.
    if (!display.empty()) {
        const std::string env = plain() + " DISPLAY=:" + display;
        ProbeRun list = probe(env, "list");
        EXPECT_EQ(list.out, "count 0\n");
        EXPECT_EQ(lines(list.err), 1u) << list.err;
        EXPECT_NE(list.err.find("; randr: the X server has no RandR extension\n"), std::string::npos)
            << list.err;
        EXPECT_EQ(probe(env, "set current").out, "query 0\nchange -1\n");
    }
    ::kill(xvfb, SIGTERM);
    // Comes after the kill because a failing ASSERT leaves the test at once.
    ASSERT_FALSE(display.empty()) << "Xvfb did not start";
}

TEST(XServerGoneAway, CallsFailAndTheProcessCarriesOn) {
    TempDir scratch;
    int code = -1;
    // The probe's last step is a change with CDS_UPDATEREGISTRY, hence the scratch configuration
    // folder. The server script is wrapped around the probe so that both share one server, which
    // the probe kills.
    const std::string out = run(plain() + " XDG_CONFIG_HOME=" + scratch.path() + " " + WITH_XSERVER + " " +
                                    WINUSER_PROBE + " outlive-server 2>" + (scratch / "err"),
                                &code);
    EXPECT_EQ(code, 0) << readFile(scratch / "err");
    EXPECT_TRUE(out.starts_with("count ") && !out.starts_with("count 0\n")) << out;  // saw the server's modes
    // The newline in front keeps this from matching at the very start: the zero count must come
    // from the second listing, after the server was killed, as in "count 12\ncount 0\nquery
    // 0\nchange -1\n".
    EXPECT_NE(out.find("\ncount 0\nquery 0\nchange -1\n"), std::string::npos) << out;
}

TEST(Simulated, ListsTheTableAndSwitchesWithinTheProcess) {
    TempDir scratch;
    writeFile(scratch / "modes", "# test modes\n800 600 16 75\n1024 768 32 87 interlaced\n");
    const std::string env = "env DISPLAY= XDG_CONFIG_HOME=" + scratch.path() +
                            " SCREENMODES_SIMULATED_MODES=" + (scratch / "modes");
    ProbeRun list = probe(env, "list");
    // The comment line of the table takes no number, so 800x600 is mode 0. The last column is
    // dmDisplayFlags, where "interlaced" shows as 2.
    EXPECT_EQ(list.out, "0 800 600 16 75 0\n1 1024 768 32 87 2\ncount 2\n");
    EXPECT_EQ(list.err, "");
    EXPECT_EQ(probe(env, "set 1").out, "query 1\nchange 0\n");
    EXPECT_NE(readFile(scratch / "screenmodes/settings").find("output =SIMULATED0 1024 768 32 87 2"),
              std::string::npos);
}

TEST(Simulated, BadTablesAreRefusedClearly) {
    TempDir scratch;
    const std::string file = scratch / "modes";
    const struct {
        const char* what;
        // Puts the bad table in place at file, which is captured by reference and is the same path
        // for each case.
        std::function<void()> make;
        const char* error;
    } cases[] = {
        {"malformed", [&] { writeFile(file, "800 600 16 75\n800 x 600\n"); }, ", line 2: "},
        {"empty", [&] { writeFile(file, ""); }, ", no modes in the table"},
        {"missing", [&] { std::filesystem::remove(file); }, "cannot open the mode table"},
        {"huge",
         [&] {
             writeFile(file, "800 600 16 75\n");
             // 65u << 20 is 68,157,440 bytes, or 65 MiB. The first line is a good mode, so the
             // size is what must cause the refusal.
             std::filesystem::resize_file(file, 65u << 20);  // sparse: costs no disk
         },
         ": larger than"},
        {"a folder", [&] { std::filesystem::create_directory(file); }, ": not a regular file"},
        {"a pipe nobody writes to", [&] { ::mkfifo(file.c_str(), 0600); }, ": not a regular file"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // The case before may have left a file, a folder or a pipe here, and creating a folder or
        // pipe over it would fail. Nothing being there is no error.
        std::filesystem::remove_all(file);
        c.make();
        std::vector<winuser::SimulatedDevice> modes;
        std::string error;
        // Called in the test's own process. Opening a pipe for plain reading blocks until a writer
        // comes, so the pipe case would hang here if the loader did that before checking the
        // file's type.
        EXPECT_FALSE(winuser::loadModeTableFile(file, modes, error));
        EXPECT_NE(error.find(c.error), std::string::npos) << error;
        EXPECT_NE(error.find(file), std::string::npos) << error;
        // The malformed table begins with a valid line, so this also checks that no modes are
        // handed over from a table that fails later on.
        EXPECT_TRUE(modes.empty());
    }
    // Through the calls: no invented modes, one line on stderr, and no fallback to the X server.
    std::filesystem::remove_all(file);
    writeFile(file, "800 600 16 75\n800 x 600 60\n");
    ProbeRun list = probe("env SCREENMODES_SIMULATED_MODES=" + file, "list");
    EXPECT_EQ(list.out, "count 0\n");
    // Compared whole, so a second line or other wording fails. In "800 x 600 60" the width reads
    // well and the height is the first bad field.
    EXPECT_EQ(list.err, "screenmodes: no display modes: simulated: mode table " + file +
                            ", line 2: height \"x\" is not a decimal number from 0 to 4294967295\n");
    EXPECT_EQ(probe("env SCREENMODES_SIMULATED_MODES=" + file, "set current").out, "query 0\nchange -1\n");
}

TEST(Chooser, AWaylandDesktopWithoutABackendIsNamedAndNothingIsStored) {
    TempDir scratch;
    const std::string env = plain(" -u DISPLAY") + " XDG_CONFIG_HOME=" + scratch.path() +
                            " WAYLAND_DISPLAY=wayland-7 XDG_SESSION_TYPE=wayland XDG_CURRENT_DESKTOP=KDE";
    ProbeRun list = probe(env, "list");
    EXPECT_EQ(list.out, "count 0\n");
    EXPECT_EQ(lines(list.err), 1u) << list.err;
    for (const char* part :
         {"XDG_CURRENT_DESKTOP=KDE", "XDG_SESSION_TYPE=wayland", "gnome: ", "; randr: DISPLAY"})
        EXPECT_NE(list.err.find(part), std::string::npos) << part << " in " << list.err;
    EXPECT_EQ(probe(env, "set current").out, "query 0\nchange -1\n");
    // The probe asked for its change to be stored, but the change failed, so not even the store's
    // folder may appear.
    EXPECT_FALSE(std::filesystem::exists(scratch / "screenmodes"));
}

TEST(Chooser, ABackendAskedForByNameIsTheOnlyOneTried) {
    TempDir scratch;
    writeFile(scratch / "modes", "800 600 16 75\n");
    // The table alone picks the Simulated backend over the X server; SCREENMODES_BACKEND=randr picks
    // the X server over the table.
    const std::string env = plain() + " XDG_CONFIG_HOME=" + scratch.path() +
                            " SCREENMODES_SIMULATED_MODES=" + (scratch / "modes") + " " + WITH_XSERVER +
                            " env";
    ProbeRun simulated = probe(env, "list");
    EXPECT_EQ(simulated.out, "0 800 600 16 75 0\ncount 1\n");
    // The env at the end of the prefix takes this assignment as its own and runs the probe with it
    // inside the server's session; without that env, the server script would get the assignment as
    // the command to run.
    ProbeRun randr = probe(env + " SCREENMODES_BACKEND=randr", "list");
    // The table holds nothing but 800x600 at 16 bits, so a 1024x768 line at 32 bits can come from
    // the X server alone.
    EXPECT_NE(randr.out.find(" 1024 768 32 "), std::string::npos) << randr.out;
    EXPECT_EQ(randr.err, "");
}

// GNOME on Wayland with its Xwayland, but our process cannot see GNOME's display configuration (another
// session bus): RandR on Xwayland would offer emulated modes only, and must not.
TEST(Xwayland, IsRefusedWithItsReasonAndNothingIsStored) {
    TempDir scratch;
    // The bus address is replaced inside the desktop's wrapper, so it reaches the probes while the
    // desktop keeps its own bus.
    const std::string inside = std::string(WITH_GNOME_WAYLAND) + " env XDG_CONFIG_HOME=" + scratch.path() +
                               " DBUS_SESSION_BUS_ADDRESS=unix:path=/nonexistent";
    // The probe lists, then sets mode 0 with CDS_UPDATEREGISTRY, each in its own process.
    const std::string err = scratch / "err";
    int code = -1;
    // Single quotes leave $DISPLAY for the inner shell, which sees the desktop's value. The first
    // listing creates err and the last appends to it, while the change in between discards its
    // message, so err ends up with the two listings' lines.
    const std::string out = run(plain() + " " + inside + " sh -c '" + WINUSER_PROBE + " list 2>" + err +
                                    "; echo DISPLAY=$DISPLAY; " + WINUSER_PROBE + " set 0 2>/dev/null; " +
                                    "SCREENMODES_BACKEND=randr " + WINUSER_PROBE + " list 2>>" + err + "'",
                                &code);
    ASSERT_EQ(code, 0) << out;
    EXPECT_NE(out.find("\nDISPLAY=:"), std::string::npos) << "the bed's Xwayland was not there: " << out;
    // "count 0\n" is exactly 8 characters, and substr() from 0 accepts shorter output too.
    EXPECT_EQ(out.substr(0, 8), "count 0\n") << out;
    EXPECT_NE(out.find("query 0\nchange -1\ncount 0\n"), std::string::npos) << out;
    const std::string said = readFile(err);
    EXPECT_EQ(lines(said), 2u) << said;
    for (const char* part : {"XDG_CURRENT_DESKTOP=GNOME", "XDG_SESSION_TYPE=wayland",
                             "gnome: ", "randr: the X server is Xwayland, whose RandR modes are emulated"})
        EXPECT_NE(said.find(part), std::string::npos) << part << " in " << said;
    EXPECT_FALSE(std::filesystem::exists(scratch / "screenmodes"));
}

// On GNOME the desktop applies its own stored configuration at login: the restore command leaves the
// session alone, whatever our own store holds.
TEST(Restore, DoesNothingOnGnome) {
    TempDir scratch;
    std::filesystem::create_directories(scratch / "screenmodes");
    writeFile(scratch / "screenmodes/settings",
              "screenmodes-store 1\noutput =LVDS1 800 600 32 60 0 0 0 0 0 =\nend\n");
    const std::string before =
        "gdbus call --session --dest org.gnome.Mutter.DisplayConfig "
        "--object-path /org/gnome/Mutter/DisplayConfig "
        "--method org.gnome.Mutter.DisplayConfig.GetCurrentState";
    int code = -1;
    // Takes the desktop's state before and after the restore command, within one session. The
    // XDG_CONFIG_HOME assignment applies to the restore command alone. The outer 2>&1 brings error
    // text into out, so the exact comparison below also requires silence.
    const std::string out =
        run(plain() + " " + WITH_GNOME_WAYLAND + " sh -c 'echo $SCREENMODES_TEST_MONITORS >" +
                (scratch / "monitors") + "; " + before + " >" + (scratch / "a") +
                "; XDG_CONFIG_HOME=" + scratch.path() + " " + SCREENMODES_RESTORE + "; echo restore=$?; " +
                before + " >" + (scratch / "b") + "' 2>&1",
            &code);
    EXPECT_EQ(code, 0) << out;
    EXPECT_EQ(out, "restore=0\n");
    const std::string a = readFile(scratch / "a");
    // The bed's first monitor (LVDS1 on nested mutter, Meta-0 on a headless one).
    const std::string monitors = readFile(scratch / "monitors");
    ASSERT_FALSE(monitors.empty());
    // Two empty replies would compare equal below, so the first must also name the monitor. The
    // name is cut at the first space or newline: "LVDS1 x\n" gives "LVDS1".
    EXPECT_NE(a.find(monitors.substr(0, monitors.find_first_of(" \n"))), std::string::npos) << a;
    EXPECT_EQ(readFile(scratch / "b"), a) << "the restore command changed GNOME's configuration";
    EXPECT_NE(readFile(scratch / "screenmodes/settings").find("LVDS1 800 600"), std::string::npos);
}

}  // namespace
