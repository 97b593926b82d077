// TBevel on Windows: no window of its own; the form draws its frame (see Form.cpp).
#include "vcl/Bevel.h"

#include "vcl/win32/Native.h"

TBevel::TBevel(TComponent* AOwner) : TControl(AOwner, nullptr, false) {}
