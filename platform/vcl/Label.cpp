// The part of TLabel that is the same on every platform: its properties.
#include "vcl/Label.h"

#include "vcl/FormReader.h"

bool TLabel::ReadProperty(const String& Name, const vcl::FormValue& Value) {
    if (Name == "Caption") {
        SetCaption(vcl::StringValue(Value));
        return true;
    }
    return TControl::ReadProperty(Name, Value);
}
