// The wlroots backend: the output management of wlroots compositors (zwlr_output_manager_v1), as sway,
// Hyprland, river, labwc and Wayfire offer it. None of them keeps a display setting of its own, so the
// "registry" is the layer's own store (StoreFile.h), keyed by head name.
#pragma once

#include <memory>
#include <string>

#include "winuser/DisplayService.h"

namespace winuser {

// Null, with why set to one line for the user, when there is no Wayland display to reach, it offers no
// zwlr_output_manager_v1, or it is KWin's (which offers that too, and which the KDE backend serves).
std::unique_ptr<DisplayService> openWlrootsService(std::string& why);

}  // namespace winuser
