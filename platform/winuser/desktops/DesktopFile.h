// A file a desktop's own settings tool keeps under the user's configuration folder, read as it is and
// replaced all at once with only the changed output's values rewritten (MATE's monitors.xml, LXDE's
// autostart entry for xrandr, LXQt's monitor settings).
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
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

// Whether text is UTF-8 throughout, without NUL bytes: each desktop's reader takes nothing else for text
// (GLib's key file and markup readers refuse the file, Qt reads it as something else than is there).
bool isUtf8Text(std::string_view text);

// What keeping a desktop's file in step with a change makes of its text. A file is rewritten only when
// the whole of it is valid as the desktop's own reader reads it, and of the shape the desktop's own
// tool writes; else why says what is wrong (one line, and the file is left byte for byte).
struct FileEdit {
    std::string why;
    bool concerned = false;  // the file sets the changed output at login: text and mark are set
    std::string text;        // the file with only the output's values rewritten
    std::string mark;        // what it holds for the output then
};

// Reads the file at place, edits it and replaces it when it changed: the mark of what it holds for the
// output now, or empty where there is no such file, it leaves the output alone, or it was left as it
// was (with one line on standard error).
std::string keepFileInStep(const DesktopFilePlace& place, const std::function<FileEdit(std::string_view)>& edit);

// The mark read of the file at place, or nullopt where there is none, it cannot be read or mark gives
// none.
std::optional<std::string> markOfFile(const DesktopFilePlace& place,
                                      const std::function<std::optional<std::string>(std::string_view)>& mark);

// Whether s is not empty and made of ASCII letters, digits and the characters of punctuation alone.
bool madeOf(std::string_view s, std::string_view punctuation);

// A name read from a file, fit for a message of one line: control characters shown as '?', and at
// most 64 bytes of it (cut where a character begins).
std::string shown(std::string_view name);

// "line N: " for the line that the byte at offset is on, for the messages of the readers.
std::string lineOf(std::string_view text, std::size_t offset);

}  // namespace winuser
