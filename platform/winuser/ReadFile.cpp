#include "winuser/ReadFile.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace winuser {

std::string readRegularFile(int fd, std::size_t maxSize, std::string& text) {
    text.clear();
    const std::string tooLarge = "larger than " + std::to_string(maxSize) + " bytes";
    struct stat st;
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) return "not a regular file";
    if (static_cast<unsigned long long>(st.st_size) > maxSize) return tooLarge;
    text.reserve(static_cast<std::size_t>(st.st_size));
    char buffer[65536];
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return std::strerror(errno);
        if (n == 0) return {};
        text.append(buffer, static_cast<std::size_t>(n));
        if (text.size() > maxSize) return tooLarge;
    }
}

}  // namespace winuser
