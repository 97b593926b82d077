// Reading a file of bounded size that this layer is told to trust only so far (the settings store,
// a mode table).
#pragma once

#include <cstddef>
#include <string>

namespace winuser {

// Reads all of the open file fd into text. Refuses anything but a regular file (a FIFO or a device
// could block or never end) and more than maxSize bytes, checked as it reads since the file may grow
// meanwhile. Returns empty on success, else why not: "not a regular file", "larger than N bytes" or
// the system's error.
std::string readRegularFile(int fd, std::size_t maxSize, std::string& text);

}  // namespace winuser
