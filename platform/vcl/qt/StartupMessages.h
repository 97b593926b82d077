// Qt's messages about the window system: while it starts, and when its connection breaks. Internal
// to the application object.
#pragma once

#include "vcl/Classes.h"

namespace vcl {

// Qt ends the process with abort() (and a core dump) when no window system can be reached. From
// holdStartupMessages until releaseStartupMessages, Qt's messages are held back: if start-up fails,
// the first warning is the reason and becomes one line on standard error, naming Program, before the
// process ends with exit code 1; otherwise releaseStartupMessages passes them on.
void holdStartupMessages(const String& Program);
void releaseStartupMessages();

// Qt reports a broken connection to the window system with one warning, and then ends the process
// (up to Qt 6.8: exit(1) from whichever of its threads saw it) or only its event loop (Qt 6.11 on
// X11). On Wayland two of Qt's threads can each see it and each report it before either has ended
// the process. From watchConnectionLoss on, the first such report is passed on and the process ends
// at once with exit code 1; a thread that reports it as well waits for that end.
void watchConnectionLoss();

}  // namespace vcl
