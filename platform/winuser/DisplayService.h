// The neutral model of a display configuration, and the small interface every display service
// (RandR, GNOME's display configuration, the Simulated table) implements. A service only reads the
// model from its source and applies one change; everything the display-settings calls do beyond that
// (the current device, mode numbers, filling DEVMODEA, matching a record to a mode, current and
// registry settings, argument checks, results) is written once, in the shared code.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "winuser/winuser.h"

namespace winuser {

struct DisplayMode {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::uint32_t bitsPerPel = 0;
    // The exact refresh rate as the service states it; the shared code rounds it for dmDisplayFrequency
    // (nearest whole hertz, halves up).
    double refresh = 0;
    bool interlaced = false;
    bool doubleScan = false;
    // Names this exact mode within its device for the service, across reads of the model: a RandR mode
    // id, a GNOME mode id such as "1280x720@59.940". Two modes of one device never share a key.
    std::string key;
};

struct DisplayDevice {
    std::string name;  // the output or connector: DUMMY0, LVDS1, ...
    bool connected = false;
    bool primary = false;
    // Index into modes of the mode shown now; -1 when the device shows nothing (off, no CRTC).
    std::int32_t currentMode = -1;
    POINTL position{0, 0};
    // How the device is turned: DMDO_DEFAULT, DMDO_90, DMDO_180 or DMDO_270.
    DWORD orientation = 0;
    // In the order the service lists them: mode number k is modes[k].
    std::vector<DisplayMode> modes;
};

struct DisplayConfig {
    std::vector<DisplayDevice> devices;
};

// A service's answer is outside input: a compositor may be broken, and while the desktop's own is not
// running any program on the session bus can answer in its name. Each backend hands every model it
// makes from an answer to this once, before anything else sees it. It leaves out each mode that is no
// mode a display shows or that this layer could not name: a width or height outside 1-65535, a
// refresh rate that is negative, not a finite number, or whose rounding does not fit
// dmDisplayFrequency, an empty key, or a key another mode of the device had first. A rate of 0 is a
// mode without a fixed rate (a compositor's variable-rate mode, a mode whose timings give none): it
// is kept, and listed as 0 Hz. The modes kept stay
// in the service's order, and currentMode follows its mode (-1 if that one was left out). When any
// mode was left out, one line on standard error, naming the service, says how many and why.
void admitModes(DisplayConfig& config, const char* service);

class DisplayService {
public:
    virtual ~DisplayService() = default;

    // The configuration as the service has it now. The service may answer from what it read before,
    // as long as it knows nothing changed since (its own cache rule, stated in its own file). Null when
    // the service cannot be read; the pointer stays valid until the next call of read or apply.
    virtual const DisplayConfig* read() = 0;

    // Sets device (an index into config.devices) to its mode modes[mode], where config is what read()
    // returned last; persist asks for the setting to be stored as the device's setting. A DISP_CHANGE_*
    // result.
    virtual LONG apply(const DisplayConfig& config, std::size_t device, std::size_t mode, bool persist) = 0;

    // The mode stored as the device's setting, when the service keeps one and can tell it: mode is
    // filled with the stored fields, and its key is the key of that exact mode among the device's modes
    // now, or empty when the device no longer has it. False when nothing is stored or the service
    // cannot tell.
    virtual bool storedMode(const DisplayConfig& config, std::size_t device, DisplayMode& mode) = 0;

    // True when the desktop itself keeps and re-applies stored settings at login (GNOME), so that the
    // restore command has nothing to do.
    virtual bool desktopRestoresSettings() const { return false; }
};

}  // namespace winuser
