// The RandR backend: the display-settings service on an X server with RandR 1.2 or later.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "winuser/backend.h"

namespace winuser {

class RandrBackend : public Backend {
public:
    // Names of the outputs that have a monitor connected, in the server's order.
    virtual std::vector<std::string> connectedOutputs() = 0;
    // Requests sent so far whose reply was waited for: the cost a listing pays in round trips.
    virtual std::uint64_t roundTrips() const = 0;
};

// Connects to $DISPLAY. Null, with why set to one line for the user, when there is no X server to
// reach or it lacks RandR 1.2.
std::unique_ptr<RandrBackend> openRandrBackend(std::string& why);

}  // namespace winuser
