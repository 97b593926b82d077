// The base of every control: a component that owns its window (a widget on Qt, a window handle on
// Windows). The control's state and its properties are shared; each platform makes and moves its window.
#pragma once

#include "Classes.h"
#include "Graphics.h"

#ifdef _WIN32
struct HWND__;
#else
class QWidget;
#endif

namespace vcl {
#ifdef _WIN32
using NativeWindow = HWND__*;  // null for a control that only draws on its parent
#else
using NativeWindow = QWidget*;
#endif
}  // namespace vcl

namespace vcl {
struct FormValue;
class FormReading;
}  // namespace vcl

class TControl : public TComponent {
public:
    ~TControl() override;

    int Left() const { return FLeft; }
    int Top() const { return FTop; }
    int Width() const { return FWidth; }
    int Height() const { return FHeight; }
    void SetBounds(int ALeft, int ATop, int AWidth, int AHeight);

    // Position in the tab order of the form; -1 for a control that never takes the focus.
    int TabOrder() const { return FTabOrder; }
    void SetTabOrder(int Value);
    bool CanFocus() const { return FTabStop; }

    bool Visible() const { return FVisible; }
    void SetVisible(bool Value);
    bool Enabled() const;
    void SetEnabled(bool Value);

    // Has the control drawn again.
    void Invalidate();

    TControl* Parent() const { return FParent; }
    void SetParent(TControl* AParent);

    // The control's window, for the library and for tests; the program's code does not use it.
    vcl::NativeWindow Widget() const { return FWidget; }

protected:
    // Takes ownership of AWidget. TabStop: the control takes part in the tab order.
    TControl(TComponent* AOwner, vcl::NativeWindow AWidget, bool TabStop);

    // Sets a property read from a form resource. False when the control has no property of that
    // name; a value of the wrong kind raises vcl::BadValue.
    virtual bool ReadProperty(const String& Name, const vcl::FormValue& Value);
    // Binds an event property (OnClick) to its handler; false when the control has no such event.
    virtual bool ReadEvent(const String& Name, const TNotifyEvent& Handler);

    // For a control whose window is made after the control (a form's, once its class is known).
    void SetWidget(vcl::NativeWindow AWidget) { FWidget = AWidget; }

    // Once the resource is read: the window takes the bounds read (where the platform defers them
    // while reading, Windows: each move of a window is a call into the system).
    void Loaded() override;

    // Moves the widget to the stored bounds; the form places its window on the screen instead.
    virtual void ApplyBounds();
    // Where child controls' windows go.
    virtual vcl::NativeWindow ContainerWidget() const { return FWidget; }
    // A control placed on this one moved, changed its tab order, came or went. Passed on to the parent
    // here; the form, which sizes its content and chains the tab order, overrides it.
    virtual void ControlsChanged();

    friend class vcl::FormReading;

private:
    void TellParent();

    vcl::NativeWindow FWidget;
    TControl* FParent = nullptr;
    int FLeft = 0, FTop = 0, FWidth = 0, FHeight = 0;
    int FTabOrder = -1;
    bool FTabStop;
    bool FVisible = true;
};
