// The per-user store behind ENUM_REGISTRY_SETTINGS and CDS_UPDATEREGISTRY:
// $XDG_CONFIG_HOME/screenmodes/settings (XDG_CONFIG_HOME counts only when absolute; otherwise
// $HOME/.config). The file is replaced atomically and is never written through a symbolic link.
#pragma once

#include <string>
#include <vector>

#include "winuser/Store.h"
#include "winuser/desktops/DesktopStore.h"
#include "winuser/winuser.h"

namespace winuser {

// The user's configuration folder: $XDG_CONFIG_HOME when it is absolute, else ~/.config; empty when
// there is no home folder.
std::string configHome();

// The store's folder, or empty when there is no home folder to put it in.
std::string storeDirectory();

enum class StoreState { Ok, Missing, Damaged };

// Reads every stored setting. Missing: there is no store yet (settings empty). Damaged: the store
// cannot be read or understood; error says why and the file is left alone.
StoreState loadStore(std::vector<StoredSetting>& settings, std::string& error);

// The setting stored for output, if any; false for none and for a damaged store.
bool findStoredSetting(const std::string& output, StoredSetting& setting);

// Records setting in place of the one stored for the same output, keeping the others. False, with
// error set, when the store could not be written; it is then exactly as it was. A damaged store is not
// overwritten, so that nothing it holds is lost.
bool storeSetting(const StoredSetting& setting, std::string& error);

// The result of a change that asked for its setting to be stored: DISP_CHANGE_SUCCESSFUL once it is,
// else DISP_CHANGE_NOTUPDATED with one line on standard error saying why. Nothing else would tell the
// user, and a damaged store refuses every later setting until it is dealt with. Where the session's
// desktop records the change itself (recording.ours false) nothing is written; else the setting is
// stored with the desktop's mark.
LONG storeChangedSetting(StoredSetting setting, const Recording& recording = {});

// Removes the setting stored for output, keeping the others. False, with error set, when the store
// could not be written; a damaged store is left as it is.
bool forgetSetting(const std::string& output, std::string& error);

}  // namespace winuser
