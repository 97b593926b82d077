/*
 * Opens no service; it fills why with a reason and returns null.
 */
#include "winuser/Gnome.h"

namespace winuser {

std::unique_ptr<DisplayService> openGnomeService(std::string& why) {
    why = "GNOME's display configuration is not supported by this build";
    return nullptr;
}

}  // namespace winuser
