/*
 * Loads small files into memory with a size cap, creates folder paths, and swaps a file's contents
 * in one step. The reader and the folder maker stand alone; the replacement draws on the two
 * file-local helpers, one to pick a temporary name and one to write the text out. Failures come
 * back as text built from errno, so each message is formed before another system call can change
 * it.
 */
#include "winuser/ReadFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <random>

namespace winuser {

std::string readRegularFile(int fd, std::size_t maxSize, std::string& text) {
    text.clear();
    const std::string tooLarge = "larger than " + std::to_string(maxSize) + " bytes";
    struct stat st;
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) return "not a regular file";
    if (static_cast<unsigned long long>(st.st_size) > maxSize) return tooLarge;
    text.reserve(static_cast<std::size_t>(st.st_size));
    char buffer[65536];
    // Reads until end of file instead of trusting st_size, which only sizes the reservation. On an
    // error or an oversized file, text keeps whatever was read so far.
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return std::strerror(errno);
        if (n == 0) return {};
        text.append(buffer, static_cast<std::size_t>(n));
        if (text.size() > maxSize) return tooLarge;
    }
}

namespace {

bool writeAll(int fd, const std::string& text) {
    std::size_t done = 0;
    // One write may take only part of the data, so each pass resumes at done.
    while (done < text.size()) {
        ssize_t n = ::write(fd, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        done += static_cast<std::size_t>(n);
    }
    return true;
}

// Hidden, and not ending in the name's own suffix, so that nothing reading the folder takes a file
// left by a crash for the real one.
std::string temporaryName(const char* name) {
    static std::atomic<unsigned> counter{0};
    static thread_local std::mt19937 random{std::random_device{}()};
    return std::string(".") + name + "." + std::to_string(::getpid()) + "." + std::to_string(counter++) +
           "." + std::to_string(random());
}

}  // namespace

bool makeDirectories(const std::string& path, std::string& error) {
    // For "/a/b" this makes "/a", then "/a/b". Starting at 1 skips the leading slash, and an empty
    // path succeeds without creating anything.
    for (std::size_t pos = 1; pos <= path.size(); ++pos) {
        if (pos != path.size() && path[pos] != '/') continue;
        std::string part = path.substr(0, pos);
        if (::mkdir(part.c_str(), 0700) != 0 && errno != EEXIST) {
            error = "cannot create " + part + ": " + std::strerror(errno);
            return false;
        }
    }
    return true;
}

std::string replaceFileAt(int dirFd, const std::string& dir, const char* name, const std::string& text,
                          mode_t mode) {
    std::string tmp;
    int out = -1;
    for (int attempt = 0; attempt < 16 && out < 0; ++attempt) {
        tmp = temporaryName(name);
        // O_EXCL turns a name already taken into EEXIST, which earns a new name, up to 16 tries;
        // other errors end the loop at once. The umask still narrows mode.
        out = ::openat(dirFd, tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
        if (out < 0 && errno != EEXIST) break;
    }
    if (out < 0) return "cannot create a file in " + dir + ": " + std::strerror(errno);
    const std::string path = dir + "/" + tmp;
    std::string why;
    if (!writeAll(out, text))
        why = "cannot write " + path + ": " + std::strerror(errno);
    else if (::fsync(out) != 0)
        why = "cannot flush " + path + ": " + std::strerror(errno);
    // Closes on every path, but keeps the earlier error if there is one.
    if (::close(out) != 0 && why.empty()) why = "cannot write " + path + ": " + std::strerror(errno);
    if (why.empty() && ::renameat(dirFd, tmp.c_str(), dirFd, name) != 0)
        why = "cannot replace " + dir + "/" + name + ": " + std::strerror(errno);
    if (!why.empty()) {
        ::unlinkat(dirFd, tmp.c_str(), 0);
        return why;
    }
    // The rename is only durable once the folder is on disk too.
    ::fsync(dirFd);
    return {};
}

}  // namespace winuser
