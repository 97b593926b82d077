// The Simulated backend: the devices and modes of a mode table (ModeTable.h), for demonstrations and
// tests. Chosen only when asked for (SCREENMODES_SIMULATED_MODES names a table, or
// SCREENMODES_BACKEND=simulated), never as a fallback. Settings are stored in the layer's own store.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "winuser/DisplayService.h"
#include "winuser/ModeTable.h"

namespace winuser {

// Reads and parses the table file; false with error naming the file (and line) otherwise. Reads at
// most a bounded number of bytes whatever the file is.
bool loadModeTableFile(const std::string& path, std::vector<SimulatedDevice>& devices, std::string& error);

// Each device shows its first mode at start, unless it is off.
std::unique_ptr<DisplayService> makeSimulatedService(std::vector<SimulatedDevice> devices);

// The service of the table that SCREENMODES_SIMULATED_MODES names; null, with why set, without one.
std::unique_ptr<DisplayService> openSimulatedService(std::string& why);

}  // namespace winuser
