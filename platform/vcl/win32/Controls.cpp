// TControl on Windows: the control's child window, or nothing for a control that only draws on its
// parent (the parent paints it).
#include "vcl/Controls.h"

#include "vcl/win32/Native.h"

TControl::TControl(TComponent* AOwner, HWND AWidget, bool TabStop)
    : TComponent(AOwner), FWidget(AWidget), FTabStop(TabStop) {}

TControl::~TControl() {
    // Owned controls may live inside this window; they go first, while their windows still exist.
    Destroying();
    DestroyComponents();
    if (FWidget)
        DestroyWindow(FWidget);
    else
        Invalidate();
    TellParent();
}

void TControl::ApplyBounds() {
    if (Loading()) return;  // the window takes its bounds once, when reading ends
    if (FWidget) {
        const POINT Offset = vcl::win32::ScrollPosition(FParent ? FParent->ContainerWidget() : nullptr);
        MoveWindow(FWidget, FLeft - Offset.x, FTop - Offset.y, FWidth, FHeight, TRUE);
    } else if (FParent) {
        // Drawn by the parent: what it covers is drawn again (where it was is already invalid when
        // the form paints the whole client, as it does on a change of layout).
        Invalidate();
    }
    TellParent();
}

void TControl::Invalidate() {
    if (FWidget) {
        InvalidateRect(FWidget, nullptr, TRUE);
        return;
    }
    if (!FParent || !FParent->ContainerWidget()) return;
    HWND Parent = FParent->ContainerWidget();
    const POINT Offset = vcl::win32::ScrollPosition(Parent);
    RECT Area{FLeft - Offset.x, FTop - Offset.y, FLeft + FWidth - Offset.x, FTop + FHeight - Offset.y};
    InvalidateRect(Parent, &Area, TRUE);
}

void TControl::SetVisible(bool Value) {
    FVisible = Value;
    if (FWidget && FParent)
        ShowWindow(FWidget, Value ? SW_SHOWNA : SW_HIDE);
    else
        Invalidate();
}

bool TControl::Enabled() const {
    return FWidget ? IsWindowEnabled(FWidget) != FALSE : true;
}
void TControl::SetEnabled(bool Value) {
    if (FWidget) EnableWindow(FWidget, Value ? TRUE : FALSE);
}

void TControl::SetParent(TControl* AParent) {
    if (!AParent) {
        if (FWidget) ShowWindow(FWidget, SW_HIDE);
        Invalidate();
        TellParent();
        FParent = nullptr;
        return;
    }
    FParent = AParent;
    if (FWidget) {
        HWND Container = AParent->ContainerWidget();
        if (GetParent(FWidget) != Container) ::SetParent(FWidget, Container);
        if (HFONT Font = reinterpret_cast<HFONT>(SendMessageW(Container, WM_GETFONT, 0, 0)))
            SendMessageW(FWidget, WM_SETFONT, reinterpret_cast<WPARAM>(Font), FALSE);
        ShowWindow(FWidget, FVisible ? SW_SHOWNA : SW_HIDE);
    }
    ApplyBounds();
}
