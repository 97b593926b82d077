#include "vcl/win32/Native.h"

#include <map>

#include "vcl/Resources.h"
#include "vcl/SysUtils.h"
#include "vcl/Text.h"

namespace vcl::win32 {

std::wstring Widen(const String& S) {
    if (S.empty()) return {};
    const int Length = MultiByteToWideChar(CP_UTF8, 0, S.data(), static_cast<int>(S.size()), nullptr, 0);
    std::wstring Result(static_cast<std::size_t>(Length), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, S.data(), static_cast<int>(S.size()), Result.data(), Length);
    return Result;
}

String Narrow(const wchar_t* S, int Length) {
    if (Length <= 0) return {};
    const int Bytes = WideCharToMultiByte(CP_UTF8, 0, S, Length, nullptr, 0, nullptr, nullptr);
    String Result(static_cast<std::size_t>(Bytes), '\0');
    WideCharToMultiByte(CP_UTF8, 0, S, Length, Result.data(), Bytes, nullptr, nullptr);
    return Result;
}

String WindowText(HWND Window) {
    std::wstring Text(static_cast<std::size_t>(GetWindowTextLengthW(Window)) + 1, L'\0');
    const int Length = GetWindowTextW(Window, Text.data(), static_cast<int>(Text.size()));
    return Narrow(Text.data(), Length);
}

POINT ScrollPosition(HWND Window) {
    POINT Position{0, 0};
    if (!Window) return Position;
    const LONG Style = GetWindowLongW(Window, GWL_STYLE);
    if (Style & WS_HSCROLL) Position.x = GetScrollPos(Window, SB_HORZ);
    if (Style & WS_VSCROLL) Position.y = GetScrollPos(Window, SB_VERT);
    return Position;
}

HINSTANCE Instance() {
    return GetModuleHandleW(nullptr);
}

namespace {

// The system's colour index of a system colour: the low byte of the library's value is the
// system's own numbering (COLOR_BTNFACE is 15, as clBtnFace's).
int SystemColorIndex(TColor Color) {
    return static_cast<int>(static_cast<std::uint32_t>(Color) & 0xFF);
}

bool IsSystemColor(TColor Color) {
    return (Color & clSystemColor) == clSystemColor;
}

}  // namespace

COLORREF ColorRef(TColor Color) {
    if (IsSystemColor(Color)) return GetSysColor(SystemColorIndex(Color));
    return static_cast<COLORREF>(static_cast<std::uint32_t>(Color) & 0xFFFFFF);
}

HBRUSH ColorBrush(TColor Color) {
    if (IsSystemColor(Color)) return GetSysColorBrush(SystemColorIndex(Color));
    static std::map<TColor, HBRUSH> Brushes;
    HBRUSH& Brush = Brushes[Color];
    if (!Brush) Brush = CreateSolidBrush(ColorRef(Color));
    return Brush;
}

HFONT CreateFontFor(const TFont& Font) {
    const std::wstring Face = Widen(Font.Name);
    return CreateFontW(Font.Height, 0, 0, 0, (Font.Style & fsBold) ? FW_BOLD : FW_NORMAL,
                       (Font.Style & fsItalic) ? TRUE : FALSE, (Font.Style & fsUnderline) ? TRUE : FALSE,
                       (Font.Style & fsStrikeOut) ? TRUE : FALSE, static_cast<DWORD>(Font.Charset),
                       OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY, DEFAULT_PITCH | FF_DONTCARE,
                       Face.c_str());
}

HICON ApplicationIcon(int Size) {
    // Made once a size: the application's window and every form's class show the same icon.
    static std::map<int, HICON> Icons;
    HICON& Icon = Icons[Size];
    if (!Icon) {
        const std::wstring Name = Widen(MainIconResource);
        Icon =
            static_cast<HICON>(LoadImageW(Instance(), Name.c_str(), IMAGE_ICON, Size, Size, LR_DEFAULTCOLOR));
    }
    return Icon;
}

namespace {

// Where controls wait that are made before anything places them: a window nobody sees.
HWND ParkingWindow() {
    static HWND Window =
        CreateWindowExW(0, L"STATIC", L"", WS_POPUP, 0, 0, 0, 0, nullptr, nullptr, Instance(), nullptr);
    return Window;
}

}  // namespace

HWND CreateChild(const wchar_t* ClassName, DWORD Style, DWORD ExStyle, TComponent* Owner) {
    HWND Parent = nullptr;
    if (auto* Control = dynamic_cast<TControl*>(Owner)) Parent = Control->Widget();
    if (!Parent) Parent = ParkingWindow();
    // Ids follow the order of creation, as the controls of a form are made.
    static int NextId = FirstControlId;
    HWND Window =
        CreateWindowExW(ExStyle, ClassName, L"", WS_CHILD | WS_CLIPSIBLINGS | Style, 0, 0, 0, 0, Parent,
                        reinterpret_cast<HMENU>(static_cast<INT_PTR>(NextId++)), Instance(), nullptr);
    if (!Window) throw EOutOfResources("Error creating window");
    if (HFONT Font = reinterpret_cast<HFONT>(SendMessageW(Parent, WM_GETFONT, 0, 0)))
        SendMessageW(Window, WM_SETFONT, reinterpret_cast<WPARAM>(Font), FALSE);
    return Window;
}

}  // namespace vcl::win32

String vcl::LowerCase(const String& S) {
    std::wstring Text = win32::Widen(S);
    if (!Text.empty()) CharLowerBuffW(Text.data(), static_cast<DWORD>(Text.size()));
    return win32::Narrow(Text.data(), static_cast<int>(Text.size()));
}

String vcl::ResourceBytes(const String& Name) {
    const std::wstring Wide = win32::Widen(Name);
    HRSRC Info = FindResourceW(nullptr, Wide.c_str(), MAKEINTRESOURCEW(10));  // RT_RCDATA
    HGLOBAL Data = Info ? LoadResource(nullptr, Info) : nullptr;
    const void* Bytes = Data ? LockResource(Data) : nullptr;
    if (!Bytes) throw EResNotFound("Resource " + Name + " not found");
    return String(static_cast<const char*>(Bytes), SizeofResource(nullptr, Info));
}
