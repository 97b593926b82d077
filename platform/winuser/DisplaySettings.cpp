// The free display-settings calls over the neutral model: which device a call is about, mode numbers,
// filling the record, matching a record to a mode, current and registry settings, argument checks and
// results, written once for every backend. Then the table of backends and the one choice per process.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "winuser/Record.h"
#include "winuser/Services.h"
#include "winuser/Simulated.h"
#include "winuser/gnome/Gnome.h"
#include "winuser/kde/Kde.h"
#include "winuser/randr/Randr.h"
#include "winuser/wlroots/Wlroots.h"
#include "winuser/winuser.h"

namespace winuser {

namespace {

// What a record's dmLayer ids name, the same for the whole process, so that a record filled by one
// query names the same device and mode at a later call, whatever the service read in between. The
// output id names one list of a device's mode keys as a query saw it, the mode id a place in that list
// (counted from 1; 0 names no mode). A new list is made only when a query finds the device's modes
// changed: a listing then costs one comparison of keys per mode, not a lookup in a table of every key
// ever seen. The keys of lists much older than the current ones are let go, and a record that names
// one of those names no mode any more.
class Ids {
public:
    static constexpr std::size_t noMode = ~std::size_t{0};

    // The list that names device d of config and its mode k (noMode: the device alone).
    DWORD listFor(const DisplayConfig& config, std::size_t d, std::size_t k) {
        const DisplayDevice& device = config.devices[d];
        if (d >= current_.size()) current_.resize(d + 1, 0);
        if (DWORD id = current_[d]) {
            const List& list = lists_[id - 1];
            if (list.device == device.name && list.keys.size() == device.modes.size() &&
                (k == noMode || list.keys[k] == device.modes[k].key))
                return id;
        }
        List list;
        list.device = device.name;
        list.keys.reserve(device.modes.size());
        for (const DisplayMode& m : device.modes) list.keys.push_back(m.key);
        lists_.push_back(std::move(list));
        if (lists_.size() > kept) lists_[lists_.size() - 1 - kept].keys = {};
        return current_[d] = DWORD(lists_.size());
    }

