// The free display-settings calls: what every backend shares (the record's size, the flags), then the
// backend chosen once per process.
#include <cstdio>
#include <cstdlib>
#include <mutex>

#include "winuser/Randr.h"
#include "winuser/Record.h"
#include "winuser/Simulated.h"
#include "winuser/backend.h"
#include "winuser/winuser.h"

namespace winuser {

namespace {

// Stands in where no display can be reached: nothing to list, nothing to change.
class NoBackend : public Backend {
public:
    BOOL enumDisplaySettings(LPCSTR, DWORD, DEVMODEA*) override { return FALSE; }
    LONG changeDisplaySettings(DEVMODEA*, DWORD) override { return DISP_CHANGE_FAILED; }
};

std::mutex backendMutex;
std::unique_ptr<Backend> currentBackend;

std::unique_ptr<Backend> chooseBackend() {
    std::string why;
    const char* table = std::getenv("SCREENMODES_SIMULATED_MODES");
    if (table && *table) {
        std::vector<SimulatedMode> modes;
        if (loadModeTableFile(table, modes, why)) return makeSimulatedBackend(std::move(modes));
    } else if (auto randr = openRandrBackend(why)) {
        return randr;
    }
    // Said once per process: the program itself shows nothing about it, and this is the one place a
    // user learns why the list stays empty.
    static std::once_flag told;
    std::call_once(told, [&] { std::fprintf(stderr, "screenmodes: no display modes: %s\n", why.c_str()); });
    return std::make_unique<NoBackend>();
}

Backend& backend() {
    std::lock_guard<std::mutex> lock(backendMutex);
    if (!currentBackend) currentBackend = chooseBackend();
    return *currentBackend;
}

}  // namespace

std::unique_ptr<Backend> replaceBackend(std::unique_ptr<Backend> backend) {
    std::lock_guard<std::mutex> lock(backendMutex);
    std::swap(currentBackend, backend);
    return backend;
}

}  // namespace winuser

BOOL EnumDisplaySettingsA(LPCSTR lpszDeviceName, DWORD iModeNum, DEVMODEA* lpDevMode) {
    if (!lpDevMode || lpDevMode->dmSize < winuser::publicRecordSize) return FALSE;
    return winuser::backend().enumDisplaySettings(lpszDeviceName, iModeNum, lpDevMode);
}

LONG ChangeDisplaySettingsA(DEVMODEA* lpDevMode, DWORD dwFlags) {
    if (dwFlags & ~CDS_UPDATEREGISTRY) return DISP_CHANGE_BADFLAGS;
    if (!lpDevMode || lpDevMode->dmSize < winuser::publicRecordSize) return DISP_CHANGE_BADPARAM;
    return winuser::backend().changeDisplaySettings(lpDevMode, dwFlags);
}
