// The RandR backend: the display-settings service on an X server with RandR 1.2 or later that is not
// Xwayland. Its "registry" is the layer's own store (StoreFile.h).
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "winuser/DisplayService.h"

namespace winuser {

class RandrService : public DisplayService {
public:
    // Waits for the server since connecting (the connection's own setup aside): requests sent together
    // and answered in one wait count once.
    virtual std::uint64_t roundTrips() const = 0;
    // Replies waited for so far, one for each request in those waits.
    virtual std::uint64_t replies() const = 0;
};

// Connects to $DISPLAY. Null, with why set to one line for the user, when there is no X server to
// reach, it lacks RandR 1.2, or it is Xwayland, whose modes are emulated.
std::unique_ptr<RandrService> openRandrService(std::string& why);

}  // namespace winuser
