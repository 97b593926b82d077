// The one small interface behind EnumDisplaySettingsA and ChangeDisplaySettingsA. The free functions
// check what is common to every backend (the record's dmSize, the flags) and then hand the call to the
// backend chosen once per process.
#pragma once

#include <memory>

#include "winuser/winuser.h"

namespace winuser {

class Backend {
public:
    virtual ~Backend() = default;
    virtual BOOL enumDisplaySettings(LPCSTR deviceName, DWORD modeNum, DEVMODEA* devMode) = 0;
    virtual LONG changeDisplaySettings(DEVMODEA* devMode, DWORD flags) = 0;
};

// Installs a backend in place of the one the process would choose, and returns the one it replaces
// (null if none was chosen yet). For tests that script the service.
std::unique_ptr<Backend> replaceBackend(std::unique_ptr<Backend> backend);

}  // namespace winuser
