// The Simulated backend: the modes of a mode table (ModeTable.h) on one pretend output, SIMULATED0.
// Chosen only when SCREENMODES_SIMULATED_MODES names a table, never as a fallback.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "winuser/ModeTable.h"
#include "winuser/backend.h"

namespace winuser {

inline constexpr char simulatedOutputName[] = "SIMULATED0";

// Reads and parses the table file; false with error naming the file (and line) otherwise. Reads at
// most a bounded number of bytes whatever the file is.
bool loadModeTableFile(const std::string& path, std::vector<SimulatedMode>& modes, std::string& error);

// Mode 0 is the current mode at start.
std::unique_ptr<Backend> makeSimulatedBackend(std::vector<SimulatedMode> modes);

}  // namespace winuser