    const std::string* deviceName(DWORD list) const {
        return list >= 1 && list <= lists_.size() ? &lists_[list - 1].device : nullptr;
    }
    const std::string* modeKey(DWORD list, DWORD mode) const {
        if (list < 1 || list > lists_.size()) return nullptr;
        const std::vector<std::string>& keys = lists_[list - 1].keys;
        return mode >= 1 && mode <= keys.size() ? &keys[mode - 1] : nullptr;
    }

private:
    // Far more changes of the configuration than happen between a query and the change it feeds.
    static constexpr std::size_t kept = 64;
    struct List {
        std::string device;
        std::vector<std::string> keys;
    };
    std::vector<List> lists_;
    std::vector<DWORD> current_;  // the list of each device of the configuration last seen, by place
};

constexpr std::size_t noDevice = ~std::size_t{0};

// The current display device: the primary one, else the first connected one that shows a mode.
std::size_t currentDevice(const DisplayConfig& config) {
    for (std::size_t i = 0; i < config.devices.size(); ++i)
        if (config.devices[i].primary) return i;
    for (std::size_t i = 0; i < config.devices.size(); ++i)
        if (config.devices[i].connected && config.devices[i].currentMode >= 0) return i;
    return noDevice;
}

// The device of that name; unknown names name no device.
std::size_t deviceNamed(const DisplayConfig& config, std::string_view name) {
    for (std::size_t i = 0; i < config.devices.size(); ++i)
        if (config.devices[i].name == name) return i;
    return noDevice;
}

// The layer's state: the chosen service and the ids. One lock for all of it: the calls come from one
// thread in practice, and the services are not written for more.
struct Layer {
    std::mutex mutex;
    std::unique_ptr<DisplayService> service;
    bool noneApplies = false;  // chosen already, and nothing applied: not asked again
    Ids ids;
};

Layer& layer() {
    static Layer instance;
    return instance;
}

struct Backend {
    const char* name;
    std::unique_ptr<DisplayService> (*open)(std::string& why);
    // Taken only when asked for: a real user must never be shown invented modes.
    bool onlyWhenAskedFor;
};

std::unique_ptr<DisplayService> openRandr(std::string& why) {
    return openRandrService(why);
}

// Tried in this order: GNOME's own configuration wherever it runs (its Xwayland's RandR has emulated
// modes only, and on X11 a RandR change goes behind GNOME's back), Cinnamon's likewise (its window
// manager applies its own store when it starts, undoing a RandR change made while it was down), then
// KWin's output management on Plasma's Wayland (whose Xwayland is no better), then wlroots' output
// management (which KWin offers too, and which then gives way to KWin's own), then RandR.
const Backend backends[] = {
    {"gnome", openGnomeService, false},
    {"cinnamon", openCinnamonService, false},
    {"kde", openKdeService, false},
    {"wlroots", openWlrootsService, false},
    {"randr", openRandr, false},
    {"simulated", openSimulatedService, true},
};

std::string environment(const char* name) {
    const char* value = std::getenv(name);
    return value ? value : "";
}

std::unique_ptr<DisplayService> chooseService() {
    std::string wanted = environment("SCREENMODES_BACKEND");
    if (wanted.empty() && !environment("SCREENMODES_SIMULATED_MODES").empty()) wanted = "simulated";
    std::string reasons;
    bool known = false;
    for (const Backend& b : backends) {
        if (wanted.empty() ? b.onlyWhenAskedFor : wanted != b.name) continue;
        known = true;
        std::string why;
        if (auto service = b.open(why)) return service;
        reasons += (reasons.empty() ? "" : "; ") + std::string(b.name) + ": " + why;
    }
    if (!known) {
        reasons = "SCREENMODES_BACKEND=" + wanted + " names no backend; there are";
        for (const Backend& b : backends) reasons += std::string(" ") + b.name;
    }
    const std::string session = environment("XDG_SESSION_TYPE");
    if (known && wanted.empty() && (session == "wayland" || !environment("WAYLAND_DISPLAY").empty())) {
        const std::string desktop = environment("XDG_CURRENT_DESKTOP");
        reasons = "this Wayland desktop (XDG_CURRENT_DESKTOP=" + desktop + ", XDG_SESSION_TYPE=" + session +
                  ") has no display configuration this program can use yet (" + reasons + ")";
    }
    // The program itself shows nothing about it: this is the one place a user learns why the list
    // stays empty.
    std::fprintf(stderr, "screenmodes: no display modes: %s\n", reasons.c_str());
    return nullptr;
}

DisplayService* chosen(Layer& l) {
    if (!l.service && !l.noneApplies) {
        l.service = chooseService();
        l.noneApplies = !l.service;
    }
    return l.service.get();
}

BOOL enumDisplaySettings(Layer& l, LPCSTR deviceName, DWORD modeNum, DEVMODEA& record) {
    DisplayService* service = chosen(l);
    const DisplayConfig* config = service ? service->read() : nullptr;
    if (!config) return FALSE;
    const std::size_t d = deviceName ? deviceNamed(*config, deviceName) : currentDevice(*config);
    if (d == noDevice) return FALSE;
    const DisplayDevice& device = config->devices[d];

    if (modeNum == ENUM_REGISTRY_SETTINGS) {
        DisplayMode stored;
        if (!service->storedMode(*config, d, stored)) return FALSE;
        // Without the stored mode among the device's modes now the record names no mode, which no
        // change sets: a look-alike is not the mode that was stored.
        std::size_t k = 0;
        while (!stored.key.empty() && k < device.modes.size() && device.modes[k].key != stored.key) ++k;
        const bool there = !stored.key.empty() && k < device.modes.size();
        fillRecord(record, device.name, fieldsOf(stored), there ? DWORD(k + 1) : 0,
                   l.ids.listFor(*config, d, there ? k : Ids::noMode));
        return TRUE;
    }
    const bool current = modeNum == ENUM_CURRENT_SETTINGS;
    const std::size_t index = current ? static_cast<std::size_t>(device.currentMode) : modeNum;
    if ((current && device.currentMode < 0) || index >= device.modes.size()) return FALSE;
    fillRecord(record, device.name, fieldsOf(device.modes[index]), DWORD(index + 1),
               l.ids.listFor(*config, d, index));
    if (current) {
        // Where the device sits and how it is turned: part of the current settings, not of a mode.
        record.dmFields |= DM_POSITION | DM_DISPLAYORIENTATION;
        record.dmPosition = device.position;
        record.dmDisplayOrientation = device.orientation;
    }
    return TRUE;
}

LONG changeDisplaySettings(Layer& l, const DEVMODEA& record, DWORD flags) {
    DisplayService* service = chosen(l);
    if (!service) return DISP_CHANGE_FAILED;
    const DisplayConfig* config = service->read();
    if (!config) return DISP_CHANGE_FAILED;

    std::size_t d = noDevice, m = noDevice;
    if (namesExactMode(record)) {
        // The very mode a query returned, or none: a mode gone since must not be replaced by a
        // look-alike.
        const std::string* name = l.ids.deviceName(record.dmLayerOutputId);
        d = name ? deviceNamed(*config, *name) : noDevice;
        const std::string* key = l.ids.modeKey(record.dmLayerOutputId, record.dmLayerModeId);
        if (d != noDevice && key) {
            const std::vector<DisplayMode>& modes = config->devices[d].modes;
            // Where the query found it, unless the modes changed since.
            const std::size_t k = record.dmLayerModeId - 1;
            if (k < modes.size() && modes[k].key == *key) m = k;
            for (std::size_t i = 0; i < modes.size() && m == noDevice; ++i)
                if (modes[i].key == *key) m = i;
        }
    } else {
        // A record the caller filled or edited: the named device (or the current one), and its first
        // mode with what the record asks for.
        const char* name = reinterpret_cast<const char*>(record.dmDeviceName);
        const std::size_t length = strnlen(name, sizeof record.dmDeviceName);
        d = length ? deviceNamed(*config, std::string_view(name, length)) : currentDevice(*config);
        for (std::size_t i = 0; d != noDevice && i < config->devices[d].modes.size() && m == noDevice; ++i)
            if (recordAsksFor(record, fieldsOf(config->devices[d].modes[i]))) m = i;
    }
    if (m == noDevice) return DISP_CHANGE_BADMODE;
    return service->apply(*config, d, m, (flags & CDS_UPDATEREGISTRY) != 0);
}

}  // namespace

DisplayService* displayService() {
    Layer& l = layer();
    std::lock_guard<std::mutex> lock(l.mutex);
    return chosen(l);
}

std::unique_ptr<DisplayService> replaceDisplayService(std::unique_ptr<DisplayService> service) {
    Layer& l = layer();
    std::lock_guard<std::mutex> lock(l.mutex);
    std::swap(l.service, service);
    l.noneApplies = false;
    return service;
}

}  // namespace winuser

BOOL EnumDisplaySettingsA(LPCSTR lpszDeviceName, DWORD iModeNum, DEVMODEA* lpDevMode) {
    if (!lpDevMode || lpDevMode->dmSize < winuser::publicRecordSize) return FALSE;
    winuser::Layer& l = winuser::layer();
    std::lock_guard<std::mutex> lock(l.mutex);
    return winuser::enumDisplaySettings(l, lpszDeviceName, iModeNum, *lpDevMode);
}

LONG ChangeDisplaySettingsA(DEVMODEA* lpDevMode, DWORD dwFlags) {
    if (dwFlags & ~CDS_UPDATEREGISTRY) return DISP_CHANGE_BADFLAGS;
    if (!lpDevMode || lpDevMode->dmSize < winuser::publicRecordSize) return DISP_CHANGE_BADPARAM;
    winuser::Layer& l = winuser::layer();
    std::lock_guard<std::mutex> lock(l.mutex);
    return winuser::changeDisplaySettings(l, *lpDevMode, dwFlags);
}
