// A file a desktop's own settings tool keeps under the user's configuration folder, read as it is and
// replaced all at once with only the changed output's values rewritten (MATE's monitors.xml, LXDE's
// autostart entry for xrandr, LXQt's monitor settings).
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <string>
#include <utility>
#include <vector>

namespace winuser {

// Where a desktop keeps its file, and what messages call it.
struct DesktopFilePlace {
    const char* folder;  // under the configuration folder; "" for the folder itself
    const char* name;
    const char* what;     // "MATE's display settings (monitors.xml)"
    std::size_t maxSize;  // far larger than any real one
};

struct DesktopFile {
    std::string dir;   // the folder it is in
    std::string name;  // its name there
    std::string text;
    mode_t mode = 0644;
    bool missing = false;  // there is no such file (nor folder)

    std::string path() const { return dir + "/" + name; }
};

// Reads $XDG_CONFIG_HOME/<folder>/<name> into file, up to its maxSize bytes. Returns empty on success,
// else why not: file.missing is set when there is none, or no home folder; a symbolic link is not
// followed, nor anything but a regular file read.
std::string readDesktopFile(const DesktopFilePlace& place, DesktopFile& file);

// Replaces the file with text, atomically, keeping its mode; empty on success, else why not (the file
// is then as it was).
std::string replaceDesktopFile(const DesktopFile& file, const std::string& text);

// A span of a file's text.
struct Span {
    std::size_t begin = 0, end = 0;
};

// text with each span replaced by its new text; the spans do not overlap.
std::string withReplaced(std::string text, std::vector<std::pair<Span, std::string>> edits);

// For the files' own messages: "<what> not updated: <why>" on one line of standard error.
void sayNotUpdated(const DesktopFilePlace& place, const std::string& why);

}  // namespace winuser
