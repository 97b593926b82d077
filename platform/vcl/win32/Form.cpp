// TForm on Windows: a top-level window of the form's own class, owned by the application's window. It
// draws its background and its bevels, scrolls its controls when the client area is smaller than
// they need, chains the tab order through the windows' order, and keeps the focus across activation
// as a dialog does.
#include "vcl/Form.h"

#include <algorithm>
#include <set>

#include "vcl/Application.h"
#include "vcl/Bevel.h"
#include "vcl/Button.h"
#include "vcl/Screen.h"
#include "vcl/win32/Native.h"

class FormWindow {
public:
    static HWND Create(TForm* Form, const String& ClassName) {
        const std::wstring Class = vcl::win32::Widen(ClassName);
        static std::set<std::wstring> Registered;
        if (!Registered.count(Class)) {
            WNDCLASSEXW Info{};
            Info.cbSize = sizeof Info;
            Info.style = CS_DBLCLKS;
            Info.lpfnWndProc = &Procedure;
            Info.hInstance = vcl::win32::Instance();
            Info.hIcon = vcl::win32::ApplicationIcon(GetSystemMetrics(SM_CXICON));
            Info.hIconSm = vcl::win32::ApplicationIcon(GetSystemMetrics(SM_CXSMICON));
            Info.hCursor = LoadCursorW(nullptr, MAKEINTRESOURCEW(32512));  // IDC_ARROW
            Info.lpszClassName = Class.c_str();
            if (!RegisterClassExW(&Info)) throw EOutOfResources("Error creating window class " + ClassName);
            Registered.insert(Class);
        }
        // A sizeable frame with system menu, minimise and maximise boxes, and no help button. The
        // window is placed where the layout says, outer frame included, not where the system would.
        HWND Window =
            CreateWindowExW(WS_EX_CONTROLPARENT, Class.c_str(), L"", WS_OVERLAPPEDWINDOW | WS_CLIPCHILDREN,
                            Form->Left(), Form->Top(), Form->Width(), Form->Height(), Application->Handle(),
                            nullptr, vcl::win32::Instance(), Form);
        if (!Window) throw EOutOfResources("Error creating window");
        return Window;
    }

private:
    static LRESULT CALLBACK Procedure(HWND Window, UINT Message, WPARAM W, LPARAM L) {
        if (Message == WM_NCCREATE) {
            auto* Create = reinterpret_cast<CREATESTRUCTW*>(L);
            SetWindowLongPtrW(Window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(Create->lpCreateParams));
        }
        auto* Form = reinterpret_cast<TForm*>(GetWindowLongPtrW(Window, GWLP_USERDATA));
        if (!Form) return DefWindowProcW(Window, Message, W, L);
        LRESULT Result = 0;
        if (vcl::win32::Guarded([&] { return LRESULT(Handle(*Form, Window, Message, W, L, Result)); }))
            return Result;
        return DefWindowProcW(Window, Message, W, L);
    }

    // True where the form has answered the message itself (with Result).
    static bool Handle(TForm& Form, HWND Window, UINT Message, WPARAM W, LPARAM L, LRESULT& Result);
    static void Paint(TForm& Form, HWND Window);
    static void Scroll(HWND Window, int Bar, WPARAM Request);
    // The focus back to the control that had it, or the first time to the first of the tab order.
    static void RestoreFocus(TForm& Form, HWND Window) {
        if (Form.FLastFocus && IsWindow(Form.FLastFocus) && IsChild(Window, Form.FLastFocus))
            SetFocus(Form.FLastFocus);
        else
            Form.FocusFirstControl();
    }
    static void ScrollTo(HWND Window, int Bar, int Position);

public:
    // Makes the font object of the form's font, if it has changed, and gives it to every control.
    static void ApplyFont(TForm& Form) {
        if (!Form.FFontPending || !Form.Widget()) return;
        Form.FFontPending = false;
        HFONT Old = static_cast<HFONT>(Form.FFontHandle);
        Form.FFontHandle = vcl::win32::CreateFontFor(Form.FFont);
        for (HWND Child = GetWindow(Form.Widget(), GW_CHILD); Child; Child = GetWindow(Child, GW_HWNDNEXT))
            SendMessageW(Child, WM_SETFONT, reinterpret_cast<WPARAM>(Form.FFontHandle), TRUE);
        if (Old) DeleteObject(Old);
    }
};

