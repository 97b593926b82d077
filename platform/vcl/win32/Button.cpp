// TButton on Windows: the system's push button. Its clicks reach the form as WM_COMMAND, which runs
// Click; Enter on it is the message loop's (see Application.cpp).
#include "vcl/Button.h"

#include "vcl/win32/Native.h"

TButton::TButton(TComponent* AOwner)
    : TControl(AOwner, vcl::win32::CreateChild(L"BUTTON", WS_TABSTOP | BS_PUSHBUTTON, 0, AOwner), true) {}

String TButton::Caption() const {
    String Text = vcl::win32::WindowText(Widget());
    for (std::size_t At = Text.find("&&"); At != String::npos; At = Text.find("&&", At + 1))
        Text.erase(At, 1);
    return Text;
}

void TButton::SetCaption(const String& Value) {
    // Plain text: an ampersand in a caption is shown, not turned into an accelerator.
    String Text;
    for (char C : Value) {
        Text += C;
        if (C == '&') Text += '&';
    }
    SetWindowTextW(Widget(), vcl::win32::Widen(Text).c_str());
}
