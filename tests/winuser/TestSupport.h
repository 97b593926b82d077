// Helpers for the layer's tests: shell commands, what xrandr says about the test X server, scratch
// folders and environment settings that undo themselves.
#pragma once

#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <sys/wait.h>
#include <array>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "winuser/winuser.h"

namespace testing_support {

// Mode modeNum of device (the current one for null) through the real call, the record prepared as a
// caller prepares it. Without found, a failing query fails the test.
inline DEVMODEA query(DWORD modeNum, LPCSTR device = nullptr, BOOL* found = nullptr) {
    DEVMODEA mode;
    std::memset(&mode, 0, sizeof mode);
    mode.dmSize = sizeof mode;
    BOOL ok = EnumDisplaySettingsA(device, modeNum, &mode);
    if (found)
        *found = ok;
    else
        EXPECT_TRUE(ok) << "mode " << modeNum << " of " << (device ? device : "the current device");
    return mode;
}

// Runs cmd through the shell; returns its standard output (and standard error, with "2>&1").
inline std::string run(const std::string& cmd, int* exitCode = nullptr) {
    std::string out;
    FILE* pipe = ::popen(cmd.c_str(), "r");
    if (!pipe) return out;
    std::array<char, 4096> buffer;
    std::size_t n;
    while ((n = std::fread(buffer.data(), 1, buffer.size(), pipe)) > 0) out.append(buffer.data(), n);
    int status = ::pclose(pipe);
    if (exitCode) *exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return out;
}

struct XMode {
    unsigned id = 0;
    std::string name;
    unsigned width = 0, height = 0;
    double megahertz = 0;
    unsigned hTotal = 0, vTotal = 0;
    bool interlace = false, doubleScan = false, current = false;

    // The rate as RandR defines it, rounded to the nearest hertz.
    unsigned hertz() const {
        double v = doubleScan ? 2.0 * vTotal : interlace ? vTotal / 2.0 : vTotal;
        if (hTotal == 0 || v == 0) return 0;
        return static_cast<unsigned>(std::floor(megahertz * 1e6 / (hTotal * v) + 0.5));
    }
};

struct XState {
    unsigned screenWidth = 0, screenHeight = 0;
    std::vector<XMode> modes;  // of the output asked for, in xrandr's order
    std::optional<XMode> current() const {
        for (const XMode& m : modes)
            if (m.current) return m;
        return std::nullopt;
    }
};

// What `xrandr --verbose` reports for the screen and one output.
inline XState xrandr(const std::string& output = "DUMMY0") {
    XState state;
    std::istringstream in(run("xrandr --verbose 2>&1"));
    std::string line;
    bool inOutput = false;
    while (std::getline(in, line)) {
        const char* text = line.c_str();
        char name[256];
        unsigned id = 0, a = 0, b = 0;
        double megahertz = 0;
        int end = 0;
        if (line.rfind("Screen ", 0) == 0) {
            if (const char* current = std::strstr(text, "current "))
                std::sscanf(current, "current %u x %u", &state.screenWidth, &state.screenHeight);
        } else if (!line.empty() && line[0] != ' ' && line[0] != '\t') {
            inOutput = line.rfind(output + " ", 0) == 0;
        } else if (!inOutput) {
            continue;
        } else if (line.size() > 2 && line[2] != ' ' && line[2] != '\t' &&
                   std::sscanf(text, "  %255s (0x%x) %lfMHz%n", name, &id, &megahertz, &end) == 3) {
            XMode mode;
            mode.name = name;
            mode.id = id;
            mode.megahertz = megahertz;
            const std::string flags = line.substr(end);
            mode.interlace = flags.find("Interlace") != std::string::npos;
            mode.doubleScan = flags.find("DoubleScan") != std::string::npos;
            mode.current = flags.find("*current") != std::string::npos;
            state.modes.push_back(mode);
        } else if (state.modes.empty()) {
            continue;
        } else if (const char* h = std::strstr(text, "h: width");
                   h && std::sscanf(h, "h: width %u start %*u end %*u total %u", &a, &b) == 2) {
            state.modes.back().width = a;
            state.modes.back().hTotal = b;
        } else if (const char* v = std::strstr(text, "v: height");
                   v && std::sscanf(v, "v: height %u start %*u end %*u total %u", &a, &b) == 2) {
            state.modes.back().height = a;
            state.modes.back().vTotal = b;
        }
    }
    return state;
}

inline std::string readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

inline void writeFile(const std::string& path, const std::string& text) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << text;
}

// A scratch folder, removed with everything in it (and unmounted first if a test mounted it).
class TempDir {
public:
    TempDir() {
        std::string pattern = (std::filesystem::temp_directory_path() / "screenmodes-test.XXXXXX").string();
        path_ = ::mkdtemp(pattern.data());
    }
    ~TempDir() {
        if (mounted_) ::umount2(path_.c_str(), MNT_DETACH);
        std::error_code ec;
        std::filesystem::permissions(path_, std::filesystem::perms::owner_all, ec);
        std::filesystem::remove_all(path_, ec);
    }
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::string& path() const { return path_; }
    std::string operator/(const std::string& name) const { return path_ + "/" + name; }

    // Mounts a small tmpfs of its own on the folder; false when not allowed (not root).
    bool mountTmpfs(const std::string& size) {
        if (::geteuid() != 0) return false;
        mounted_ = ::mount("tmpfs", path_.c_str(), "tmpfs", 0, ("size=" + size + ",mode=0700").c_str()) == 0;
        return mounted_;
    }
    bool remountReadOnly() {
        return mounted_ && ::mount("tmpfs", path_.c_str(), "tmpfs", MS_REMOUNT | MS_RDONLY, nullptr) == 0;
    }

private:
    std::string path_;
    bool mounted_ = false;
};

// Sets (or with nullptr unsets) an environment variable for the scope.
class ScopedEnv {
public:
    ScopedEnv(const char* name, const char* value) : name_(name) {
        if (const char* old = std::getenv(name)) old_ = old;
        value ? ::setenv(name, value, 1) : ::unsetenv(name);
    }
    ~ScopedEnv() { old_ ? ::setenv(name_.c_str(), old_->c_str(), 1) : ::unsetenv(name_.c_str()); }

private:
    std::string name_;
    std::optional<std::string> old_;
};

inline double secondsSince(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Waits up to ten seconds for done() to hold: the state a test checks comes by events.
inline bool eventually(const std::function<bool()>& done) {
    const auto start = std::chrono::steady_clock::now();
    while (!done()) {
        if (secondsSince(start) > 10) return false;
        ::usleep(10'000);
    }
    return true;
}

// The device a listing is about now; empty when there is none.
inline std::string currentDevice() {
    BOOL found = FALSE;
    DEVMODEA mode = query(ENUM_CURRENT_SETTINGS, nullptr, &found);
    return found ? reinterpret_cast<const char*>(mode.dmDeviceName) : "";
}

// The change of a record, as a caller hands it over.
inline LONG change(DEVMODEA mode, DWORD flags = CDS_UPDATEREGISTRY) {
    return ChangeDisplaySettingsA(&mode, flags);
}

}  // namespace testing_support