namespace {

// The line of one scroll bar: how far one press of its arrows goes.
constexpr int ScrollLine = 8;

void FrameRect(HDC Context, const RECT& Area, COLORREF TopLeft, COLORREF BottomRight) {
    const auto Fill = [Context](int L, int T, int R, int B, COLORREF Colour) {
        SetBkColor(Context, Colour);
        const RECT Part{L, T, R, B};
        ExtTextOutW(Context, 0, 0, ETO_OPAQUE, &Part, nullptr, 0, nullptr);
    };
    Fill(Area.left, Area.top, Area.right, Area.top + 1, TopLeft);
    Fill(Area.left, Area.top, Area.left + 1, Area.bottom, TopLeft);
    Fill(Area.left, Area.bottom - 1, Area.right, Area.bottom, BottomRight);
    Fill(Area.right - 1, Area.top, Area.right, Area.bottom, BottomRight);
}

}  // namespace

void FormWindow::Paint(TForm& Form, HWND Window) {
    PAINTSTRUCT Paint;
    HDC Context = BeginPaint(Window, &Paint);
    const POINT Offset = vcl::win32::ScrollPosition(Window);
    for (TControl* Control : Form.PlacedControls()) {
        auto* Bevel = dynamic_cast<TBevel*>(Control);
        if (!Bevel || Bevel->Parent() != &Form || !Bevel->Visible()) continue;
        const RECT Area{Bevel->Left() - Offset.x, Bevel->Top() - Offset.y,
                        Bevel->Left() + Bevel->Width() - Offset.x, Bevel->Top() + Bevel->Height() - Offset.y};
        const COLORREF Shadow = vcl::win32::ColorRef(clBtnShadow);
        const COLORREF Highlight = vcl::win32::ColorRef(clBtnHighlight);
        const bool Lowered = Bevel->Style == bsLowered;
        FrameRect(Context, Area, Lowered ? Shadow : Highlight, Lowered ? Highlight : Shadow);
    }
    EndPaint(Window, &Paint);
}

void FormWindow::ScrollTo(HWND Window, int Bar, int Position) {
    SCROLLINFO Info{};
    Info.cbSize = sizeof Info;
    Info.fMask = SIF_ALL;
    GetScrollInfo(Window, Bar, &Info);
    const int Last = std::max(Info.nMin, Info.nMax - std::max(0, static_cast<int>(Info.nPage) - 1));
    Position = std::clamp(Position, Info.nMin, Last);
    const int Distance = Info.nPos - Position;
    if (Distance == 0) return;
    SetScrollPos(Window, Bar, Position, TRUE);
    // The children move with the content; what comes into view is drawn.
    ScrollWindowEx(Window, Bar == SB_HORZ ? Distance : 0, Bar == SB_VERT ? Distance : 0, nullptr, nullptr,
                   nullptr, nullptr, SW_SCROLLCHILDREN | SW_INVALIDATE | SW_ERASE);
}

void FormWindow::Scroll(HWND Window, int Bar, WPARAM Request) {
    SCROLLINFO Info{};
    Info.cbSize = sizeof Info;
    Info.fMask = SIF_ALL;
    GetScrollInfo(Window, Bar, &Info);
    int Position = Info.nPos;
    switch (LOWORD(Request)) {
        case SB_LINEUP:
            Position -= ScrollLine;
            break;
        case SB_LINEDOWN:
            Position += ScrollLine;
            break;
        case SB_PAGEUP:
            Position -= static_cast<int>(Info.nPage);
            break;
        case SB_PAGEDOWN:
            Position += static_cast<int>(Info.nPage);
            break;
        case SB_THUMBTRACK:
        case SB_THUMBPOSITION:
            Position = Info.nTrackPos;
            break;
        case SB_TOP:
            Position = Info.nMin;
            break;
        case SB_BOTTOM:
            Position = Info.nMax;
            break;
        default:
            return;
    }
    ScrollTo(Window, Bar, Position);
}

