// The part of TListBox that is the same on every platform: its properties.
#include "vcl/ListBox.h"

#include "vcl/FormReader.h"

bool TListBox::ReadProperty(const String& Name, const vcl::FormValue& Value) {
    // The stored row height is not used: rows are one line of the font high.
    if (Name == "ItemHeight") {
        vcl::IntegerValue(Value);
        return true;
    }
    return TControl::ReadProperty(Name, Value);
}

TItemIndexProperty::operator int() const {
    return FOwner->GetItemIndex();
}

TItemIndexProperty& TItemIndexProperty::operator=(int Value) {
    FOwner->SetItemIndex(Value);
    return *this;
}
