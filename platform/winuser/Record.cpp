#include "winuser/Record.h"

#include <algorithm>
#include <cstring>

namespace winuser {

namespace {

DWORD checkOf(const DEVMODEA& r) {
    // A mix of the fields a change relies on; a caller that edits one of them gets a record that no
    // longer claims to name a mode. Word by word: a listing computes it once per mode.
    std::uint32_t h = 0x9E3779B9u;
    for (DWORD v : {r.dmLayerModeId, r.dmLayerOutputId, r.dmPelsWidth, r.dmPelsHeight, r.dmBitsPerPel,
                    r.dmDisplayFrequency, r.dmDisplayFlags & DM_INTERLACED}) {
        h = (h ^ v) * 0x85EBCA6Bu;
        h ^= h >> 13;
    }
    return h | 1u;  // never 0, so a zeroed record never passes
}

}  // namespace

void fillRecord(DEVMODEA& record, std::string_view deviceName, const ModeFields& mode, DWORD modeId,
                DWORD outputId) {
    std::memset(record.dmDeviceName, 0, sizeof record.dmDeviceName);
    std::memcpy(record.dmDeviceName, deviceName.data(),
                std::min(deviceName.size(), sizeof record.dmDeviceName - 1));
    record.dmFields = DM_BITSPERPEL | DM_PELSWIDTH | DM_PELSHEIGHT | DM_DISPLAYFLAGS | DM_DISPLAYFREQUENCY;
    record.dmPosition = {0, 0};
    record.dmDisplayOrientation = DMDO_DEFAULT;
    record.dmBitsPerPel = mode.bitsPerPel;
    record.dmPelsWidth = mode.width;
    record.dmPelsHeight = mode.height;
    record.dmDisplayFlags = mode.interlaced ? DM_INTERLACED : 0;
    record.dmDisplayFrequency = mode.frequency;
    record.dmLayerModeId = modeId;
    record.dmLayerOutputId = outputId;
    record.dmLayerCheck = checkOf(record);
}

StoredSetting storedSettingOf(std::string_view output, const ModeFields& mode) {
    StoredSetting s;
    s.output = output;
    s.width = mode.width;
    s.height = mode.height;
    s.bitsPerPel = mode.bitsPerPel;
    s.frequency = mode.frequency;
    s.displayFlags = mode.interlaced ? DM_INTERLACED : 0;
    return s;
}

ModeFields fieldsOf(const StoredSetting& s) {
    return {s.width, s.height, s.bitsPerPel, s.frequency, (s.displayFlags & DM_INTERLACED) != 0};
}

ModeFields fieldsOf(const DisplayMode& m) {
    return {m.width, m.height, m.bitsPerPel, roundedRefresh(m.refresh), m.interlaced};
}

DisplayMode storedModeOf(const StoredSetting& s) {
    const ModeFields f = fieldsOf(s);
    return {f.width, f.height, f.bitsPerPel, double(f.frequency), f.interlaced, false, {}};
}

bool namesExactMode(const DEVMODEA& record) {
    return record.dmLayerCheck == checkOf(record);
}

bool recordAsksFor(const DEVMODEA& r, const ModeFields& mode) {
    const DWORD f = r.dmFields;
    if (!(f & (DM_PELSWIDTH | DM_PELSHEIGHT | DM_BITSPERPEL | DM_DISPLAYFREQUENCY))) return false;
    if ((f & DM_PELSWIDTH) && r.dmPelsWidth != mode.width) return false;
    if ((f & DM_PELSHEIGHT) && r.dmPelsHeight != mode.height) return false;
    if ((f & DM_BITSPERPEL) && r.dmBitsPerPel != mode.bitsPerPel) return false;
    // A rate of 0 or 1 means "the device's default" on the platform this API comes from.
    if ((f & DM_DISPLAYFREQUENCY) && r.dmDisplayFrequency > 1 && r.dmDisplayFrequency != mode.frequency)
        return false;
    if ((f & DM_DISPLAYFLAGS) && ((r.dmDisplayFlags & DM_INTERLACED) != 0) != mode.interlaced) return false;
    return true;
}

DWORD roundedRefresh(double hertz) {
    if (!(hertz > 0)) return 0;  // also NaN
    if (hertz >= 4294967295.0) return 0xFFFFFFFFu;
    // Halves up. The rate less its whole part is exact, so this is std::round without the call into
    // the maths library, which a listing would make once per mode.
    const DWORD whole = static_cast<DWORD>(hertz);
    return whole + (hertz - whole >= 0.5 ? 1 : 0);
}

}  // namespace winuser
