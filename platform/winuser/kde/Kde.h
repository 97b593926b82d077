// The KDE backend: KWin's output management on Wayland (kde_output_device_v2, kde_output_management_v2,
// kde_output_order_v1), as Plasma on Wayland offers it.
#pragma once

#include <memory>
#include <string>

#include "winuser/DisplayService.h"

namespace winuser {

// Null, with why set to one line for the user, when there is no Wayland display to reach (WAYLAND_DISPLAY,
// else wayland-0 in XDG_RUNTIME_DIR), or it does not offer KWin's output management.
std::unique_ptr<DisplayService> openKdeService(std::string& why);

}  // namespace winuser
