// Controls that only draw: the bevel.
#pragma once

#include "Controls.h"

enum TBevelShape { bsBox, bsFrame, bsTopLine, bsBottomLine, bsLeftLine, bsRightLine, bsSpacer };
enum TBevelStyle { bsLowered, bsRaised };

// A one-pixel frame that groups other controls. It takes no input: the mouse goes to what lies beneath.
class TBevel : public TControl {
public:
    explicit TBevel(TComponent* AOwner);
    TBevelShape Shape = bsBox;
    TBevelStyle Style = bsLowered;

protected:
    bool ReadProperty(const String& Name, const vcl::FormValue& Value) override;
};
