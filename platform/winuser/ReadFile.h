// Reading a file of bounded size that this layer is told to trust only so far (the settings store,
// a mode table), and replacing a file of its own (the store, the autostart entry) all at once.
#pragma once

#include <sys/types.h>
#include <unistd.h>

#include <cstddef>
#include <string>

namespace winuser {

// An open file descriptor, closed when it goes.
class Fd {
public:
    explicit Fd(int fd = -1) : fd_(fd) {}
    ~Fd() {
        if (fd_ >= 0) ::close(fd_);
    }
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    int get() const { return fd_; }

private:
    int fd_;
};

// Reads all of the open file fd into text. Refuses anything but a regular file (a FIFO or a device
// could block or never end) and more than maxSize bytes, checked as it reads since the file may grow
// meanwhile. Returns empty on success, else why not: "not a regular file", "larger than N bytes" or
// the system's error.
std::string readRegularFile(int fd, std::size_t maxSize, std::string& text);

// Creates each missing folder of path, owner-only as XDG asks for the config home. False, with error
// set, when one cannot be made.
bool makeDirectories(const std::string& path, std::string& error);

// Replaces the file name in the open folder dirFd (called dir in messages) with one holding text and
// the given mode: a new file is written beside it, flushed, renamed over it, and the folder flushed.
// Readers see the old file or the new one, never a part; a symbolic link at name is replaced, never
// written through. Returns empty on success, else why not; the old file is then as it was and no new
// file is left behind.
std::string replaceFileAt(int dirFd, const std::string& dir, const char* name, const std::string& text,
                          mode_t mode);

}  // namespace winuser
