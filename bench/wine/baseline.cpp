// The benchmark's baseline: the least a Win32 program does to show such a window. One top-level
// window of the program's outer size and place with the same controls at their laid-out places (three
// static texts, a list box, two buttons) in the form's font; a press of the first button lists the
// modes by a bare loop of EnumDisplaySettingsA and LB_ADDSTRING (the line written in the list's
// format). No form stream, no scaling, no application window. The window's class is the form's, so
// that the reader finds it the same way; it stands beside the program's (at 600,0, not 279,0), so
// that when both run at once neither covers the other's list, whose drawing is part of a listing.
#include <windows.h>

#include <cstdio>

namespace {

HWND List = nullptr;

void ListModes() {
    DEVMODEA Mode{};
    char Line[160];
    for (DWORD Number = 0;; ++Number) {
        Mode.dmSize = sizeof Mode;
        Mode.dmDriverExtra = 0;
        if (!EnumDisplaySettingsA(nullptr, Number, &Mode)) break;
        std::snprintf(Line, sizeof Line, " Mode:%lu          %lu x %lu x %lu                      %lu Hz",
                      static_cast<unsigned long>(Number), static_cast<unsigned long>(Mode.dmPelsWidth),
                      static_cast<unsigned long>(Mode.dmPelsHeight), static_cast<unsigned long>(Mode.dmBitsPerPel),
                      static_cast<unsigned long>(Mode.dmDisplayFrequency));
        SendMessageA(List, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(Line));
    }
}

LRESULT CALLBACK WindowProc(HWND Window, UINT Message, WPARAM W, LPARAM L) {
    switch (Message) {
        case WM_COMMAND:
            if (LOWORD(W) == 2 && HIWORD(W) == BN_CLICKED) ListModes();
            return 0;
        case WM_DESTROY:
            PostQuitMessage(0);
            return 0;
        default:
            return DefWindowProcA(Window, Message, W, L);
    }
}

}  // namespace

int WINAPI WinMain(HINSTANCE Instance, HINSTANCE, LPSTR, int Show) {
    SetProcessDPIAware();
    WNDCLASSA Class{};
    Class.lpfnWndProc = WindowProc;
    Class.hInstance = Instance;
    Class.hCursor = LoadCursorA(nullptr, reinterpret_cast<LPCSTR>(IDC_ARROW));
    Class.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1);
    Class.lpszClassName = "TForm1";
    RegisterClassA(&Class);
    HWND Window = CreateWindowExA(0, "TForm1", "Baseline", WS_OVERLAPPEDWINDOW, 600, 0, 290, 333, nullptr, nullptr,
                                  Instance, nullptr);
    HFONT Font = CreateFontA(-11, 0, 0, 0, FW_NORMAL, FALSE, FALSE, FALSE, DEFAULT_CHARSET, OUT_DEFAULT_PRECIS,
                             CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY, DEFAULT_PITCH | FF_DONTCARE, "MS Sans Serif");
    const struct {
        const char* Class;
        const char* Text;
        DWORD Style, ExStyle;
        int Left, Top, Width, Height, Id;
    } Controls[] = {
        {"Static", "Mode", SS_LEFT, 0, 8, 8, 35, 13, 3},
        {"Static", "Size x bits", SS_LEFT, 0, 64, 8, 120, 13, 4},
        {"Static", "Rate", SS_LEFT, 0, 200, 8, 54, 13, 5},
        {"ListBox", "", WS_VSCROLL | WS_TABSTOP | LBS_NOINTEGRALHEIGHT | LBS_NOTIFY, WS_EX_CLIENTEDGE, 0, 24, 281, 217, 1},
        {"Button", "List", WS_TABSTOP | BS_PUSHBUTTON, 0, 8, 248, 265, 25, 2},
        {"Button", "Set", WS_TABSTOP | BS_PUSHBUTTON, 0, 8, 272, 265, 25, 6},
    };
    for (const auto& C : Controls) {
        HWND Control = CreateWindowExA(C.ExStyle, C.Class, C.Text, WS_CHILD | WS_VISIBLE | C.Style, C.Left, C.Top,
                                       C.Width, C.Height, Window, reinterpret_cast<HMENU>(C.Id), Instance, nullptr);
        SendMessageA(Control, WM_SETFONT, reinterpret_cast<WPARAM>(Font), FALSE);
        if (C.Id == 1) List = Control;
    }
    ShowWindow(Window, Show);
    UpdateWindow(Window);
    MSG Message;
    while (GetMessageA(&Message, nullptr, 0, 0) > 0) {
        TranslateMessage(&Message);
        DispatchMessageA(&Message);
    }
    return 0;
}
