// The benchmark's baseline: the least a Win32 program does to show such a window. One top-level
// window of the program's outer size and place, a list box and a button, the system's font; a press of
// the button lists the modes by a bare loop of EnumDisplaySettingsA and LB_ADDSTRING (the line written
// in the list's format). The window's class is the form's, so that the reader finds it the same way.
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
    HWND Window = CreateWindowExA(0, "TForm1", "Baseline", WS_OVERLAPPEDWINDOW, 279, 0, 290, 333, nullptr, nullptr,
                                  Instance, nullptr);
    List = CreateWindowExA(WS_EX_CLIENTEDGE, "ListBox", "", WS_CHILD | WS_VISIBLE | WS_VSCROLL | LBS_NOINTEGRALHEIGHT,
                           0, 24, 281, 217, Window, reinterpret_cast<HMENU>(1), Instance, nullptr);
    CreateWindowExA(0, "Button", "List", WS_CHILD | WS_VISIBLE | BS_PUSHBUTTON, 8, 248, 265, 25, Window,
                    reinterpret_cast<HMENU>(2), Instance, nullptr);
    ShowWindow(Window, Show);
    UpdateWindow(Window);
    MSG Message;
    while (GetMessageA(&Message, nullptr, 0, 0) > 0) {
        TranslateMessage(&Message);
        DispatchMessageA(&Message);
    }
    return 0;
}
