// The bevel: a one-pixel box that groups other controls.
#pragma once

#include "Controls.h"

enum TBevelStyle { bsLowered, bsRaised };

// Lowered: top and left edges in the button-shadow colour, bottom and right in the highlight; raised
// the other way round. It takes no input: the mouse goes to what lies beneath.
class TBevel : public TControl {
public:
    explicit TBevel(TComponent* AOwner);
    TBevelStyle Style = bsLowered;

protected:
    bool ReadProperty(const String& Name, const vcl::FormValue& Value) override;
};
