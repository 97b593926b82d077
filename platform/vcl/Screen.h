// The screen object.
#pragma once

#include "Classes.h"

class TScreen : public TObject {
public:
    // Logical pixels per inch of the primary screen. Settable, so that a layout can be tried at
    // other resolutions.
    int PixelsPerInch = 96;
};

extern TScreen* Screen;
