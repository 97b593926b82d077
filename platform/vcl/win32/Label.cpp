// TLabel on Windows: a static text window, so that screen readers read it, sized to its caption.
#include "vcl/Label.h"

#include "vcl/win32/Native.h"

class LabelWidget {
public:
    static HWND Create(TComponent* Owner) {
        HWND Window = vcl::win32::CreateChild(L"STATIC", SS_LEFTNOWORDWRAP | SS_NOPREFIX, 0, Owner);
        Original = reinterpret_cast<WNDPROC>(
            SetWindowLongPtrW(Window, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&Procedure)));
        return Window;
    }
    static void Attach(TLabel* Label) {
        SetWindowLongPtrW(Label->Widget(), GWLP_USERDATA, reinterpret_cast<LONG_PTR>(Label));
    }

private:
    // A new font sizes the label again, as a change of its caption does.
    static LRESULT CALLBACK Procedure(HWND Window, UINT Message, WPARAM W, LPARAM L) {
        const LRESULT Result = CallWindowProcW(Original, Window, Message, W, L);
        if (Message == WM_SETFONT) {
            auto* Label = reinterpret_cast<TLabel*>(GetWindowLongPtrW(Window, GWLP_USERDATA));
            if (Label)
                vcl::win32::Guarded([Label] {
                    Label->AdjustSize();
                    return LRESULT(0);
                });
        }
        return Result;
    }
    static inline WNDPROC Original = nullptr;
};

TLabel::TLabel(TComponent* AOwner) : TControl(AOwner, LabelWidget::Create(AOwner), false) {
    LabelWidget::Attach(this);
}

String TLabel::Caption() const {
    return vcl::win32::WindowText(Widget());
}

void TLabel::SetCaption(const String& Value) {
    SetWindowTextW(Widget(), vcl::win32::Widen(Value).c_str());
    AdjustSize();
}

void TLabel::AdjustSize() {
    // While the form is read, the stored size stands; the label fits itself once the font is final.
    if (Loading()) return;
    const std::wstring Text = vcl::win32::Widen(Caption());
    HDC Context = GetDC(Widget());
    HGDIOBJ Previous =
        SelectObject(Context, reinterpret_cast<HGDIOBJ>(SendMessageW(Widget(), WM_GETFONT, 0, 0)));
    RECT Extent{0, 0, 0, 0};
    DrawTextW(Context, Text.c_str(), static_cast<int>(Text.size()), &Extent,
              DT_CALCRECT | DT_NOPREFIX | DT_SINGLELINE | DT_LEFT | DT_TOP);
    SelectObject(Context, Previous);
    ReleaseDC(Widget(), Context);
    SetBounds(Left(), Top(), Extent.right - Extent.left, Extent.bottom - Extent.top);
}
