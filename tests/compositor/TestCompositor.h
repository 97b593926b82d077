// The test compositor as a test starts it: in a scratch folder that is its runtime folder, HOME and
// config home, on the socket WAYLAND_DISPLAY names, with the outputs given, and a control channel; and
// the wait for a state that comes by a compositor's events.
#pragma once

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>

#include "../winuser/TestSupport.h"

namespace testing_support {

inline double secondsSince(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Waits up to ten seconds for done() to hold: the state a test checks comes by the compositor's events.
inline bool eventually(const std::function<bool()>& done) {
    const auto start = std::chrono::steady_clock::now();
    while (!done()) {
        if (secondsSince(start) > 10) return false;
        ::usleep(10'000);
    }
    return true;
}

class TestCompositor {
public:
    // protocol is one of test-compositor's (kde, wlr); desktop goes into XDG_CURRENT_DESKTOP.
    TestCompositor(std::string protocol, const std::string& outputs, const char* desktop)
        : protocol_(std::move(protocol)) {
        ::setenv("XDG_RUNTIME_DIR", dir_.path().c_str(), 1);
        ::setenv("HOME", dir_.path().c_str(), 1);
        ::setenv("XDG_CONFIG_HOME", (dir_ / "config").c_str(), 1);
        ::setenv("WAYLAND_DISPLAY", "screenmodes-test", 1);
        ::setenv("XDG_SESSION_TYPE", "wayland", 1);
        ::setenv("XDG_CURRENT_DESKTOP", desktop, 1);
        ::unsetenv("DISPLAY");
        writeFile(dir_ / "outputs", outputs);
        start();
    }
    ~TestCompositor() { stop(); }
    TestCompositor(const TestCompositor&) = delete;
    TestCompositor& operator=(const TestCompositor&) = delete;

    pid_t pid() const { return pid_; }

    // Ends it (if the test has not) and starts a new one with the outputs as first given.
    void restart() {
        stop();
        start();
    }

    // One command on the control channel, and its answer.
    std::string control(const std::string& command) {
        const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::strncpy(address.sun_path, (dir_ / "control").c_str(), sizeof address.sun_path - 1);
        std::string answer;
        if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
            ::write(fd, (command + "\n").data(), command.size() + 1) > 0) {
            char c;
            while (::read(fd, &c, 1) == 1 && c != '\n') answer += c;
        }
        ::close(fd);
        return answer;
    }

private:
    void stop() {
        if (pid_ <= 0) return;
        ::kill(pid_, SIGCONT);
        ::kill(pid_, SIGTERM);
        ::waitpid(pid_, nullptr, 0);
        pid_ = -1;
    }

    void start() {
        int out[2];
        ASSERT_EQ(::pipe2(out, O_CLOEXEC), 0);
        const std::string outputs = dir_ / "outputs", control = dir_ / "control";
        std::filesystem::remove(control);
        pid_ = ::fork();
        if (pid_ == 0) {
            ::dup2(out[1], 1);
            ::execl(TEST_COMPOSITOR, TEST_COMPOSITOR, "--protocol", protocol_.c_str(), "--socket",
                    "screenmodes-test", "--outputs", outputs.c_str(), "--control", control.c_str(), nullptr);
            ::_exit(127);
        }
        ::close(out[1]);
        char ready[6] = {};
        ASSERT_EQ(::read(out[0], ready, 5), 5);
        ::close(out[0]);
        ASSERT_STREQ(ready, "ready");
    }

    std::string protocol_;
    TempDir dir_;
    pid_t pid_ = -1;
};

}  // namespace testing_support
