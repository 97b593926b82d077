// The names under which the library looks up a program's resources. A program's .qrc (Linux) or .rc
// (Windows) gives its files these names; the program's resource test opens every one of them.
#pragma once

#include "Classes.h"

namespace vcl {

// The application's icon: an XPM picture on Linux, an icon resource on Windows.
inline constexpr char MainIconResource[] = "MAINICON";

// A form's layout is the form resource named after its class, in upper case ("TForm1": TFORM1).
String FormResourceName(const String& ClassName);

// The bytes of the program's resource Name: a Qt resource on Linux, an RCDATA resource on Windows.
// Raises EResNotFound when the program has no such resource.
String ResourceBytes(const String& Name);

}  // namespace vcl
