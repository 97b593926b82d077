// The display-settings calls and their mode record.
//
// On Windows this is the system's own API. Elsewhere the same names are declared here and served by
// the display backend of this layer (RandR on X11), so code written against the Windows calls builds
// and behaves the same.
#pragma once

#ifdef _WIN32
#include <windows.h>
#else

#include <cstdint>

using BOOL = int;
using BYTE = std::uint8_t;
using WORD = std::uint16_t;
using DWORD = std::uint32_t;
using LONG = std::int32_t;
using LPCSTR = const char*;

#ifndef FALSE
#define FALSE 0
#endif
#ifndef TRUE
#define TRUE 1
#endif

inline constexpr int CCHDEVICENAME = 32;

inline constexpr DWORD ENUM_CURRENT_SETTINGS = static_cast<DWORD>(-1);
inline constexpr DWORD ENUM_REGISTRY_SETTINGS = static_cast<DWORD>(-2);

// Flags of ChangeDisplaySettingsA.
inline constexpr DWORD CDS_UPDATEREGISTRY = 0x00000001;

// Results of ChangeDisplaySettingsA.
inline constexpr LONG DISP_CHANGE_SUCCESSFUL = 0;
inline constexpr LONG DISP_CHANGE_RESTART = 1;
inline constexpr LONG DISP_CHANGE_FAILED = -1;
inline constexpr LONG DISP_CHANGE_BADMODE = -2;
inline constexpr LONG DISP_CHANGE_NOTUPDATED = -3;
inline constexpr LONG DISP_CHANGE_BADFLAGS = -4;
inline constexpr LONG DISP_CHANGE_BADPARAM = -5;

// Bits of DEVMODEA::dmFields: which fields of the record hold a value.
inline constexpr DWORD DM_POSITION = 0x00000020;
inline constexpr DWORD DM_DISPLAYORIENTATION = 0x00000080;
inline constexpr DWORD DM_BITSPERPEL = 0x00040000;
inline constexpr DWORD DM_PELSWIDTH = 0x00080000;
inline constexpr DWORD DM_PELSHEIGHT = 0x00100000;
inline constexpr DWORD DM_DISPLAYFLAGS = 0x00200000;
inline constexpr DWORD DM_DISPLAYFREQUENCY = 0x00400000;

// Bits of DEVMODEA::dmDisplayFlags.
inline constexpr DWORD DM_INTERLACED = 0x00000002;

// Values of DEVMODEA::dmDisplayOrientation.
inline constexpr DWORD DMDO_DEFAULT = 0;
inline constexpr DWORD DMDO_90 = 1;
inline constexpr DWORD DMDO_180 = 2;
inline constexpr DWORD DMDO_270 = 3;

struct POINTL {
    LONG x;
    LONG y;
};

struct DEVMODEA {
    BYTE dmDeviceName[CCHDEVICENAME];
    WORD dmSpecVersion;
    WORD dmDriverVersion;
    WORD dmSize;
    WORD dmDriverExtra;
    DWORD dmFields;
    POINTL dmPosition;
    DWORD dmDisplayOrientation;
    DWORD dmBitsPerPel;
    DWORD dmPelsWidth;
    DWORD dmPelsHeight;
    DWORD dmDisplayFlags;
    DWORD dmDisplayFrequency;

    // Everything below belongs to this layer: a query records here which exact mode it returned, so
    // that a change can set that very mode even when another one has the same size and rate.
    // A caller's dmSize need not cover it.
    DWORD dmLayerModeId;
    DWORD dmLayerOutputId;
    DWORD dmLayerCheck;
};
using LPDEVMODEA = DEVMODEA*;
using PDEVMODEA = DEVMODEA*;

BOOL EnumDisplaySettingsA(LPCSTR lpszDeviceName, DWORD iModeNum, DEVMODEA* lpDevMode);
LONG ChangeDisplaySettingsA(DEVMODEA* lpDevMode, DWORD dwFlags);

#endif  // _WIN32
