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

struct ProbeRun {
    std::string out, err;
};

ProbeRun probe(const std::string& env, const std::string& args) {
    TempDir scratch;
    ProbeRun r;
    r.out = run(env + " " + WINUSER_PROBE + " " + args + " 2>" + (scratch / "err"));
    r.err = readFile(scratch / "err");
    return r;
}

std::size_t lines(const std::string& text) {
    return std::count(text.begin(), text.end(), '\n');
}

TEST(NoBackend, QueriesFailAndChangesFailWithOneLineSayingWhy) {
    const struct {
        const char* what;
        std::string env;
        const char* reason;
    } cases[] = {
        {"no DISPLAY", "env -u DISPLAY -u SCREENMODES_SIMULATED_MODES", "DISPLAY is not set"},
        {"no server there", "env -u SCREENMODES_SIMULATED_MODES DISPLAY=:9999", "cannot connect"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ProbeRun list = probe(c.env, "list");
        EXPECT_EQ(list.out, "count 0\n");
        EXPECT_EQ(lines(list.err), 1u) << list.err;
        EXPECT_NE(list.err.find(c.reason), std::string::npos) << list.err;
        ProbeRun set = probe(c.env, "set current");
        EXPECT_EQ(set.out, "query 0\nchange -1\n");
        EXPECT_EQ(lines(set.err), 1u) << set.err;
    }
}

TEST(NoBackend, XServerWithoutRandr) {
    TempDir scratch;
    const std::string pid = run("Xvfb -displayfd 3 -extension RANDR -nolisten tcp 3>" +
                                (scratch / "display") + " >/dev/null 2>&1 & echo $!");
    const pid_t xvfb = std::stoi(pid);
    std::string display;
    for (int i = 0; i < 200 && display.empty(); ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(25));
        display = readFile(scratch / "display");
        display.erase(std::remove(display.begin(), display.end(), '\n'), display.end());
    }
    if (!display.empty()) {
        const std::string env = "env -u SCREENMODES_SIMULATED_MODES DISPLAY=:" + display;
        ProbeRun list = probe(env, "list");
        EXPECT_EQ(list.out, "count 0\n");
        EXPECT_EQ(list.err, "screenmodes: no display modes: the X server has no RandR extension\n");
        EXPECT_EQ(probe(env, "set current").out, "query 0\nchange -1\n");
    }
    ::kill(xvfb, SIGTERM);
    ASSERT_FALSE(display.empty()) << "Xvfb did not start";
}

TEST(XServerGoneAway, CallsFailAndTheProcessCarriesOn) {
    TempDir scratch;
    int code = -1;
    const std::string out =
        run("env -u SCREENMODES_SIMULATED_MODES XDG_CONFIG_HOME=" + scratch.path() + " " + WITH_XSERVER +
                " " + WINUSER_PROBE + " outlive-server 2>" + (scratch / "err"),
            &code);
    EXPECT_EQ(code, 0) << readFile(scratch / "err");
    EXPECT_TRUE(out.starts_with("count ") && !out.starts_with("count 0\n")) << out;  // saw the server's modes
    EXPECT_NE(out.find("\ncount 0\nquery 0\nchange -1\n"), std::string::npos) << out;
}

TEST(Simulated, ListsTheTableAndSwitchesWithinTheProcess) {
    TempDir scratch;
    writeFile(scratch / "modes", "# test modes\n800 600 16 75\n1024 768 32 87 interlaced\n");
    const std::string env = "env DISPLAY= XDG_CONFIG_HOME=" + scratch.path() +
                            " SCREENMODES_SIMULATED_MODES=" + (scratch / "modes");
    ProbeRun list = probe(env, "list");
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
        std::function<void()> make;
        const char* error;
    } cases[] = {
        {"malformed", [&] { writeFile(file, "800 600 16 75\n800 x 600\n"); }, ", line 2: "},
        {"empty", [&] { writeFile(file, ""); }, ", no modes in the table"},
        {"missing", [&] { std::filesystem::remove(file); }, "cannot open the mode table"},
        {"huge",
         [&] {
             writeFile(file, "800 600 16 75\n");
             std::filesystem::resize_file(file, 65u << 20);  // sparse: costs no disk
         },
         ": larger than"},
        {"a folder", [&] { std::filesystem::create_directory(file); }, ": not a regular file"},
        {"a pipe nobody writes to", [&] { ::mkfifo(file.c_str(), 0600); }, ": not a regular file"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::filesystem::remove_all(file);
        c.make();
        std::vector<winuser::SimulatedMode> modes;
        std::string error;
        EXPECT_FALSE(winuser::loadModeTableFile(file, modes, error));
        EXPECT_NE(error.find(c.error), std::string::npos) << error;
        EXPECT_NE(error.find(file), std::string::npos) << error;
        EXPECT_TRUE(modes.empty());
    }
    // Through the calls: no invented modes, one line on stderr, and no fallback to the X server.
    std::filesystem::remove_all(file);
    writeFile(file, "800 600 16 75\n800 x 600 60\n");
    ProbeRun list = probe("env SCREENMODES_SIMULATED_MODES=" + file, "list");
    EXPECT_EQ(list.out, "count 0\n");
    EXPECT_EQ(list.err, "screenmodes: no display modes: mode table " + file +
                            ", line 2: height \"x\" is not a decimal number from 0 to 4294967295\n");
    EXPECT_EQ(probe("env SCREENMODES_SIMULATED_MODES=" + file, "set current").out, "query 0\nchange -1\n");
}

}  // namespace
