// The push button.
#pragma once

#include "Controls.h"

class TButton : public TControl {
public:
    explicit TButton(TComponent* AOwner);
    String Caption() const;
    void SetCaption(const String& Value);
    // Runs OnClick as a click of the button does; an exception in the handler goes to the application's
    // error box.
    void Click();

    TNotifyEvent OnClick;

protected:
    bool ReadProperty(const String& Name, const vcl::FormValue& Value) override;
    bool ReadEvent(const String& Name, const TNotifyEvent& Handler) override;
};
