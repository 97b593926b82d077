// Start-up to the first painted frame, as a whole process, for the program and for the baseline, run
// alternately on the same display. For each run: the time from starting the process to the moment
// its window's pixels are on the screen, and the process's peak resident memory.
//
//   screenmodes_startup_bench [--runs N] [--check] [--wayland [--row Y] | --sway] PROGRAM BASELINE
//
// With --check, the exit code says whether the program is within 1.1 times the baseline on both.
// With --wayland, both run as Wayland clients of a compositor that shows its output as a window on an
// X display (SCREENMODES_TEST_HOST_DISPLAY): the nested GNOME of scripts/with-gnome-wayland, or KWin
// under scripts/with-kwin-wayland --windowed. A Wayland compositor tells no client where a window is,
// so the first frame is the moment row Y of the host display (200 unless given; KWin centres a new
// window, below that row) first changes. With --sway, both run as Wayland clients of the headless sway
// of scripts/with-sway, which has no screen to look at: the first frame is the moment sway maps the
// window (the "new" window event of its IPC), which it does once the client has committed its first
// painted buffer.
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "XHarness.h"

using namespace xharness;

namespace {

struct Sample {
    double firstFrameMs;
    double peakMiB;
};

// A row across the nested compositor's output, which a new window covers where it is placed.
int waylandRow = 200;

Sample runOnceOnWayland(Display& host, const std::string& path) {
    const Point row{0, waylandRow};
    const std::vector<uint32_t> empty = host.grab(row, host.width(), 1);
    const auto start = Clock::now();
    Process process({path}, {"QT_QPA_PLATFORM=wayland"});
    const auto painted = host.waitForChange(row, host.width(), 1, empty, std::chrono::seconds(20));
    long peakKiB = process.terminate();
    // mutter takes the window away in its own time; the next run starts on an empty desktop.
    host.waitFor(row, host.width(), 1, empty, std::chrono::seconds(20));
    return {std::chrono::duration<double, std::milli>(painted - start).count(), double(peakKiB) / 1024.0};
}

Sample runOnce(Display& display, const std::string& path) {
    // Nothing else is on the screen between runs, so the root's background is what "not painted yet"
    // looks like.
    const uint32_t background = display.pixels({{0, 0}})[0];
    const auto start = Clock::now();
    Process process({path}, {});
    auto painted = waitForFirstFrame(display, process.pid(), background).second;
    long peakKiB = process.terminate();
    // Let the server take the window down before the next run looks at the background.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    return {std::chrono::duration<double, std::milli>(painted - start).count(), double(peakKiB) / 1024.0};
}

// sway's window events, through its IPC socket (SWAYSOCK): subscribed before the first run, so that
// none is missed.
class SwayEvents {
public:
    SwayEvents() {
        const char* path = std::getenv("SWAYSOCK");
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        if (!path || std::strlen(path) >= sizeof address.sun_path) throw std::runtime_error("no SWAYSOCK");
        std::strcpy(address.sun_path, path);
        fd_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (fd_ < 0 || ::connect(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0)
            throw std::runtime_error(std::string("cannot reach sway at ") + path);
        send(subscribe, R"(["window"])");
        std::uint32_t type = 0;
        const std::string reply = receive(type);
        if (type != subscribe || reply.find("true") == std::string::npos)
            throw std::runtime_error("sway refused the subscription: " + reply);
    }
    ~SwayEvents() { ::close(fd_); }

    // Waits for a window event whose change is `change` ("new", "close"); returns when it came.
    Clock::time_point waitFor(const char* change) {
        const std::string compact = std::string("\"change\":\"") + change + "\"";
        const std::string spaced = std::string("\"change\": \"") + change + "\"";
        for (;;) {
            std::uint32_t type = 0;
            const std::string event = receive(type);
            if (event.find(compact) != std::string::npos || event.find(spaced) != std::string::npos)
                return Clock::now();
        }
    }

private:
    // i3's IPC, which sway speaks: "i3-ipc", the payload's length and the message type (host order),
    // the payload.
    static constexpr std::uint32_t subscribe = 2;

    void send(std::uint32_t type, const std::string& payload) {
        std::string message = "i3-ipc";
        const std::uint32_t header[2] = {std::uint32_t(payload.size()), type};
        message.append(reinterpret_cast<const char*>(header), sizeof header).append(payload);
        if (::write(fd_, message.data(), message.size()) != ssize_t(message.size()))
            throw std::runtime_error("cannot write to sway");
    }
    void read(void* to, std::size_t size) {
        for (std::size_t got = 0; got < size;) {
            const ssize_t n = ::read(fd_, static_cast<char*>(to) + got, size - got);
            if (n <= 0) throw std::runtime_error("sway went away");
            got += std::size_t(n);
        }
    }
    std::string receive(std::uint32_t& type) {
        char magic[6];
        std::uint32_t header[2];
        read(magic, sizeof magic);
        read(header, sizeof header);
        type = header[1] & 0x7fffffffu;  // events have the high bit set
        std::string payload(header[0], '\0');
        read(payload.data(), payload.size());
        return payload;
    }

    int fd_ = -1;
};

Sample runOnceOnSway(SwayEvents& events, const std::string& path) {
    const auto start = Clock::now();
    Process process({path}, {"QT_QPA_PLATFORM=wayland"});
    const auto mapped = events.waitFor("new");
    long peakKiB = process.terminate();
    events.waitFor("close");
    return {std::chrono::duration<double, std::milli>(mapped - start).count(), double(peakKiB) / 1024.0};
}

}  // namespace

int main(int argc, char** argv) {
    int runs = 15;
    bool check = false, wayland = false, sway = false;
    std::vector<std::string> paths;
    for (int i = 1; i < argc; ++i) {
        if (!std::strcmp(argv[i], "--runs") && i + 1 < argc)
            runs = std::atoi(argv[++i]);
        else if (!std::strcmp(argv[i], "--check"))
            check = true;
        else if (!std::strcmp(argv[i], "--wayland"))
            wayland = true;
        else if (!std::strcmp(argv[i], "--row") && i + 1 < argc)
            waylandRow = std::atoi(argv[++i]);
        else if (!std::strcmp(argv[i], "--sway"))
            sway = true;
        else
            paths.push_back(argv[i]);
    }
    if (paths.size() != 2 || runs < 1 || (wayland && sway)) {
        std::fprintf(stderr,
                     "usage: %s [--runs N] [--check] [--wayland [--row Y] | --sway] PROGRAM BASELINE\n",
                     argv[0]);
        return 2;
    }
    try {
        const char* host = std::getenv("SCREENMODES_TEST_HOST_DISPLAY");
        if (wayland && !host)
            throw std::runtime_error(
                "--wayland runs inside scripts/with-gnome-wayland or with-kwin-wayland --windowed");
        if (sway && !std::getenv("SWAYSOCK"))
            throw std::runtime_error("--sway runs inside scripts/with-sway");
        std::unique_ptr<Display> display;
        std::unique_ptr<SwayEvents> events;
        if (sway)
            events = std::make_unique<SwayEvents>();
        else
            display = std::make_unique<Display>(wayland ? host : nullptr);
        auto measure = [&](const std::string& path) {
            return sway      ? runOnceOnSway(*events, path)
                   : wayland ? runOnceOnWayland(*display, path)
                             : runOnce(*display, path);
        };
        // One run of each first, so that both find the font and shader caches equally warm.
        measure(paths[0]);
        measure(paths[1]);
        std::vector<double> time[2], memory[2];
        for (int r = 0; r < runs; ++r) {
            // Alternate which one goes first, so that neither always follows the other.
            for (int k = 0; k < 2; ++k) {
                int which = (r % 2) ? 1 - k : k;
                Sample s = measure(paths[which]);
                time[which].push_back(s.firstFrameMs);
                memory[which].push_back(s.peakMiB);
            }
        }
        double t0 = median(time[0]), t1 = median(time[1]), m0 = median(memory[0]), m1 = median(memory[1]);
        std::printf("start-up to first painted frame%s, medians of %d runs\n",
                    sway      ? " on sway (mapped)"
                    : wayland ? " on Wayland"
                              : "",
                    runs);
        std::printf("  %-10s %8.1f ms  %7.1f MiB peak  (%s)\n", "program", t0, m0, paths[0].c_str());
        std::printf("  %-10s %8.1f ms  %7.1f MiB peak  (%s)\n", "baseline", t1, m1, paths[1].c_str());
        std::printf("  ratio      %8.2f x   %7.2f x      (target: at most 1.10 x on both)\n", t0 / t1,
                    m0 / m1);
        if (check && (t0 > 1.1 * t1 || m0 > 1.1 * m1)) return 1;
        return 0;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "screenmodes_startup_bench: %s\n", e.what());
        return 2;
    }
}
