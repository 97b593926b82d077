// screenmodes-restore: puts back, when the graphical session starts, the display mode stored for
// each connected output, so that a mode set with the program outlasts the session.
#include <cstdio>
#include <string>
#include <vector>

#include "winuser/Randr.h"
#include "winuser/StoreFile.h"

int main(int argc, char** argv) {
    if (argc > 1) {
        std::fprintf(stderr, "usage: %s\nApplies the stored display mode of every connected output.\n",
                     argv[0]);
        return 2;
    }
    std::vector<winuser::StoredSetting> settings;
    std::string error;
    switch (winuser::loadStore(settings, error)) {
        case winuser::StoreState::Missing:
            return 0;
        case winuser::StoreState::Damaged:
            std::fprintf(stderr, "screenmodes-restore: cannot read the stored settings: %s\n", error.c_str());
            return 1;
        case winuser::StoreState::Ok:
            break;
    }
    if (settings.empty()) return 0;

    auto randr = winuser::openRandrBackend(error);
    if (!randr) {
        std::fprintf(stderr, "screenmodes-restore: %s\n", error.c_str());
        return 1;
    }
    int failures = 0;
    for (const std::string& output : randr->connectedOutputs()) {
        DEVMODEA mode{};
        mode.dmSize = sizeof mode;
        // An output that shows nothing now (switched off, no CRTC) stays off: turning it on is not
        // what restoring its mode means.
        if (!randr->enumDisplaySettings(output.c_str(), ENUM_CURRENT_SETTINGS, &mode)) continue;
        mode = DEVMODEA{};
        mode.dmSize = sizeof mode;
        if (!randr->enumDisplaySettings(output.c_str(), ENUM_REGISTRY_SETTINGS, &mode)) continue;
        const LONG result = randr->changeDisplaySettings(&mode, 0);
        if (result != DISP_CHANGE_SUCCESSFUL) {
            std::fprintf(
                stderr, "screenmodes-restore: cannot set %ux%u at %u Hz on %s (%s)\n",
                unsigned(mode.dmPelsWidth), unsigned(mode.dmPelsHeight), unsigned(mode.dmDisplayFrequency),
                output.c_str(),
                result == DISP_CHANGE_BADMODE ? "the output no longer has that mode" : "the change failed");
            ++failures;
        }
    }
    return failures ? 1 : 0;
}
