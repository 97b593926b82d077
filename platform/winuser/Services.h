// The display service of this process: chosen once, at the first call that needs one, from the table of
// backends (DisplaySettings.cpp). The display-settings calls and the restore command both go through it.
#pragma once

#include <memory>

#include "winuser/DisplayService.h"

namespace winuser {

// The chosen service; null when none applies, after one line on standard error has said why.
DisplayService* displayService();

// Installs a service in place of the one the process would choose, and returns the one it replaces
// (null if none was chosen yet; installing null has the next call choose again). For tests that
// script the service behind the real entry points.
std::unique_ptr<DisplayService> replaceDisplayService(std::unique_ptr<DisplayService> service);

}  // namespace winuser
