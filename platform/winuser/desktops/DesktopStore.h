// The desktops that keep a display store of their own and apply it again when their session starts,
// on X11 where RandR switches the mode: Xfce (xfconf's displays channel), MATE ($XDG_CONFIG_HOME/
// monitors.xml), LXDE (lxrandr's autostart entry), LXQt (lxqt-config-monitor's settings) and Plasma
// (kscreen's daemon, which records every RandR change itself). A stored RandR
// change is recorded where the session's desktop looks for it, so that its own re-apply at login agrees,
// and our restore never undoes a choice the user made later in the desktop's settings.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "winuser/desktops/DesktopFile.h"

struct sd_bus;

namespace winuser {

// One output as a RandR change left it.
struct OutputChange {
    std::string output;
    std::uint32_t width = 0, height = 0;
    double refresh = 0;  // exact
    std::int32_t x = 0, y = 0;
    std::uint32_t rotation = 0;  // degrees: 0, 90, 180 or 270
    bool reflectX = false, reflectY = false;
    bool primary = false;
    // Every output connected now, the changed one among them.
    std::vector<std::string> connected;
    // The mode's RandR id, flags and name, and what names the monitor on the output: its EDID (empty
    // without one) and, for a stand-in, the output's size in millimetres and its counts of CRTCs,
    // clones and modes.
    std::uint32_t modeId = 0, modeFlags = 0;
    std::string modeName, edid;
    std::uint32_t mmWidth = 0, mmHeight = 0, crtcCount = 0, cloneCount = 0, modeCount = 0;
};

// Where a stored change is recorded in this session.
struct Recording {
    // False where the desktop records the change itself (Plasma): our store is then not written, and
    // no autostart entry is made.
    bool ours = true;
    // What the desktop's store holds for the output now that it was kept in step with the change
    // ("xfce 1280x720 59.94..." and the like), for our store to keep beside the setting; empty where
    // the session has no such store or it could not be written.
    std::string desktopMark;
};

// Keeps the session desktop's store in step with change, where the session is such a desktop and its
// store or service is there. A store that cannot be read, is damaged or not the desktop's, or a service
// that does not answer, gives one line on standard error and is left as it was; the change stands.
Recording recordInDesktopStore(const OutputChange& change);

// True when the session's desktop records display changes itself and applies them at login, so that
// our restore has nothing to do there: Plasma with kscreen's daemon (RandR changes), and Budgie 10.10
// with its display daemon, which records every change a client of the compositor's output
// management makes (~/.config/budgie-desktop/display-config-shim.toml) and applies it when it starts.
bool desktopRecordsChanges();

// Whether the desktop's store holds something else for output than mark says it held when our setting
// was stored: the user chose another mode in the desktop's own settings since. Nullopt when that cannot
// be told now (another session, the store unreadable, its service not answering). connected: every
// output connected now.
std::optional<bool> desktopChoseSince(const std::string& output, const std::string& mark,
                                      const std::vector<std::string>& connected);

// Waits, for up to timeoutMs, until the settings daemon of the desktop that mark is of has applied its
// store at the start of the session. Its own re-apply can pick another mode than ours where two of one
// size are alike to it (Xfce matches rates to a tenth or a hundredth of a hertz, MATE to whole hertz),
// so our exact mode must come after it. False at once for a mark of no such desktop, or of one whose
// loader sets the very mode stored (LXDE, LXQt), so that the order does not matter.
bool waitForDesktopDaemon(const std::string& mark, int timeoutMs);

// Whether a mode of that size and exact refresh rate is one the desktop's own re-apply of mark could
// have set: the same size, and a rate the desktop cannot tell apart from the stored one. False for a
// mark of no such desktop.
bool desktopWouldApply(const std::string& mark, std::uint32_t width, std::uint32_t height, double refresh);

// For the desktops' own files: whether XDG_CURRENT_DESKTOP names desktop (one of its colon-separated
// names).
bool sessionIs(const char* desktop);

// For the desktops' own files: whether name has an owner on bus.
bool busNameOwned(sd_bus* bus, const char* name);

// One desktop with a store of its own, a row of the table in DesktopStore.cpp; each lives in a file
// of its own here. A mark is what keepInStep read back of the store, its first word the desktop's
// (for Xfce and MATE "<word> <width>x<height> <rate>...", which desktopWouldApply reads).
struct DesktopKind {
    const char* session;  // its name in XDG_CURRENT_DESKTOP
    const char* word;     // its marks' first word
    // Keeps its store in step with change: the mark of what it holds now, empty when nothing was
    // written (no store of the desktop's, or it could not be written: one line on standard error).
    std::string (*keepInStep)(const OutputChange& change);
    // The mark of what its store holds for output now, to tell whether the user chose otherwise since
    // mark was taken; nullopt when that cannot be told.
    std::optional<std::string> (*markNow)(const std::string& output, const std::string& mark,
                                          const std::vector<std::string>& connected);
    // Whether its own re-apply of a stored rate may set a mode of that refresh rate instead.
    bool (*ratesAlike)(double stored, double refresh);
    // True once what it applies at login has been applied, asked on the session bus; null where
    // nothing tells (its loader is an autostart entry that sets the very mode stored, so the order
    // does not matter).
    bool (*appliedAtLogin)(sd_bus* bus);
};

std::string keepXfceInStep(const OutputChange& change);
std::optional<std::string> xfceMark(const std::string& output, const std::string& mark,
                                    const std::vector<std::string>& connected);
bool xfceRatesAlike(double stored, double refresh);
bool xfceApplied(sd_bus* bus);

// What keeping each desktop's file in step makes of its text, and the mark of what a file holds for
// output (nullopt where it is not valid, or sets nothing for output), without touching any file.
FileEdit editMateMonitors(std::string_view text, const OutputChange& change);
std::optional<std::string> mateMonitorsMark(std::string_view text, const std::string& output,
                                            const std::vector<std::string>& connected, std::string& why);
FileEdit editLxdeEntry(std::string_view text, const OutputChange& change);
std::optional<std::string> lxdeEntryMark(std::string_view text, const std::string& output);
FileEdit editLxqtSettings(std::string_view text, const OutputChange& change);
std::optional<std::string> lxqtSettingsMark(std::string_view text, const std::string& output);

std::string keepMateInStep(const OutputChange& change);
std::optional<std::string> mateMark(const std::string& output, const std::string& mark,
                                    const std::vector<std::string>& connected);
bool mateRatesAlike(double stored, double refresh);
bool mateApplied(sd_bus* bus);

std::string keepLxdeInStep(const OutputChange& change);
std::optional<std::string> lxdeMark(const std::string& output, const std::string& mark,
                                    const std::vector<std::string>& connected);
bool lxdeRatesAlike(double stored, double refresh);

std::string keepLxqtInStep(const OutputChange& change);
std::optional<std::string> lxqtMark(const std::string& output, const std::string& mark,
                                    const std::vector<std::string>& connected);
bool lxqtRatesAlike(double stored, double refresh);

}  // namespace winuser
