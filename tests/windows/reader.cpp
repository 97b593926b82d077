// The tests' window reader: reads another process's windows through the Windows API, as a screen
// reader or Spy++ does, and prints what it sees as JSON on standard output. It shares no code with the
// program: its probe enumerates the display modes itself and writes each line in the list's format.
//
//   reader windows PID        the process's top-level windows, the form and its children, the list's
//                             lines, the focus, the scroll bars and a message box if one is up
//   reader close PID          posts WM_CLOSE to the process's form
//   reader probe              the display modes as Wine enumerates them, the current and the registry
//                             settings
//   reader set N              switches to mode N with CDS_UPDATEREGISTRY, as a program does
//   reader set N temporary    switches to mode N and records nothing (flags 0)
//   reader metrics            dpi, system colours and the height of "0" in the form's font, measured
//                             as the program measures it
//   reader click PID ID N     presses the button with control id ID N times by BM_CLICK, emptying the
//                             list box before each press, and prints each press's time in ms
//   reader kill PID           ends the process (what a test leaves running)
//   reader size PID W H       sizes the form's outer rectangle
//   reader icon EXE NAME N    the pixels of icon resource NAME of EXE at N x N, and its mask
//   reader text HEX W H       a caption's pixels (its UTF-8 bytes in hex), drawn as a label draws it
//
// Exit code 0 with the JSON printed, 1 when the asked-for window is not there (with a line saying so).
#ifndef UNICODE
#define UNICODE
#endif
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

// ------------------------------------------------------------------------------------------ JSON out

std::string Utf8(const std::wstring& Text) {
    if (Text.empty()) return {};
    const int Size = WideCharToMultiByte(CP_UTF8, 0, Text.data(), int(Text.size()), nullptr, 0, nullptr, nullptr);
    std::string Out(size_t(Size), '\0');
    WideCharToMultiByte(CP_UTF8, 0, Text.data(), int(Text.size()), Out.data(), Size, nullptr, nullptr);
    return Out;
}

std::string Quote(const std::string& Text) {
    std::string Out = "\"";
    for (unsigned char C : Text) {
        if (C == '"' || C == '\\') {
            Out += '\\';
            Out += char(C);
        } else if (C < 0x20) {
            char Buffer[8];
            std::snprintf(Buffer, sizeof Buffer, "\\u%04x", C);
            Out += Buffer;
        } else {
            Out += char(C);
        }
    }
    return Out + "\"";
}

std::string Quote(const std::wstring& Text) { return Quote(Utf8(Text)); }

std::string Number(long long Value) { return std::to_string(Value); }

std::string Bool(bool Value) { return Value ? "true" : "false"; }

// An object built member by member: Obj().Add("a", "1").Add("b", Quote(s)).Str().
class Obj {
public:
    Obj& Add(const char* Name, const std::string& Json) {
        Text_ += (Text_.size() > 1 ? ", " : "") + Quote(std::string(Name)) + ": " + Json;
        return *this;
    }
    std::string Str() const { return Text_ + "}"; }

private:
    std::string Text_ = "{";
};

std::string Array(const std::vector<std::string>& Items) {
    std::string Out = "[";
    for (size_t i = 0; i < Items.size(); ++i) Out += (i ? ", " : "") + Items[i];
    return Out + "]";
}

std::string Rect(const RECT& R) {
    return Array({Number(R.left), Number(R.top), Number(R.right), Number(R.bottom)});
}

std::string Rgb(COLORREF Colour) {
    return Array({Number(GetRValue(Colour)), Number(GetGValue(Colour)), Number(GetBValue(Colour))});
}

std::string Handle(HWND Window) { return Number(static_cast<long long>(reinterpret_cast<uintptr_t>(Window))); }

