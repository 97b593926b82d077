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
    Fd fd(::open(file.path().c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK));
    if (fd.get() < 0) {
        file.missing = errno == ENOENT || errno == ENOTDIR;
        return errno == ELOOP ? "it is a symbolic link, which is left as it is" : std::strerror(errno);
    }
    struct stat st {};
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
    for (const auto& [span, value] : edits) text.replace(span.begin, span.end - span.begin, value);
    return text;
}

void sayNotUpdated(const DesktopFilePlace& place, const std::string& why) {
    std::fprintf(stderr, "screenmodes: %s not updated: %s\n", place.what, why.c_str());
}

}  // namespace winuser
