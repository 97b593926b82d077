// The desktops' own readers of their display files, as the desktops use them: GLib's key file reader as
// lxsession reads an autostart entry, QSettings as lxqt-config-monitor's loader reads its settings, and
// GLib's markup reader with the handlers of MATE's monitors.xml reader. agreeWithRealReader holds our
// editing of a file against them: the table of files (DesktopFilesTest) and the fuzzer of the files'
// readers (fuzz/desktop_files_fuzzer.cpp) both use it.
#pragma once

#include <string>
#include <string_view>

#include "winuser/desktops/DesktopStore.h"

namespace real_readers {

enum class Format { Lxde, Lxqt, Mate };

// Where our editing of text for change disagrees with what the desktop's reader makes of the file, or
// empty: a file we take as valid is read by the desktop's reader, without error, as holding for the
// output what we read there; once rewritten, the reader finds the change's mode for the output, our
// mark of it, and everything else as it was. A file we leave alone is not checked further.
std::string agreeWithRealReader(Format format, std::string_view text, const winuser::OutputChange& change);

// Our editing of text, as keepInStep does it, without the file.
winuser::FileEdit edit(Format format, std::string_view text, const winuser::OutputChange& change);

}  // namespace real_readers
