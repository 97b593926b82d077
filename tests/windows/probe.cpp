// Built only by the Windows cross-compile check: proves that the mode listing and switch compile and
// link against the real display-settings API and the class library's Qt-free part.
#include <cstdio>

#include "display/ModeList.h"
#include "tests/support/VectorStrings.h"
#include "vcl/SysUtils.h"

int main() {
    TVectorStrings Lines;
    try {
        ListModes(Lines);
    } catch (const Exception& E) {
        std::fprintf(stderr, "%s\n", E.Message.c_str());
    }
    for (int i = 0; i < Lines.Count(); ++i) std::puts(Lines.Strings(i).c_str());
    SetSelectedMode(Lines, -1);
    return 0;
}
