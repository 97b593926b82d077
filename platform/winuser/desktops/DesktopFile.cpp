/*
 * Reads a desktop's settings file, hands its text to an editing callback and swaps in the new text
 * when it differs. keepFileInStep drives that path: readDesktopFile fills a DesktopFile with
 * folder, name, mode and text, and replaceDesktopFile later reuses the first three, so a read has
 * to come before a replace. markOfFile takes the same reading path but never writes. The remaining
 * functions work on text alone, for the callbacks that parse and edit these files.
 */
#include "winuser/desktops/DesktopFile.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "winuser/ReadFile.h"
#include "winuser/StoreFile.h"

namespace winuser {

std::string readDesktopFile(const DesktopFilePlace& place, DesktopFile& file) {
    file = DesktopFile{};
    const std::string home = configHome();
    if (home.empty()) {
        file.missing = true;
        return "there is no home folder";
    }
    file.dir = *place.folder ? home + "/" + place.folder : home;
    file.name = place.name;
    // O_NONBLOCK keeps the open from hanging when a FIFO without a writer sits at this path;
    // O_NOFOLLOW turns a symbolic link there into ELOOP.
    Fd fd(::open(file.path().c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK));
    if (fd.get() < 0) {
        file.missing = errno == ENOENT || errno == ENOTDIR;
        return errno == ELOOP ? "it is a symbolic link, which is left as it is" : std::strerror(errno);
    }
    struct stat st {};
    // The mask drops the file type and keeps the permission bits, which replaceDesktopFile passes
    // on. If fstat fails, the default 0644 stands.
    if (::fstat(fd.get(), &st) == 0) file.mode = st.st_mode & 07777;
    return readRegularFile(fd.get(), place.maxSize, file.text);
}

std::string replaceDesktopFile(const DesktopFile& file, const std::string& text) {
    Fd dirFd(::open(file.dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (dirFd.get() < 0) return file.dir + ": " + std::strerror(errno);
    return replaceFileAt(dirFd.get(), file.dir, file.name.c_str(), text, file.mode);
}

std::string withReplaced(std::string text, std::vector<std::pair<Span, std::string>> edits) {
    // From the last to the first, so that the spans not yet replaced stay where they are.
    std::sort(edits.begin(), edits.end(), [](auto& a, auto& b) { return a.first.begin > b.first.begin; });
    // Spans are half-open. With edits at 5-8 and 20-24, the one at 20 goes first, so a longer
    // value there cannot shift 5-8.
    for (const auto& [span, value] : edits) text.replace(span.begin, span.end - span.begin, value);
    return text;
}

void sayNotUpdated(const DesktopFilePlace& place, const std::string& why) {
    std::fprintf(stderr, "screenmodes: %s not updated: %s\n", place.what, why.c_str());
}

bool isUtf8Text(std::string_view text) {
    const auto* s = reinterpret_cast<const unsigned char*>(text.data());
    const std::size_t n = text.size();
    for (std::size_t i = 0; i < n;) {
        const unsigned c = s[i];
        if (c == 0) return false;
        if (c < 0x80) {
            ++i;
            continue;
        }
        // The shortest form only, no surrogates, nothing beyond U+10FFFF.
        std::size_t length = 0;
        // Only the second byte's range depends on the lead byte: E0 80 would be an overlong form,
        // ED A0 a surrogate, and F4 90 lies beyond U+10FFFF.
        unsigned low = 0x80, high = 0xbf;
        if (c >= 0xc2 && c <= 0xdf) {
            length = 2;
        } else if (c >= 0xe0 && c <= 0xef) {
            length = 3;
            if (c == 0xe0) low = 0xa0;
            if (c == 0xed) high = 0x9f;
        } else if (c >= 0xf0 && c <= 0xf4) {
            length = 4;
            if (c == 0xf0) low = 0x90;
            if (c == 0xf4) high = 0x8f;
        } else {
            return false;
        }
        // The length test comes first, so a sequence cut off by the end of the text is refused
        // before its missing bytes are read.
        if (n - i < length || s[i + 1] < low || s[i + 1] > high) return false;
        for (std::size_t k = 2; k < length; ++k)
            if (s[i + k] < 0x80 || s[i + k] > 0xbf) return false;
        i += length;
    }
    return true;
}

bool madeOf(std::string_view s, std::string_view punctuation) {
    return !s.empty() && std::all_of(s.begin(), s.end(), [&](char c) {
        return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
               punctuation.find(c) != std::string_view::npos;
    });
}

std::string shown(std::string_view name) {
    std::size_t end = std::min<std::size_t>(name.size(), 64);
    while (end < name.size() && (static_cast<unsigned char>(name[end]) & 0xc0) == 0x80) --end;
    std::string s(name.substr(0, end));
    // The cast matters where char is signed: bytes from 0x80 up would compare below 0x20, and
    // non-ASCII letters would turn into '?'.
    for (char& c : s)
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) c = '?';
    return end < name.size() ? s + "..." : s;
}

std::string lineOf(std::string_view text, std::size_t offset) {
    const std::size_t line = 1 + std::count(text.begin(), text.begin() + std::min(offset, text.size()), '\n');
    return "line " + std::to_string(line) + ": ";
}

std::string keepFileInStep(const DesktopFilePlace& place, const std::function<FileEdit(std::string_view)>& edit) {
    DesktopFile file;
    std::string why = readDesktopFile(place, file);
    // No file: the desktop's settings were never saved, and it sets nothing at login.
    if (file.missing) return {};
    FileEdit result;
    if (why.empty()) result = edit(file.text);
    if (!why.empty() || !result.why.empty()) {
        sayNotUpdated(place, file.path() + ": " + (why.empty() ? result.why : why));
        return {};
    }
    if (!result.concerned) return {};
    // An unchanged text skips the write yet still yields its mark. A failed write yields none,
    // since the file does not hold the new values.
    if (result.text != file.text && !(why = replaceDesktopFile(file, result.text)).empty()) {
        sayNotUpdated(place, why);
        return {};
    }
    return result.mark;
}

std::optional<std::string> markOfFile(const DesktopFilePlace& place,
                                      const std::function<std::optional<std::string>(std::string_view)>& mark) {
    DesktopFile file;
    // A missing file and a failed read look the same to the caller, and neither prints a message
    // here.
    if (!readDesktopFile(place, file).empty()) return std::nullopt;
    return mark(file.text);
}

}  // namespace winuser
