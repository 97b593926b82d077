// The mode listing and the mode switch: the whole work of the main window's two buttons.
#pragma once

#include "vcl/Classes.h"
#include "winuser/winuser.h"

// The list line for mode ModeNum: " Mode:<n>          <width> x <height> x <bits>                      <Hz>
// Hz".
String ModeLine(DWORD ModeNum, const DEVMODEA& Mode);

// Appends one line per mode of the current display device, in the service's order, stopping at the
// first mode number the service does not know. Lines already in the list stay.
void ListModes(TStrings& Lines);

// Switches the current display device to the mode that line ItemIndex of Lines shows and stores it
// as the device's setting; with no line selected (-1), sets the current mode again.
void SetSelectedMode(const TStrings& Lines, int ItemIndex);
