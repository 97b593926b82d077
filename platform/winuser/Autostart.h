// The user's autostart entry for the restore command. A setting kept in our own store comes back at
// the next login only if the session starts screenmodes-restore; a system-wide entry does that only
// where the desktop looks for it (/etc/xdg/autostart), which an install under /usr/local, or a program
// run from its build folder, never reaches. So when a setting is stored, the user's own entry is made
// to start the restore command that sits beside the running program. It has the system entry's file
// name: by the XDG autostart rules the user's entry then takes the system one's place, and the command
// runs once.
#pragma once

#include <string>

namespace winuser {

// The file name of both entries.
extern const char autostartEntryName[];

// The Exec= value that starts program with no arguments, quoted and escaped as desktop entries ask.
std::string execValueOf(const std::string& program);

// The whole entry that starts restoreCommand.
std::string autostartEntryFor(const std::string& restoreCommand);

// Makes $XDG_CONFIG_HOME/autostart/<autostartEntryName> start restoreCommand. An entry this layer
// wrote (for this or another command) is replaced atomically; anything else there (an entry the user
// wrote or changed, say to turn it off; a symbolic link; not a regular file) is left alone. False,
// with error set, when the entry could not be written.
bool writeAutostartEntry(const std::string& restoreCommand, std::string& error);

// The restore command beside the running program, or empty when there is none.
std::string restoreCommandBesideProgram();

// After a setting was stored: writeAutostartEntry for the restore command beside the program, if
// there is one, with one line on standard error when it fails. The setting is stored either way.
void startRestoreAtLogin();

}  // namespace winuser
