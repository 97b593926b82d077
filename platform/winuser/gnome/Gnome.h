// The GNOME backend: GNOME's display configuration (org.gnome.Mutter.DisplayConfig on the session
// bus), on GNOME's Wayland and X11 sessions alike; and the same interface as Cinnamon's window manager
// offers it (org.cinnamon.Muffin.DisplayConfig).
#pragma once

#include <memory>
#include <string>

#include "winuser/DisplayService.h"

namespace winuser {

// Null, with why set to one line for the user, when the session bus has no owner of GNOME's display
// configuration (not a GNOME session) or cannot be reached.
std::unique_ptr<DisplayService> openGnomeService(std::string& why);

// The same for Cinnamon's display configuration.
std::unique_ptr<DisplayService> openCinnamonService(std::string& why);

}  // namespace winuser
