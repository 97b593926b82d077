// Qt's messages while the window system starts. Internal to the application object.
#pragma once

#include "vcl/Classes.h"

namespace vcl {

// Qt ends the process with abort() (and a core dump) when no window system can be reached. From
// holdStartupMessages until releaseStartupMessages, Qt's messages are held back: if start-up fails,
// the first warning is the reason and becomes one line on standard error, naming Program, before the
// process ends with exit code 1; otherwise releaseStartupMessages passes them on.
void holdStartupMessages(const String& Program);
void releaseStartupMessages();

}  // namespace vcl