bool FormWindow::Handle(TForm& Form, HWND Window, UINT Message, WPARAM W, LPARAM L, LRESULT& Result) {
    switch (Message) {
        case WM_ERASEBKGND: {
            RECT Client;
            GetClientRect(Window, &Client);
            FillRect(reinterpret_cast<HDC>(W), &Client, vcl::win32::ColorBrush(Form.Color()));
            Result = 1;
            return true;
        }
        case WM_PAINT:
            Paint(Form, Window);
            return true;
        case WM_CTLCOLORSTATIC: {
            // Labels stand on the form's colour, in the font's.
            HDC Context = reinterpret_cast<HDC>(W);
            SetTextColor(Context, vcl::win32::ColorRef(Form.Font().Color));
            SetBkColor(Context, vcl::win32::ColorRef(Form.Color()));
            Result = reinterpret_cast<LRESULT>(vcl::win32::ColorBrush(Form.Color()));
            return true;
        }
        case WM_GETFONT:
            Result = reinterpret_cast<LRESULT>(Form.FFontHandle);
            return true;
        case WM_SIZE:
            Form.UpdateContentSize();
            return false;
        case WM_HSCROLL:
        case WM_VSCROLL:
            if (L) return false;  // a scroll bar control's, not the window's
            Scroll(Window, Message == WM_HSCROLL ? SB_HORZ : SB_VERT, W);
            return true;
        case WM_COMMAND:
            if (HIWORD(W) == BN_CLICKED && L) {
                for (TControl* Control : Form.PlacedControls())
                    if (Control->Widget() == reinterpret_cast<HWND>(L))
                        if (auto* Button = dynamic_cast<TButton*>(Control)) Button->Click();
                return true;
            }
            return false;
        case WM_ACTIVATE:
            // The focus leaves with the window and comes back to where it was; the first time, to the
            // first control of the tab order.
            if (LOWORD(W) == WA_INACTIVE) {
                HWND Focus = GetFocus();
                if (Focus && IsChild(Window, Focus)) Form.FLastFocus = Focus;
            } else if (!IsIconic(Window)) {
                RestoreFocus(Form, Window);
            }
            return true;
        case WM_SETFOCUS:
            RestoreFocus(Form, Window);
            return true;
        case WM_CLOSE:
            if (Application->MainForm() == &Form)
                PostQuitMessage(0);
            else
                ShowWindow(Window, SW_HIDE);
            return true;
        default:
            return false;
    }
}

TForm::TForm(TComponent* AOwner) : TControl(AOwner, nullptr, false) {
    FContent = nullptr;
}

TForm::~TForm() {
    // The controls go while the form is whole; being marked as going, they leave it without asking it
    // to lay out again.
    Destroying();
    DestroyComponents();
    if (HWND Window = Widget()) {
        SetWindowLongPtrW(Window, GWLP_USERDATA, 0);
        DestroyWindow(Window);
        SetWidget(nullptr);
    }
    if (FFontHandle) DeleteObject(static_cast<HFONT>(FFontHandle));
}

void TForm::CreateWindowOfClass(const String& ClassName) {
    if (Widget()) return;
    HWND Window = FormWindow::Create(this, ClassName);
    SetWidget(Window);
    FContent = Window;
    SetCaption(FCaption);
    FFontPending = true;
    if (!Loading()) FormWindow::ApplyFont(*this);
}

String TForm::Caption() const {
    return Widget() ? vcl::win32::WindowText(Widget()) : FCaption;
}
void TForm::SetCaption(const String& Value) {
    FCaption = Value;
    if (Widget()) SetWindowTextW(Widget(), vcl::win32::Widen(Value).c_str());
}

