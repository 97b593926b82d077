// Text operations whose answer is the platform's own. Internal to the library.
#pragma once

#include "vcl/Classes.h"

namespace vcl {

// What separates the folders of a program's path.
#ifdef _WIN32
inline constexpr char PathSeparators[] = "\\/";
#else
inline constexpr char PathSeparators[] = "/";
#endif

// S with every letter in lower case, by the platform's Unicode tables.
String LowerCase(const String& S);

}  // namespace vcl
