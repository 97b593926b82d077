#include "winuser/Autostart.h"

#include "winuser/ReadFile.h"
#include "winuser/StoreFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace winuser {

const char autostartEntryName[] = "screenmodes-restore.desktop";

namespace {

const char restoreCommandName[] = "screenmodes-restore";
// An entry of ours is a few hundred bytes; anything much bigger is someone else's.
constexpr std::size_t maxEntrySize = 64 * 1024;

// Desktop entries are UTF-8 throughout, and the value of a key cannot hold a control character as
// such. A path that breaks either rule cannot be written down.
bool writable(const std::string& path) {
    for (std::size_t i = 0; i < path.size();) {
        const unsigned char c = path[i];
        if (c < 0x20 || c == 0x7f) return false;
        const std::size_t length = c < 0x80             ? 1
                                   : (c & 0xe0) == 0xc0 ? 2
                                   : (c & 0xf0) == 0xe0 ? 3
                                   : (c & 0xf8) == 0xf0 ? 4
                                                        : 0;
        if (length == 0 || i + length > path.size()) return false;
        for (std::size_t k = 1; k < length; ++k)
            if ((static_cast<unsigned char>(path[i + k]) & 0xc0) != 0x80) return false;
        i += length;
    }
    return !path.empty();
}

// The escapes of a string value: only the backslash can occur here, since writable() rules out the
// control characters.
std::string escapeString(const std::string& value) {
    std::string out;
    for (char c : value) {
        if (c == '\\') out += '\\';
        out += c;
    }
    return out;
}

std::string unescapeString(const std::string& value) {
    std::string out;
    for (std::size_t i = 0; i < value.size(); ++i) {
        if (value[i] == '\\' && i + 1 < value.size() && value[i + 1] == '\\') ++i;
        out += value[i];
    }
    return out;
}

// The value of key in entry text, as written (escaped); empty when the entry has no such line.
std::string rawValue(const std::string& text, const std::string& key) {
    const std::string head = "\n" + key + "=";
    const std::size_t at = text.find(head);
    if (at == std::string::npos) return {};
    const std::size_t begin = at + head.size();
    return text.substr(begin, text.find('\n', begin) - begin);
}

}  // namespace

std::string execValueOf(const std::string& program) {
    // The characters that make an argument need quotes; within quotes, a backslash goes before ", `,
    // $ and \. A literal % is %% whether quoted or not. The string escapes apply on top of all that.
    const bool quote = program.find_first_of(" \t\n\"'\\><~|&;$*?#()`") != std::string::npos;
    std::string argument = quote ? "\"" : "";
    for (char c : program) {
        if (quote && (c == '"' || c == '`' || c == '$' || c == '\\')) argument += '\\';
        argument += c;
        if (c == '%') argument += '%';
    }
    if (quote) argument += '"';
    // GLib (and so GNOME's session) looks for the program named first in Exec before it expands %%,
    // and finds no such file; env is always there, and is handed the path once %% is %.
    if (program.find('%') != std::string::npos) argument = "env " + argument;
    return escapeString(argument);
}

std::string autostartEntryFor(const std::string& restoreCommand) {
    return "# Written by screenmodes when it stored a display setting, to apply that setting again\n"
           "# when the session starts. Change this file and screenmodes leaves it as you made it.\n"
           "[Desktop Entry]\n"
           "Type=Application\n"
           "Name=Screen mode restore\n"
           "Comment=Sets the display mode stored by screenmodes again when the session starts\n"
           "Exec=" +
           execValueOf(restoreCommand) +
           "\n"
           // A program that was removed leaves its entry behind; the session skips it rather than
           // failing to start it at every login.
           "TryExec=" +
           escapeString(restoreCommand) +
           "\n"
           "NoDisplay=true\n"
           "Terminal=false\n";
}

bool writeAutostartEntry(const std::string& restoreCommand, std::string& error) {
    if (!writable(restoreCommand)) {
        error = "the path of " + std::string(restoreCommandName) +
                " cannot be written into an autostart entry (it is not UTF-8 or holds control characters)";
        return false;
    }
    const std::string home = configHome();
    if (home.empty()) {
        error = "no home folder for the autostart entry";
        return false;
    }
    // A folder that is a symbolic link is followed: the user put it there, as with the config folder
    // itself. The entry in it is another matter, below.
    const std::string dir = home + "/autostart";
    if (!makeDirectories(dir, error)) return false;
    Fd dirFd(::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (dirFd.get() < 0) {
        error = "cannot open " + dir + ": " + std::strerror(errno);
        return false;
    }

    const std::string wanted = autostartEntryFor(restoreCommand);
    Fd existing(::openat(dirFd.get(), autostartEntryName, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    if (existing.get() >= 0) {
        std::string text;
        if (!readRegularFile(existing.get(), maxEntrySize, text).empty()) return true;  // not ours
        if (text == wanted) return true;
        // Ours is exactly what we would write for the command it names; any change makes it the user's.
        if (text != autostartEntryFor(unescapeString(rawValue(text, "TryExec")))) return true;
    } else if (errno != ENOENT) {
        if (errno == ELOOP) return true;  // a link the user made; never written through
        error = "cannot read " + dir + "/" + autostartEntryName + ": " + std::strerror(errno);
        return false;
    }
    error = replaceFileAt(dirFd.get(), dir, autostartEntryName, wanted, 0644);
    return error.empty();
}

std::string restoreCommandBesideProgram() {
    char self[4096];
    const ssize_t n = ::readlink("/proc/self/exe", self, sizeof self - 1);
    if (n <= 0) return {};
    std::string path(self, static_cast<std::size_t>(n));
    const std::size_t slash = path.rfind('/');
    if (slash == std::string::npos) return {};
    path = path.substr(0, slash + 1) + restoreCommandName;
    struct stat st;
    if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode) || ::access(path.c_str(), X_OK) != 0)
        return {};
    return path;
}

void startRestoreAtLogin() {
    const std::string command = restoreCommandBesideProgram();
    if (command.empty()) return;  // a test program, or a copy of the program on its own
    std::string error;
    if (!writeAutostartEntry(command, error))
        std::fprintf(stderr, "screenmodes: the display setting may not be applied at the next login: %s\n",
                     error.c_str());
}

}  // namespace winuser