void TForm::SetColor(TColor Value) {
    FColor = Value;
    if (Widget()) InvalidateRect(Widget(), nullptr, TRUE);
}

void TForm::SetFont(const TFont& Value) {
    FFont = Value;
    // While the resource is read each of the font's properties sets it again: the font object is
    // made once, when it is first needed (to measure the text for scaling).
    FFontPending = true;
    if (Widget() && !Loading()) FormWindow::ApplyFont(*this);
}

void TForm::Show() {
    if (!Widget()) CreateWindowOfClass("TForm");
    ShowWindow(Widget(), vcl::win32::StartupShowCommand());
    UpdateWindow(Widget());
}

void TForm::ApplyBounds() {
    // Left, top, width and height are the outer frame's, as the system's are.
    if (Widget() && !Loading()) MoveWindow(Widget(), Left(), Top(), Width(), Height(), TRUE);
}

vcl::NativeWindow TForm::ContainerWidget() const {
    return FContent;
}

void TForm::UpdateContentSize() {
    HWND Window = Widget();
    if (!Window || FUpdatingScrollBars) return;
    // Showing one bar narrows the client area and may call for the other: twice settles it.
    FUpdatingScrollBars = true;
    for (int Pass = 0; Pass < 2; ++Pass) {
        RECT Client;
        GetClientRect(Window, &Client);
        const int Extents[2] = {ContentWidth(), ContentHeight()};
        const int Pages[2] = {Client.right - Client.left, Client.bottom - Client.top};
        for (int Bar : {SB_HORZ, SB_VERT}) {
            const int Axis = Bar == SB_HORZ ? 0 : 1;
            SCROLLINFO Info{};
            Info.cbSize = sizeof Info;
            Info.fMask = SIF_RANGE | SIF_PAGE;
            Info.nMin = 0;
            Info.nMax = std::max(0, Extents[Axis] - 1);
            Info.nPage = static_cast<UINT>(std::max(0, Pages[Axis]));
            const int Before = GetScrollPos(Window, Bar);
            SetScrollInfo(Window, Bar, &Info, TRUE);
            // A client area that grew may have moved the position back: the content follows it.
            const int After = GetScrollPos(Window, Bar);
            if (After != Before)
                ScrollWindowEx(Window, Bar == SB_HORZ ? Before - After : 0,
                               Bar == SB_VERT ? Before - After : 0, nullptr, nullptr, nullptr, nullptr,
                               SW_SCROLLCHILDREN | SW_INVALIDATE | SW_ERASE);
        }
    }
    FUpdatingScrollBars = false;
}

void TForm::UpdateTabOrder() {
    // The dialog keys move through the windows in their order: the tab order becomes that order.
    std::vector<TControl*> Chain;
    for (TControl* C : PlacedControls())
        if (C->CanFocus() && C->TabOrder() >= 0 && C->Widget()) Chain.push_back(C);
    std::stable_sort(Chain.begin(), Chain.end(),
                     [](TControl* A, TControl* B) { return A->TabOrder() < B->TabOrder(); });
    HWND After = HWND_TOP;
    for (TControl* C : Chain) {
        SetWindowPos(C->Widget(), After, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
        After = C->Widget();
    }
}

void TForm::FocusFirstControl() {
    TControl* First = nullptr;
    for (TControl* C : PlacedControls())
        if (C->CanFocus() && C->TabOrder() >= 0 && C->Visible() && C->Enabled() && C->Widget() &&
            (!First || C->TabOrder() < First->TabOrder()))
            First = C;
    if (First) SetFocus(First->Widget());
}

int TForm::MeasuredTextHeight() const {
    FormWindow::ApplyFont(const_cast<TForm&>(*this));
    HDC Context = GetDC(Widget());
    HGDIOBJ Previous = SelectObject(Context, static_cast<HFONT>(FFontHandle));
    SIZE Extent{0, 0};
    GetTextExtentPoint32W(Context, L"0", 1, &Extent);
    SelectObject(Context, Previous);
    ReleaseDC(Widget(), Context);
    return Extent.cy;
}
