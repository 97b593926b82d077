// TApplication on Windows: the application's own window (the taskbar's entry, which owns the forms),
// the message loop with the dialog keys, and the system's message box for errors.
#include "vcl/Application.h"

#include <cstdio>
#include <cstdlib>

#include "vcl/Button.h"
#include "vcl/Screen.h"
#include "vcl/win32/Native.h"

namespace {

TApplication TheApplication;
TScreen TheScreen;

String ProgramPath() {
    std::wstring Path(MAX_PATH, L'\0');
    for (;;) {
        const DWORD Length = GetModuleFileNameW(nullptr, Path.data(), static_cast<DWORD>(Path.size()));
        if (Length == 0) return "screenmodes";
        if (Length < Path.size()) return vcl::win32::Narrow(Path.data(), static_cast<int>(Length));
        Path.resize(Path.size() * 2);
    }
}

// The application's window is the program on the taskbar: bringing it forward brings the main form.
LRESULT CALLBACK ApplicationProcedure(HWND Window, UINT Message, WPARAM W, LPARAM L) {
    TForm* Main = Application->MainForm();
    HWND Form = Main ? Main->Widget() : nullptr;
    switch (Message) {
        case WM_ACTIVATE:
            if (LOWORD(W) != WA_INACTIVE && Form && IsWindowVisible(Form)) {
                if (IsIconic(Form)) ShowWindow(Form, SW_RESTORE);
                SetActiveWindow(Form);
            }
            return 0;
        case WM_CLOSE:
            if (Form) PostMessageW(Form, WM_CLOSE, 0, 0);
            return 0;
        default:
            return DefWindowProcW(Window, Message, W, L);
    }
}

bool Pressed(int Key) {
    return GetKeyState(Key) < 0;
}

// The form whose window holds Window, if it is one of the application's.
TForm* FormOf(HWND Window) {
    HWND Top = Window ? GetAncestor(Window, GA_ROOT) : nullptr;
    for (int I = 0; Top && I < Application->ComponentCount(); ++I) {
        auto* Form = dynamic_cast<TForm*>(Application->Components(I));
        if (Form && Form->Widget() == Top) return Form;
    }
    return nullptr;
}

// Enter without a modifier clicks the focused button, as Space does; no button is the default, so
// anywhere else in a form it does nothing.
bool EnterKey(const MSG& Message) {
    if (Message.message != WM_KEYDOWN || Message.wParam != VK_RETURN) return false;
    if (Pressed(VK_SHIFT) || Pressed(VK_CONTROL) || Pressed(VK_MENU)) return false;
    TForm* Form = FormOf(Message.hwnd);
    if (!Form) return false;
    HWND Focus = GetFocus();
    for (int I = 0; I < Form->ComponentCount(); ++I) {
        auto* Button = dynamic_cast<TButton*>(Form->Components(I));
        if (Button && Button->Widget() == Focus) SendMessageW(Focus, BM_CLICK, 0, 0);
    }
    return true;
}

}  // namespace

TApplication* Application = &TheApplication;
TScreen* Screen = &TheScreen;

int vcl::win32::StartupShowCommand() {
    STARTUPINFOW Info{};
    Info.cb = sizeof Info;
    GetStartupInfoW(&Info);
    if (Info.dwFlags & STARTF_USESHOWWINDOW) {
        if (Info.wShowWindow == SW_SHOWMAXIMIZED) return SW_SHOWMAXIMIZED;
        if (Info.wShowWindow == SW_SHOWMINNOACTIVE) return SW_SHOWMINNOACTIVE;
    }
    return SW_SHOWNORMAL;
}

TApplication::TApplication() : TComponent(nullptr) {}

TApplication::~TApplication() {
    // Reached with forms still here only when the process ends without Run having returned: their
    // windows go with the process.
    ReleaseComponents();
}

void TApplication::Initialize() {
    Title = TitleOfPath(ProgramPath());
    if (FHandle) return;
    WNDCLASSEXW Info{};
    Info.cbSize = sizeof Info;
    Info.lpfnWndProc = &ApplicationProcedure;
    Info.hInstance = vcl::win32::Instance();
    Info.hIcon = vcl::win32::ApplicationIcon(GetSystemMetrics(SM_CXICON));
    Info.hIconSm = vcl::win32::ApplicationIcon(GetSystemMetrics(SM_CXSMICON));
    Info.lpszClassName = L"TApplication";
    RegisterClassExW(&Info);
    // No size of its own: only its entry on the taskbar shows, with the title as its text.
    const int X = GetSystemMetrics(SM_CXSCREEN) / 2, Y = GetSystemMetrics(SM_CYSCREEN) / 2;
    FHandle = CreateWindowExW(0, L"TApplication", vcl::win32::Widen(Title).c_str(),
                              WS_POPUP | WS_CAPTION | WS_CLIPSIBLINGS | WS_SYSMENU | WS_MINIMIZEBOX, X, Y, 0,
                              0, nullptr, nullptr, vcl::win32::Instance(), nullptr);
    if (!FHandle) {
        std::fprintf(stderr, "%s: cannot create the application's window (error %lu)\n", Title.c_str(),
                     GetLastError());
        std::exit(1);
    }
    HDC Context = GetDC(nullptr);
    Screen->PixelsPerInch = GetDeviceCaps(Context, LOGPIXELSY);
    ReleaseDC(nullptr, Context);
}

void TApplication::FormCreated(TForm* Form) {
    if (!FMainForm) FMainForm = Form;
}

int TApplication::RunMainForm() {
    ShowWindow(FHandle, SW_SHOWNOACTIVATE);
    FMainForm->Show();
    MSG Message;
    BOOL Got;
    while ((Got = GetMessageW(&Message, nullptr, 0, 0)) != 0) {
        if (Got == -1) return 1;
        if (EnterKey(Message)) continue;
        // Tab, Shift+Tab and the arrow keys move the focus; Space clicks a focused button.
        if (TForm* Form = FormOf(Message.hwnd); Form && IsDialogMessageW(Form->Widget(), &Message)) continue;
        TranslateMessage(&Message);
        DispatchMessageW(&Message);
    }
    return static_cast<int>(Message.wParam);
}

void TApplication::ShutDown() {
    if (FHandle) DestroyWindow(FHandle);
    FHandle = nullptr;
}

void TApplication::ShowException(const std::exception& E) {
    HWND Owner = GetActiveWindow();
    if (!Owner && FMainForm) Owner = FMainForm->Widget();
    MessageBoxW(Owner, vcl::win32::Widen(ErrorBoxText(E.what())).c_str(), vcl::win32::Widen(Title).c_str(),
                MB_OK | MB_ICONERROR);
}
