// What every backend does with the mode record alike: fill it from a mode, and tell whether a record
// handed to a change still names the exact mode a query of this layer filled it from.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "winuser/DisplayService.h"
#include "winuser/Store.h"
#include "winuser/winuser.h"

namespace winuser {

// The part of DEVMODEA that a caller's dmSize must cover; the dmLayer* fields after it are ours.
inline constexpr std::size_t publicRecordSize = offsetof(DEVMODEA, dmLayerModeId);

struct ModeFields {
    DWORD width = 0;
    DWORD height = 0;
    DWORD bitsPerPel = 0;
    DWORD frequency = 0;
    bool interlaced = false;

    bool operator==(const ModeFields&) const = default;
};

// What the store keeps of a mode set on output (the fields only; a backend with exact timings adds
// them), and the fields a stored setting asks for.
StoredSetting storedSettingOf(std::string_view output, const ModeFields& mode);
ModeFields fieldsOf(const StoredSetting& setting);
// The fields a record shows of a service's mode, its exact rate rounded as dmDisplayFrequency has it.
ModeFields fieldsOf(const DisplayMode& mode);
// The mode a stored setting asks for, its key left empty for the caller to find among the modes.
DisplayMode storedModeOf(const StoredSetting& setting);

// The refresh rate of a mode's timings in hertz: the dot clock over the pixels of one frame, a
// double-scan frame having twice the lines and an interlaced one half. 0 when the clock or a total is 0.
// Inline: a first listing works it out once per mode.
inline double timingsRefresh(std::uint32_t dotClock, std::uint16_t hTotal, std::uint16_t vTotal,
                             bool doubleScan, bool interlace) {
    if (dotClock == 0 || hTotal == 0 || vTotal == 0) return 0;
    const double lines = double(vTotal) * (doubleScan ? 2 : 1) / (interlace ? 2 : 1);
    return double(dotClock) / (double(hTotal) * lines);
}

// dmDisplayFrequency of an exact rate: the nearest whole hertz, halves rounded up; 0 for a rate that is
// not a positive number, and the largest DWORD for one beyond it.
DWORD roundedRefresh(double hertz);

// Fills the record's mode fields and names the exact mode (modeId within outputId) in its layer part.
// dmSize and dmDriverExtra are the caller's and stay as they are.
void fillRecord(DEVMODEA& record, std::string_view deviceName, const ModeFields& mode, DWORD modeId,
                DWORD outputId);

// True when the record's layer part was written by fillRecord and its mode fields are unchanged since.
bool namesExactMode(const DEVMODEA& record);

// Whether mode has what the record asks for, field by field as dmFields says. A record that asks for
// no size, depth or rate asks for nothing a mode could be matched on, and matches none.
bool recordAsksFor(const DEVMODEA& record, const ModeFields& mode);

}  // namespace winuser
