// The desktops that keep a display store of their own and apply it again when their session starts,
// on X11 where RandR switches the mode: Xfce (xfconf's displays channel), MATE ($XDG_CONFIG_HOME/
// monitors.xml) and Plasma (kscreen's daemon, which records every RandR change itself). A stored RandR
// change is recorded where the session's desktop looks for it, so that its own re-apply at login agrees,
// and our restore never undoes a choice the user made later in the desktop's settings.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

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
// size are alike to it (Xfce matches rates to a tenth of a hertz, MATE to whole hertz), so our exact
// mode must come after it. Returns at once for a mark of no such desktop.
void waitForDesktopDaemon(const std::string& mark, int timeoutMs);

// Whether a mode of that size and exact refresh rate is one the desktop's own re-apply of mark could
// have set: the same size, and a rate the desktop cannot tell apart from the stored one. False for a
// mark of no such desktop.
bool desktopWouldApply(const std::string& mark, std::uint32_t width, std::uint32_t height, double refresh);

// For the desktops' own files: whether XDG_CURRENT_DESKTOP names desktop (one of its colon-separated
// names).
bool sessionIs(const char* desktop);

// Xfce and MATE (Xfce.cpp, Mate.cpp): each keeps its store in step and reads back its mark. An empty
// mark from keep... means nothing was written.
std::string keepXfceInStep(const OutputChange& change);
std::optional<std::string> xfceMark(const std::string& output);
std::string keepMateInStep(const OutputChange& change);
std::optional<std::string> mateMark(const std::string& output, const std::vector<std::string>& connected);

}  // namespace winuser
