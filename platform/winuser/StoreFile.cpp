#include "winuser/StoreFile.h"

#include "winuser/Autostart.h"
#include "winuser/ReadFile.h"

#include <fcntl.h>
#include <pwd.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace winuser {

namespace {

const char storeFileName[] = "settings";
const char lockFileName[] = ".lock";
// Far more than any real set of outputs needs; a bigger file is not ours, or damaged.
constexpr std::size_t maxStoreSize = 1 << 20;

std::string errnoText(int err) {
    return std::strerror(err);
}

// Opens the store's folder itself, refusing one that is a symbolic link.
// errno is kept for the caller.
int openStoreDirectory(const std::string& dir, std::string& error) {
    int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) {
        const int err = errno;
        error = "cannot open " + dir + ": " + errnoText(err);
        errno = err;
    }
    return fd;
}

StoreState readStoreAt(int dirFd, const std::string& path, std::vector<StoredSetting>& settings,
                       std::string& error) {
    settings.clear();
    Fd fd(::openat(dirFd, storeFileName, O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK));
    if (fd.get() < 0) {
        if (errno == ENOENT) return StoreState::Missing;
        error = path + (errno == ELOOP ? ": is a symbolic link" : ": " + errnoText(errno));
        return StoreState::Damaged;
    }
    std::string text;
    std::string why = readRegularFile(fd.get(), maxStoreSize, text);
    if (!why.empty() || !parseStore(text, settings, why)) {
        error = path + ": " + why;
        return StoreState::Damaged;
    }
    return StoreState::Ok;
}

}  // namespace

std::string configHome() {
    const char* xdg = std::getenv("XDG_CONFIG_HOME");
    if (xdg && xdg[0] == '/') return xdg;
    const char* home = std::getenv("HOME");
    if (home && home[0] == '/') return std::string(home) + "/.config";
    if (passwd* pw = ::getpwuid(::getuid()); pw && pw->pw_dir && pw->pw_dir[0] == '/')
        return std::string(pw->pw_dir) + "/.config";
    return {};
}

std::string storeDirectory() {
    std::string home = configHome();
    return home.empty() ? std::string() : home + "/screenmodes";
}

StoreState loadStore(std::vector<StoredSetting>& settings, std::string& error) {
    settings.clear();
    std::string dir = storeDirectory();
    if (dir.empty()) return StoreState::Missing;
    Fd dirFd(openStoreDirectory(dir, error));
    if (dirFd.get() < 0) {
        if (errno == ENOENT) {
            error.clear();
            return StoreState::Missing;
        }
        return StoreState::Damaged;
    }
    return readStoreAt(dirFd.get(), dir + "/" + storeFileName, settings, error);
}

bool findStoredSetting(const std::string& output, StoredSetting& setting) {
    std::vector<StoredSetting> settings;
    std::string error;
    if (loadStore(settings, error) != StoreState::Ok) return false;
    // The writer keeps one line per output; should a hand-edited file hold more, the last one counts.
    for (auto it = settings.rbegin(); it != settings.rend(); ++it)
        if (it->output == output) {
            setting = *it;
            return true;
        }
    return false;
}

namespace {

// Runs change on the stored settings and writes the result, under the store's lock: two programs
// storing at once must not lose each other's outputs. Without a lock file (a read-only folder) the
// write fails anyway.
template <typename Change>
bool rewriteStore(std::string& error, Change change) {
    std::string dir = storeDirectory();
    if (dir.empty()) {
        error = "no home folder for the display settings store";
        return false;
    }
    if (!makeDirectories(dir, error)) return false;
    Fd dirFd(openStoreDirectory(dir, error));
    if (dirFd.get() < 0) return false;
    const std::string path = dir + "/" + storeFileName;

    Fd lock(::openat(dirFd.get(), lockFileName, O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (lock.get() >= 0)
        while (::flock(lock.get(), LOCK_EX) != 0 && errno == EINTR) {
        }

    std::vector<StoredSetting> settings;
    std::string why;
    if (readStoreAt(dirFd.get(), path, settings, why) == StoreState::Damaged) {
        error = "not replacing a store that cannot be read: " + why;
        return false;
    }
    change(settings);
    error = replaceFileAt(dirFd.get(), dir, storeFileName, formatStore(settings), 0600);
    return error.empty();
}

}  // namespace

bool storeSetting(const StoredSetting& setting, std::string& error) {
    return rewriteStore(error, [&](std::vector<StoredSetting>& settings) {
        bool replaced = false;
        for (StoredSetting& s : settings)
            if (s.output == setting.output) {
                s = setting;
                replaced = true;
            }
        if (!replaced) settings.push_back(setting);
    });
}

bool forgetSetting(const std::string& output, std::string& error) {
    return rewriteStore(error, [&](std::vector<StoredSetting>& settings) {
        std::erase_if(settings, [&](const StoredSetting& s) { return s.output == output; });
    });
}

LONG storeChangedSetting(StoredSetting setting, const Recording& recording) {
    // The desktop records it and applies it at login: a second restore of ours could only undo a
    // choice the user makes later in the desktop's settings.
    if (!recording.ours) return DISP_CHANGE_SUCCESSFUL;
    setting.desktopMark = recording.desktopMark;
    std::string error;
    if (storeSetting(setting, error)) {
        startRestoreAtLogin();
        return DISP_CHANGE_SUCCESSFUL;
    }
    std::fprintf(stderr, "screenmodes: display setting not stored: %s\n", error.c_str());
    return DISP_CHANGE_NOTUPDATED;
}

}  // namespace winuser
