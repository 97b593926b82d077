// Starts the test compositor for a test or a benchmark, stops it by its process id, and speaks its
// control channel (main.cpp). The compositor finds its socket in XDG_RUNTIME_DIR, which the caller sets.
#pragma once

#include <fcntl.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>

namespace testcompositor {

class TestCompositor {
public:
    // Writes description (main.cpp's format) to dir/outputs and starts the compositor with it on the
    // Wayland socket named, its control channel at dir/control, for protocol.
    TestCompositor(std::string binary, const std::string& dir, std::string socket,
                   const std::string& description, std::string protocol = "kde")
        : binary_(std::move(binary)),
          socket_(std::move(socket)),
          protocol_(std::move(protocol)),
          outputs_(dir + "/outputs"),
          control_(dir + "/control") {
        std::ofstream(outputs_) << description;
        start();
    }
    ~TestCompositor() { stop(SIGTERM); }
    TestCompositor(const TestCompositor&) = delete;
    TestCompositor& operator=(const TestCompositor&) = delete;

    pid_t pid() const { return pid_; }

    // After the caller killed it: a new one on the same socket.
    void restart() {
        if (pid_ > 0) ::waitpid(pid_, nullptr, 0);
        pid_ = -1;
        start();
    }

    // One command on the control channel, and its one-line answer (empty if there was none).
    std::string control(const std::string& command) const {
        const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::strncpy(address.sun_path, control_.c_str(), sizeof address.sun_path - 1);
        std::string answer;
        const std::string line = command + "\n";
        if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
            ::write(fd, line.data(), line.size()) == ssize_t(line.size())) {
            char c;
            while (::read(fd, &c, 1) == 1 && c != '\n') answer += c;
        }
        ::close(fd);
        return answer;
    }

private:
    void start() {
        int out[2];
        if (::pipe2(out, O_CLOEXEC) != 0) throw std::runtime_error("pipe");
        std::filesystem::remove(control_);
        pid_ = ::fork();
        if (pid_ == 0) {
            // A process group of its own, whose parent (the test) is in another: never orphaned, so
            // that the kernel never continues it behind a test that stopped it (it continues the
            // stopped processes of a group that becomes orphaned).
            ::setpgid(0, 0);
            ::dup2(out[1], 1);
            ::execl(binary_.c_str(), binary_.c_str(), "--protocol", protocol_.c_str(), "--socket",
                    socket_.c_str(), "--outputs", outputs_.c_str(), "--control", control_.c_str(), nullptr);
            ::_exit(127);
        }
        ::close(out[1]);
        char ready[6] = {};
        const bool up = ::read(out[0], ready, 5) == 5 && std::strcmp(ready, "ready") == 0;
        ::close(out[0]);
        if (!up) {
            stop(SIGKILL);
            throw std::runtime_error("the test compositor did not start: " + binary_);
        }
    }

    void stop(int signal) {
        if (pid_ <= 0) return;
        ::kill(pid_, SIGCONT);
        ::kill(pid_, signal);
        ::waitpid(pid_, nullptr, 0);
        pid_ = -1;
    }

    std::string binary_, socket_, protocol_, outputs_, control_;
    pid_t pid_ = -1;
};

}  // namespace testcompositor