void Print(const std::string& Json) {
    std::fwrite(Json.data(), 1, Json.size(), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

// ------------------------------------------------------------------------------------- windows read

std::wstring ClassOf(HWND Window) {
    wchar_t Buffer[256] = {};
    GetClassNameW(Window, Buffer, 256);
    return Buffer;
}

// A window's text, asked of its owner by WM_GETTEXT (GetWindowText does not ask another process's
// controls), with a timeout so that a hung program does not hang the reader.
std::wstring TextOf(HWND Window) {
    DWORD_PTR Length = 0;
    if (!SendMessageTimeoutW(Window, WM_GETTEXTLENGTH, 0, 0, SMTO_ABORTIFHUNG, 5000, &Length)) return {};
    std::wstring Text(Length + 1, L'\0');
    DWORD_PTR Copied = 0;
    SendMessageTimeoutW(Window, WM_GETTEXT, Length + 1, reinterpret_cast<LPARAM>(Text.data()), SMTO_ABORTIFHUNG,
                        5000, &Copied);
    Text.resize(Copied);
    return Text;
}

// The rectangle of Window in the client coordinates of Parent.
RECT RectIn(HWND Window, HWND Parent) {
    RECT R;
    GetWindowRect(Window, &R);
    MapWindowPoints(nullptr, Parent, reinterpret_cast<POINT*>(&R), 2);
    return R;
}

// The taskbar's rule: a visible top-level window gets a button when it is unowned and not a tool
// window, or when it asks for one (WS_EX_APPWINDOW).
bool OnTaskbar(HWND Window) {
    const LONG ExStyle = GetWindowLongW(Window, GWL_EXSTYLE);
    if (!IsWindowVisible(Window)) return false;
    if (ExStyle & WS_EX_APPWINDOW) return true;
    return !GetWindow(Window, GW_OWNER) && !(ExStyle & WS_EX_TOOLWINDOW);
}

struct TopLevels {
    DWORD Pid;
    std::vector<HWND> Windows;
};

BOOL CALLBACK CollectTopLevel(HWND Window, LPARAM Param) {
    auto* Found = reinterpret_cast<TopLevels*>(Param);
    DWORD Pid = 0;
    GetWindowThreadProcessId(Window, &Pid);
    if (Pid == Found->Pid) Found->Windows.push_back(Window);
    return TRUE;
}

std::vector<HWND> TopLevelsOf(DWORD Pid) {
    TopLevels Found{Pid, {}};
    EnumWindows(CollectTopLevel, reinterpret_cast<LPARAM>(&Found));
    return Found.Windows;
}

HWND FindForm(DWORD Pid) {
    for (HWND Window : TopLevelsOf(Pid))
        if (ClassOf(Window) == L"TForm1") return Window;
    return nullptr;
}

std::string TopLevelJson(HWND Window) {
    RECT Outer, Client;
    GetWindowRect(Window, &Outer);
    GetClientRect(Window, &Client);
    HWND Owner = GetWindow(Window, GW_OWNER);
    return Obj()
        .Add("hwnd", Handle(Window))
        .Add("class", Quote(ClassOf(Window)))
        .Add("text", Quote(TextOf(Window)))
        .Add("rect", Rect(Outer))
        .Add("client", Rect(Client))
        .Add("style", Number(static_cast<DWORD>(GetWindowLongW(Window, GWL_STYLE))))
        .Add("exstyle", Number(static_cast<DWORD>(GetWindowLongW(Window, GWL_EXSTYLE))))
        .Add("owner", Handle(Owner))
        .Add("owner_class", Owner ? Quote(ClassOf(Owner)) : "null")
        .Add("visible", Bool(IsWindowVisible(Window)))
        .Add("iconic", Bool(IsIconic(Window)))
        .Add("zoomed", Bool(IsZoomed(Window)))
        .Add("enabled", Bool(IsWindowEnabled(Window)))
        .Add("taskbar", Bool(OnTaskbar(Window)))
        .Str();
}

std::string ScrollBarJson(HWND Window, int Bar) {
    SCROLLINFO Info{};
    Info.cbSize = sizeof Info;
    Info.fMask = SIF_ALL;
    if (!GetScrollInfo(Window, Bar, &Info)) return "null";
    return Obj()
        .Add("min", Number(Info.nMin))
        .Add("max", Number(Info.nMax))
        .Add("page", Number(Info.nPage))
        .Add("pos", Number(Info.nPos))
        .Str();
}

std::string ListBoxJson(HWND List) {
    DWORD_PTR Count = 0, Selected = 0, Top = 0;
    SendMessageTimeoutW(List, LB_GETCOUNT, 0, 0, SMTO_ABORTIFHUNG, 5000, &Count);
    SendMessageTimeoutW(List, LB_GETCURSEL, 0, 0, SMTO_ABORTIFHUNG, 5000, &Selected);
    SendMessageTimeoutW(List, LB_GETTOPINDEX, 0, 0, SMTO_ABORTIFHUNG, 5000, &Top);
    std::vector<std::string> Lines;
    for (int i = 0; i < int(Count); ++i) {
        DWORD_PTR Length = 0;
        SendMessageTimeoutW(List, LB_GETTEXTLEN, i, 0, SMTO_ABORTIFHUNG, 5000, &Length);
        if (int(Length) == LB_ERR) {
            Lines.push_back("null");
            continue;
        }
        std::wstring Text(Length + 1, L'\0');
        DWORD_PTR Copied = 0;
        SendMessageTimeoutW(List, LB_GETTEXT, i, reinterpret_cast<LPARAM>(Text.data()), SMTO_ABORTIFHUNG, 5000,
                            &Copied);
        Text.resize(int(Copied) == LB_ERR ? 0 : Copied);
        Lines.push_back(Quote(Text));
    }
    return Obj()
        .Add("count", Number(int(Count)))
        .Add("selected", Number(int(Selected)))
        .Add("top", Number(int(Top)))
        .Add("lines", Array(Lines))
        .Str();
}

std::string ChildJson(HWND Child, HWND Parent) {
    return Obj()
        .Add("hwnd", Handle(Child))
        .Add("class", Quote(ClassOf(Child)))
        .Add("text", Quote(TextOf(Child)))
        .Add("id", Number(GetDlgCtrlID(Child)))
        .Add("rect", Rect(RectIn(Child, Parent)))
        .Add("style", Number(static_cast<DWORD>(GetWindowLongW(Child, GWL_STYLE))))
        .Add("exstyle", Number(static_cast<DWORD>(GetWindowLongW(Child, GWL_EXSTYLE))))
        .Add("visible", Bool(IsWindowVisible(Child)))
        .Add("enabled", Bool(IsWindowEnabled(Child)))
        .Str();
}

std::string Described(HWND Window) {
    if (!Window) return "null";
    return Obj()
        .Add("hwnd", Handle(Window))
        .Add("class", Quote(ClassOf(Window)))
        .Add("id", Number(GetDlgCtrlID(Window)))
        .Add("text", Quote(TextOf(Window)))
        .Str();
}

// An icon's picture drawn on a background of one colour, at Width x Height.
std::vector<COLORREF> DrawnOn(HDC Screen, HICON Icon, COLORREF Background, int Width, int Height) {
    HDC Dc = CreateCompatibleDC(Screen);
    HBITMAP Bitmap = CreateCompatibleBitmap(Screen, Width, Height);
    HGDIOBJ Old = SelectObject(Dc, Bitmap);
    HBRUSH Brush = CreateSolidBrush(Background);
    RECT All{0, 0, Width, Height};
    FillRect(Dc, &All, Brush);
    DeleteObject(Brush);
    DrawIconEx(Dc, 0, 0, Icon, Width, Height, 0, nullptr, DI_NORMAL);
    std::vector<COLORREF> Pixels;
    for (int y = 0; y < Height; ++y)
        for (int x = 0; x < Width; ++x) Pixels.push_back(GetPixel(Dc, x, y));
    SelectObject(Dc, Old);
    DeleteObject(Bitmap);
    DeleteDC(Dc);
    return Pixels;
}

// Which of the system's message box icons a static control shows: its pixels on the screen against
// each icon as this process draws it, at the points where the icon is opaque (the same drawn on black
// and on white).
std::string IconShown(HWND Static) {
    RECT R;
    GetWindowRect(Static, &R);
    const int Width = GetSystemMetrics(SM_CXICON), Height = GetSystemMetrics(SM_CYICON);
    HDC Screen = GetDC(nullptr);
    std::vector<COLORREF> Shown;
    for (int y = 0; y < Height; ++y)
        for (int x = 0; x < Width; ++x) Shown.push_back(GetPixel(Screen, R.left + x, R.top + y));
    const struct {
        const char* Name;
        LPCWSTR Id;
    } Icons[] = {{"error", IDI_HAND}, {"question", IDI_QUESTION}, {"warning", IDI_EXCLAMATION},
                 {"information", IDI_ASTERISK}};
    std::string Best = "none";
    for (const auto& Icon : Icons) {
        HICON Handle = LoadIconW(nullptr, Icon.Id);
        const std::vector<COLORREF> OnBlack = DrawnOn(Screen, Handle, RGB(0, 0, 0), Width, Height);
        const std::vector<COLORREF> OnWhite = DrawnOn(Screen, Handle, RGB(255, 255, 255), Width, Height);
        size_t Opaque = 0, Same = 0;
        for (size_t i = 0; i < Shown.size(); ++i) {
            if (OnBlack[i] != OnWhite[i]) continue;
            ++Opaque;
            Same += OnBlack[i] == Shown[i];
        }
        if (Opaque > Shown.size() / 4 && Same == Opaque) Best = Icon.Name;
    }
    ReleaseDC(nullptr, Screen);
    return Quote(Best);
}

BOOL CALLBACK CollectChild(HWND Child, LPARAM Param) {
    reinterpret_cast<std::vector<HWND>*>(Param)->push_back(Child);
    return TRUE;
}

std::vector<HWND> ChildrenOf(HWND Window) {
    std::vector<HWND> Children;
    EnumChildWindows(Window, CollectChild, reinterpret_cast<LPARAM>(&Children));
    return Children;
}

std::string MessageBoxJson(HWND Box) {
    std::wstring Text;
    std::string IconJson = Quote(std::string("none"));
    std::vector<std::string> Buttons;
    for (HWND Child : ChildrenOf(Box)) {
        const std::wstring Class = ClassOf(Child);
        const LONG Style = GetWindowLongW(Child, GWL_STYLE);
        if (Class == L"Static" && (Style & SS_TYPEMASK) == SS_ICON)
            IconJson = IconShown(Child);
        else if (Class == L"Static" && IsWindowVisible(Child) && Text.empty())
            Text = TextOf(Child);
        else if (Class == L"Button" && IsWindowVisible(Child))
            Buttons.push_back(Quote(TextOf(Child)));
    }
    return Obj()
        .Add("hwnd", Handle(Box))
        .Add("caption", Quote(TextOf(Box)))
        .Add("text", Quote(Text))
        .Add("icon", IconJson)
        .Add("buttons", Array(Buttons))
        .Add("owner", Handle(GetWindow(Box, GW_OWNER)))
        .Str();
}

int Windows(DWORD Pid) {
    std::vector<std::string> Tops, Boxes;
    HWND Form = nullptr;
    for (HWND Window : TopLevelsOf(Pid)) {
        Tops.push_back(TopLevelJson(Window));
        const std::wstring Class = ClassOf(Window);
        if (Class == L"TForm1") Form = Window;
        if (Class == L"#32770" && IsWindowVisible(Window)) Boxes.push_back(MessageBoxJson(Window));
    }
    Obj Out;
    Out.Add("pid", Number(Pid)).Add("toplevel", Array(Tops)).Add("message_boxes", Array(Boxes));
    if (!Form) {
        Out.Add("form", "null");
        Print(Out.Str());
        return 0;
    }
    RECT Client;
    GetClientRect(Form, &Client);
    POINT Origin{0, 0};
    ClientToScreen(Form, &Origin);
    std::vector<std::string> Children;
    HWND List = nullptr;
    for (HWND Child = GetWindow(Form, GW_CHILD); Child; Child = GetWindow(Child, GW_HWNDNEXT)) {
        Children.push_back(ChildJson(Child, Form));
        if (ClassOf(Child) == L"ListBox") List = Child;
    }
    GUITHREADINFO Gui{};
    Gui.cbSize = sizeof Gui;
    GetGUIThreadInfo(GetWindowThreadProcessId(Form, nullptr), &Gui);
    const LONG Style = GetWindowLongW(Form, GWL_STYLE);
    Out.Add("form", Obj()
                        .Add("hwnd", Handle(Form))
                        .Add("client", Rect(Client))
                        .Add("origin", Array({Number(Origin.x), Number(Origin.y)}))
                        .Add("hscroll", Bool(Style & WS_HSCROLL))
                        .Add("vscroll", Bool(Style & WS_VSCROLL))
                        .Add("hscroll_info", ScrollBarJson(Form, SB_HORZ))
                        .Add("vscroll_info", ScrollBarJson(Form, SB_VERT))
                        .Add("children", Array(Children))
                        .Add("list", List ? ListBoxJson(List) : "null")
                        .Str());
    Out.Add("focus", Described(Gui.hwndFocus))
        .Add("active", Described(Gui.hwndActive))
        .Add("foreground", Described(GetForegroundWindow()));
    Print(Out.Str());
    return 0;
}

int Close(DWORD Pid) {
    HWND Form = FindForm(Pid);
    if (!Form) {
        std::fprintf(stderr, "reader: process %lu has no form\n", static_cast<unsigned long>(Pid));
        return 1;
    }
    PostMessageW(Form, WM_CLOSE, 0, 0);
    Print("{\"closed\": true}");
    return 0;
}

// --------------------------------------------------------------------------------- the display probe

// The list's line format, written here on its own: " Mode:<n>", ten spaces, "<w> x <h> x <bits>",
// twenty-two spaces, "<Hz> Hz".
std::string LineOf(DWORD Number, const DEVMODEA& Mode) {
    char Buffer[160];
    std::snprintf(Buffer, sizeof Buffer, " Mode:%lu%10s%lu x %lu x %lu%22s%lu Hz", static_cast<unsigned long>(Number),
                  "", static_cast<unsigned long>(Mode.dmPelsWidth), static_cast<unsigned long>(Mode.dmPelsHeight),
                  static_cast<unsigned long>(Mode.dmBitsPerPel), "",
                  static_cast<unsigned long>(Mode.dmDisplayFrequency));
    return Buffer;
}

std::string ModeJson(DWORD Which) {
    DEVMODEA Mode{};
    Mode.dmSize = sizeof Mode;
    if (!EnumDisplaySettingsA(nullptr, Which, &Mode)) return "null";
    return Obj()
        .Add("width", Number(Mode.dmPelsWidth))
        .Add("height", Number(Mode.dmPelsHeight))
        .Add("bits", Number(Mode.dmBitsPerPel))
        .Add("hz", Number(Mode.dmDisplayFrequency))
        .Str();
}

int Probe() {
    std::vector<std::string> Lines;
    DEVMODEA Mode{};
    for (DWORD Number = 0;; ++Number) {
        std::memset(&Mode, 0, sizeof Mode);
        Mode.dmSize = sizeof Mode;
        if (!EnumDisplaySettingsA(nullptr, Number, &Mode)) break;
        Lines.push_back(Quote(LineOf(Number, Mode)));
    }
    Print(Obj()
              .Add("lines", Array(Lines))
              .Add("current", ModeJson(ENUM_CURRENT_SETTINGS))
              .Add("registry", ModeJson(ENUM_REGISTRY_SETTINGS))
              .Str());
    return 0;
}

// Switches to mode Number as a program does (CDS_UPDATEREGISTRY), for a reference of what this Wine
// records, or when Temporary recording nothing (flags 0), as another program may; prints the result
// and the settings afterwards.
int Set(DWORD ModeNumber, bool Temporary) {
    DEVMODEA Mode{};
    Mode.dmSize = sizeof Mode;
    if (!EnumDisplaySettingsA(nullptr, ModeNumber, &Mode)) {
        std::fprintf(stderr, "reader: no mode %lu\n", static_cast<unsigned long>(ModeNumber));
        return 1;
    }
    const LONG Result = ChangeDisplaySettingsA(&Mode, Temporary ? 0 : CDS_UPDATEREGISTRY);
    Print(Obj()
              .Add("result", Number(Result))
              .Add("current", ModeJson(ENUM_CURRENT_SETTINGS))
              .Add("registry", ModeJson(ENUM_REGISTRY_SETTINGS))
              .Str());
    return 0;
}

// The form's font and the height of "0" in it, as the program sets them: "MS Sans Serif" at -11, or
// at -11 scaled by the screen's dpi and rounded, measured on a screen DC.
int Metrics() {
    HDC Screen = GetDC(nullptr);
    const int Dpi = GetDeviceCaps(Screen, LOGPIXELSY);
    const int FontHeight = Dpi == 96 ? -11 : MulDiv(-11, Dpi, 96);
    HFONT Font = CreateFontW(FontHeight, 0, 0, 0, FW_NORMAL, FALSE, FALSE, FALSE, DEFAULT_CHARSET, OUT_DEFAULT_PRECIS,
                             CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY, DEFAULT_PITCH | FF_DONTCARE, L"MS Sans Serif");
    HGDIOBJ Old = SelectObject(Screen, Font);
    SIZE Zero{};
    GetTextExtentPoint32W(Screen, L"0", 1, &Zero);
    // Each label's width is its caption's extent.
    const wchar_t* Captions[] = {L"Режим", L"Разрешение х битность", L"Развертка"};
    std::vector<std::string> Widths;
    for (const wchar_t* Caption : Captions) {
        SIZE Extent{};
        GetTextExtentPoint32W(Screen, Caption, int(wcslen(Caption)), &Extent);
        Widths.push_back(Number(Extent.cx));
    }
    SelectObject(Screen, Old);
    DeleteObject(Font);
    ReleaseDC(nullptr, Screen);
    Print(Obj()
              .Add("dpi", Number(Dpi))
              .Add("font_height", Number(FontHeight))
              .Add("zero_height", Number(Zero.cy))
              .Add("caption_widths", Array(Widths))
              .Add("btnface", Rgb(GetSysColor(COLOR_BTNFACE)))
              .Add("btnshadow", Rgb(GetSysColor(COLOR_BTNSHADOW)))
              .Add("btnhighlight", Rgb(GetSysColor(COLOR_BTNHIGHLIGHT)))
              .Add("window", Rgb(GetSysColor(COLOR_WINDOW)))
              .Add("screen", Array({Number(GetSystemMetrics(SM_CXSCREEN)), Number(GetSystemMetrics(SM_CYSCREEN))}))
              .Add("hscroll_height", Number(GetSystemMetrics(SM_CYHSCROLL)))
              .Add("vscroll_width", Number(GetSystemMetrics(SM_CXVSCROLL)))
              .Str());
    return 0;
}

// ------------------------------------------------------------------------------------ the benchmark

// Presses a button of the form by BM_CLICK, which returns once its click handler has run, and times
// each press; the list is emptied (untimed) before each, so that every press lists into the same list.
int Click(DWORD Pid, int Id, int Presses) {
    HWND Form = FindForm(Pid);
    if (!Form) {
        std::fprintf(stderr, "reader: process %lu has no form\n", static_cast<unsigned long>(Pid));
        return 1;
    }
    HWND Button = GetDlgItem(Form, Id), List = nullptr;
    for (HWND Child = GetWindow(Form, GW_CHILD); Child; Child = GetWindow(Child, GW_HWNDNEXT))
        if (ClassOf(Child) == L"ListBox") List = Child;
    if (!Button || !List) {
        std::fprintf(stderr, "reader: the form has no button %d or no list box\n", Id);
        return 1;
    }
    LARGE_INTEGER Frequency;
    QueryPerformanceFrequency(&Frequency);
    std::vector<std::string> Times;
    for (int i = 0; i < Presses; ++i) {
        SendMessageW(List, LB_RESETCONTENT, 0, 0);
        Sleep(3);  // a press comes after a pause, as a person's does
        LARGE_INTEGER Start, End;
        QueryPerformanceCounter(&Start);
        SendMessageW(Button, BM_CLICK, 0, 0);
        QueryPerformanceCounter(&End);
        char Buffer[32];
        std::snprintf(Buffer, sizeof Buffer, "%.4f", double(End.QuadPart - Start.QuadPart) * 1000.0 / double(Frequency.QuadPart));
        Times.push_back(Buffer);
    }
    DWORD_PTR Count = 0;
    SendMessageTimeoutW(List, LB_GETCOUNT, 0, 0, SMTO_ABORTIFHUNG, 5000, &Count);
    Print(Obj().Add("ms", Array(Times)).Add("count", Number(int(Count))).Str());
    return 0;
}

int Kill(DWORD Pid) {
    HANDLE Process = OpenProcess(PROCESS_TERMINATE, FALSE, Pid);
    if (!Process || !TerminateProcess(Process, 1)) {
        std::fprintf(stderr, "reader: cannot end process %lu\n", static_cast<unsigned long>(Pid));
        return 1;
    }
    CloseHandle(Process);
    Print("{\"killed\": true}");
    return 0;
}

// Sizes the form's outer rectangle, as a person dragging its frame would leave it.
int Size(DWORD Pid, int Width, int Height) {
    HWND Form = FindForm(Pid);
    if (!Form) {
        std::fprintf(stderr, "reader: process %lu has no form\n", static_cast<unsigned long>(Pid));
        return 1;
    }
    SetWindowPos(Form, nullptr, 0, 0, Width, Height, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
    Print("{\"sized\": true}");
    return 0;
}

std::string PixelRows(HDC Dc, int Width, int Height) {
    std::vector<std::string> Rows;
    for (int y = 0; y < Height; ++y) {
        std::string Row;
        for (int x = 0; x < Width; ++x) {
            char Buffer[8];
            const COLORREF C = GetPixel(Dc, x, y);
            std::snprintf(Buffer, sizeof Buffer, "%02x%02x%02x", GetRValue(C), GetGValue(C), GetBValue(C));
            Row += Buffer;
        }
        Rows.push_back(Quote(Row));
    }
    return Array(Rows);
}

// The picture of an icon resource of a program, as the system loads it at Size x Size: its colours
// and the mask's opaque points ("1" opaque, "0" transparent).
int Icon(const char* Path, const char* Name, int Size) {
    HMODULE Module = LoadLibraryExA(Path, nullptr, LOAD_LIBRARY_AS_DATAFILE | LOAD_LIBRARY_AS_IMAGE_RESOURCE);
    if (!Module) {
        std::fprintf(stderr, "reader: cannot load %s (error %lu)\n", Path, GetLastError());
        return 1;
    }
    HICON Loaded = static_cast<HICON>(LoadImageA(Module, Name, IMAGE_ICON, Size, Size, 0));
    if (!Loaded) {
        std::fprintf(stderr, "reader: %s has no icon %s of %dx%d (error %lu)\n", Path, Name, Size, Size, GetLastError());
        return 1;
    }
    ICONINFO Info{};
    GetIconInfo(Loaded, &Info);
    HDC Screen = GetDC(nullptr);
    HDC Colour = CreateCompatibleDC(Screen), Mask = CreateCompatibleDC(Screen);
    HGDIOBJ OldColour = SelectObject(Colour, Info.hbmColor), OldMask = SelectObject(Mask, Info.hbmMask);
    std::vector<std::string> Opaque;
    for (int y = 0; y < Size; ++y) {
        std::string Row;
        for (int x = 0; x < Size; ++x) Row += GetPixel(Mask, x, y) == RGB(0, 0, 0) ? '1' : '0';
        Opaque.push_back(Quote(Row));
    }
    Print(Obj().Add("pixels", PixelRows(Colour, Size, Size)).Add("opaque", Array(Opaque)).Str());
    SelectObject(Colour, OldColour);
    SelectObject(Mask, OldMask);
    DeleteDC(Colour);
    DeleteDC(Mask);
    ReleaseDC(nullptr, Screen);
    return 0;
}

// A caption drawn as a label draws it: in the form's font and the window-text colour, on the button
// face, from the top-left corner of a Width x Height box.
int Text(const char* HexCaption, int Width, int Height) {
    // The caption comes as the hex digits of its UTF-8 bytes: a command line reaches a program
    // through the ANSI code page, which has no Cyrillic.
    std::string Utf8Caption;
    for (const char* Digit = HexCaption; Digit[0] && Digit[1]; Digit += 2)
        Utf8Caption += char(std::strtol(std::string(Digit, 2).c_str(), nullptr, 16));
    wchar_t Caption[256] = {};
    MultiByteToWideChar(CP_UTF8, 0, Utf8Caption.c_str(), -1, Caption, 255);
    HDC Screen = GetDC(nullptr);
    const int Dpi = GetDeviceCaps(Screen, LOGPIXELSY);
    HDC Dc = CreateCompatibleDC(Screen);
    HBITMAP Bitmap = CreateCompatibleBitmap(Screen, Width, Height);
    HGDIOBJ OldBitmap = SelectObject(Dc, Bitmap);
    HFONT Font = CreateFontW(Dpi == 96 ? -11 : MulDiv(-11, Dpi, 96), 0, 0, 0, FW_NORMAL, FALSE, FALSE, FALSE,
                             DEFAULT_CHARSET, OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY,
                             DEFAULT_PITCH | FF_DONTCARE, L"MS Sans Serif");
    HGDIOBJ OldFont = SelectObject(Dc, Font);
    RECT Box{0, 0, Width, Height};
    FillRect(Dc, &Box, GetSysColorBrush(COLOR_BTNFACE));
    SetBkMode(Dc, TRANSPARENT);
    SetTextColor(Dc, GetSysColor(COLOR_WINDOWTEXT));
    TextOutW(Dc, 0, 0, Caption, int(wcslen(Caption)));
    Print(Obj().Add("pixels", PixelRows(Dc, Width, Height)).Str());
    SelectObject(Dc, OldFont);
    DeleteObject(Font);
    SelectObject(Dc, OldBitmap);
    DeleteObject(Bitmap);
    DeleteDC(Dc);
    ReleaseDC(nullptr, Screen);
    return 0;
}

int Usage() {
    std::fputs("usage: reader windows PID | close PID | kill PID | size PID W H | probe | metrics |\n"
               "       set N [temporary] | click PID ID N | icon EXE NAME SIZE | text HEX W H\n", stderr);
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    // Coordinates as they are on the screen, not as a program that does not know about dpi is told.
    SetProcessDPIAware();
    const std::string Command = argc > 1 ? argv[1] : "";
    const auto Arg = [&](int i) { return std::strtol(argv[i], nullptr, 10); };
    if (Command == "windows" && argc == 3) return Windows(DWORD(Arg(2)));
    if (Command == "close" && argc == 3) return Close(DWORD(Arg(2)));
    if (Command == "probe" && argc == 2) return Probe();
    if (Command == "metrics" && argc == 2) return Metrics();
    if (Command == "set" && argc == 3) return Set(DWORD(Arg(2)), false);
    if (Command == "set" && argc == 4 && std::string(argv[3]) == "temporary") return Set(DWORD(Arg(2)), true);
    if (Command == "click" && argc == 5) return Click(DWORD(Arg(2)), int(Arg(3)), int(Arg(4)));
    if (Command == "kill" && argc == 3) return Kill(DWORD(Arg(2)));
    if (Command == "size" && argc == 5) return Size(DWORD(Arg(2)), int(Arg(3)), int(Arg(4)));
    if (Command == "icon" && argc == 5) return Icon(argv[2], argv[3], int(Arg(4)));
    if (Command == "text" && argc == 5) return Text(argv[2], int(Arg(3)), int(Arg(4)));
    return Usage();
}
