// The part of TControl that is the same on every platform: its bounds, tab order and properties.
#include "vcl/Controls.h"

#include <algorithm>

#include "vcl/FormReader.h"

// A parent already marked csDestroying is not told, since its override of ControlsChanged could
// otherwise walk controls that are being torn down.
void TControl::TellParent() {
    if (FParent && !(FParent->ComponentState() & csDestroying)) FParent->ControlsChanged();
}

void TControl::ControlsChanged() {
    TellParent();
}

// Negative sizes are stored as 0, so a width of -5 becomes 0, while Left and Top may be negative.
void TControl::SetBounds(int ALeft, int ATop, int AWidth, int AHeight) {
    FLeft = ALeft;
    FTop = ATop;
    FWidth = std::max(0, AWidth);
    FHeight = std::max(0, AHeight);
    ApplyBounds();
}

void TControl::Loaded() {
    ApplyBounds();
}

void TControl::SetTabOrder(int Value) {
    FTabOrder = Value;
    TellParent();
}

// Each bounds property replaces one value and keeps the other three, so the resource may list them
// in any order.
bool TControl::ReadProperty(const String& Name, const vcl::FormValue& Value) {
    if (Name == "Left") {
        SetBounds(vcl::IntegerValue(Value), FTop, FWidth, FHeight);
    } else if (Name == "Top") {
        SetBounds(FLeft, vcl::IntegerValue(Value), FWidth, FHeight);
    } else if (Name == "Width") {
        SetBounds(FLeft, FTop, vcl::IntegerValue(Value), FHeight);
    } else if (Name == "Height") {
        SetBounds(FLeft, FTop, FWidth, vcl::IntegerValue(Value));
    } else if (Name == "Visible") {
        SetVisible(vcl::BooleanValue(Value));
    } else if (Name == "Enabled") {
        SetEnabled(vcl::BooleanValue(Value));
    } else if (Name == "TabOrder" && FTabStop) {
        // Without a tab stop the name falls through to false, as an unknown property does, and
        // FTabOrder stays -1.
        SetTabOrder(vcl::IntegerValue(Value));
    } else {
        return false;
    }
    return true;
}

bool TControl::ReadEvent(const String&, const TNotifyEvent&) {
    return false;
}
