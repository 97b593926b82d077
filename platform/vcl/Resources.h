// The names under which the library looks up a program's resources. A program's .qrc gives its files
// these aliases; the program's resource test opens every one of them.
#pragma once

#include "Classes.h"

namespace vcl {

// The application's icon: an XPM picture.
inline constexpr char MainIconResource[] = "MAINICON";

// A form's layout is the form resource named after its class, in upper case ("TForm1": TFORM1).
String FormResourceName(const String& ClassName);

}  // namespace vcl
