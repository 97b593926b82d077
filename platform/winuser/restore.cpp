// screenmodes-restore: puts back, when the graphical session starts, the display mode stored for each
// connected device that shows a mode, so that a mode set with the program outlasts the session. On a
// desktop that keeps and applies its own stored settings (GNOME, Cinnamon, Plasma) there is nothing to
// do. Where the desktop's store was kept in step with ours (Xfce, MATE, LXDE, LXQt), ours is put back only while
// it is still the user's latest choice: once the desktop's store says otherwise, the user chose in the
// desktop's settings since, and ours is dropped.
#include <chrono>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "winuser/Services.h"
#include "winuser/StoreFile.h"
#include "winuser/desktops/DesktopStore.h"
#include "winuser/winuser.h"

namespace {

// The daemon may take its name on the bus before its own re-apply has reached the server: until the
// device shows a mode that re-apply could have set, for a few seconds at most, it is still to come.
void waitForDesktopMode(winuser::DisplayService& service, const std::string& name, const std::string& mark) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (std::chrono::steady_clock::now() < end) {
        if (const winuser::DisplayConfig* config = service.read())
            for (const winuser::DisplayDevice& d : config->devices)
                if (d.name == name && d.currentMode >= 0) {
                    const winuser::DisplayMode& m = d.modes[std::size_t(d.currentMode)];
                    if (winuser::desktopWouldApply(mark, m.width, m.height, m.refresh)) return;
                }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
}

}  // namespace

int main(int argc, char** argv) {
    if (argc > 1) {
        std::fprintf(stderr, "usage: %s\nApplies the stored display mode of every connected display.\n",
                     argv[0]);
        return 2;
    }
    std::vector<winuser::StoredSetting> settings;
    std::string error;
    const winuser::StoreState state = winuser::loadStore(settings, error);
    // Nothing stored is nothing to do, and needs no display.
    if (state == winuser::StoreState::Missing || (state == winuser::StoreState::Ok && settings.empty()))
        return 0;

    winuser::DisplayService* service = winuser::displayService();  // says why on standard error if none
    if (!service) return 1;
    if (service->desktopRestoresSettings() || winuser::desktopRecordsChanges()) return 0;
    if (state == winuser::StoreState::Damaged) {
        std::fprintf(stderr, "screenmodes-restore: cannot read the stored settings: %s\n", error.c_str());
        return 1;
    }

    const winuser::DisplayConfig* config = service->read();
    if (!config) {
        std::fprintf(stderr, "screenmodes-restore: cannot read the display configuration\n");
        return 1;
    }
    std::vector<std::string> names, connected;
    for (const winuser::DisplayDevice& d : config->devices) {
        // A device that shows nothing now (switched off, no CRTC) stays off: turning it on is not what
        // restoring its mode means.
        if (d.connected && d.currentMode >= 0) names.push_back(d.name);
        if (d.connected) connected.push_back(d.name);
    }
    int failures = 0;
    bool waited = false;
    for (const std::string& name : names) {
        winuser::StoredSetting stored;
        if (winuser::findStoredSetting(name, stored) && !stored.desktopMark.empty()) {
            if (winuser::desktopChoseSince(name, stored.desktopMark, connected).value_or(false)) {
                std::string why;
                if (!winuser::forgetSetting(name, why))
                    std::fprintf(stderr, "screenmodes-restore: cannot drop the stored mode of %s: %s\n",
                                 name.c_str(), why.c_str());
                continue;
            }
            // The desktop's daemon applies its store as the session starts, and may pick a look-alike of
            // our mode: ours comes after it. Past that time the daemon is not part of this session.
            if (!waited && winuser::waitForDesktopDaemon(stored.desktopMark, 30'000))
                waitForDesktopMode(*service, name, stored.desktopMark);
            waited = true;
        }
        DEVMODEA mode{};
        mode.dmSize = sizeof mode;
        if (!EnumDisplaySettingsA(name.c_str(), ENUM_REGISTRY_SETTINGS, &mode)) continue;
        const LONG result = ChangeDisplaySettingsA(&mode, 0);
        if (result != DISP_CHANGE_SUCCESSFUL) {
            std::fprintf(
                stderr, "screenmodes-restore: cannot set %ux%u at %u Hz on %s (%s)\n",
                unsigned(mode.dmPelsWidth), unsigned(mode.dmPelsHeight), unsigned(mode.dmDisplayFrequency),
                name.c_str(),
                result == DISP_CHANGE_BADMODE ? "the display no longer has that mode" : "the change failed");
            ++failures;
        }
    }
    return failures ? 1 : 0;
}
