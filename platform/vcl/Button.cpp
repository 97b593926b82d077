// The part of TButton that is the same on every platform: its click and its properties.
#include "vcl/Button.h"

#include "vcl/Application.h"
#include "vcl/FormReader.h"

void TButton::Click() {
    try {
        // With no handler assigned this does nothing, as an empty TNotifyEvent ignores the call.
        OnClick(this);
    } catch (...) {
        // Exceptions must not cross Qt's event loop.
        Application->HandleException(std::current_exception());
    }
}

bool TButton::ReadProperty(const String& Name, const vcl::FormValue& Value) {
    if (Name == "Caption") {
        SetCaption(vcl::StringValue(Value));
        return true;
    }
    return TControl::ReadProperty(Name, Value);
}

bool TButton::ReadEvent(const String& Name, const TNotifyEvent& Handler) {
    if (Name != "OnClick") return false;
    OnClick = Handler;
    return true;
}
