// What the Windows controls share: text in the API's UTF-16, colours and fonts as GDI objects, the
// program's instance and the windows' classes. Internal to the library.
#pragma once

#include <windows.h>

#include <string>

#include "vcl/Controls.h"
#include "vcl/Graphics.h"

namespace vcl::win32 {

std::wstring Widen(const String& S);
String Narrow(const wchar_t* S, int Length);
String WindowText(HWND Window);

HINSTANCE Instance();

// A system colour is the system's current one (GetSysColor); any other is 0x00BBGGRR as it stands.
COLORREF ColorRef(TColor Color);
// A brush of that colour; system colours use the system's own brushes, others are kept for the
// process's life (a form names a handful at most).
HBRUSH ColorBrush(TColor Color);
HFONT CreateFontFor(const TFont& Font);

// The application's icon (the resource MAINICON), at the size the system asks for; null without one.
HICON ApplicationIcon(int Size);

// Makes a child window of the given system class (LISTBOX, BUTTON, STATIC) for a control owned by
// Owner: inside the owner's window when it has one, else inside a hidden window of the library's until
// the control is placed on a parent.
HWND CreateChild(const wchar_t* ClassName, DWORD Style, DWORD ExStyle, TComponent* Owner);

// How the program was asked to show its main window (normal, maximised, minimised), as Windows hands
// it to the program.
int StartupShowCommand();

// How far Window's content is scrolled: where its scroll bars stand, (0, 0) without them. A child's
// window sits where its bounds say, less that distance.
POINT ScrollPosition(HWND Window);

// The first id of the controls' windows: the ids below are the dialog keys' own (IDOK for Enter,
// IDCANCEL for Escape), which a control must never be taken for.
inline constexpr int FirstControlId = 101;

// Runs F, handing whatever it throws to the application's error box: no exception may unwind through
// the system's frames between a window procedure and the message loop.
template <class F>
LRESULT Guarded(F&& Body, LRESULT OnError = 0);

}  // namespace vcl::win32

#include "vcl/Application.h"

template <class F>
LRESULT vcl::win32::Guarded(F&& Body, LRESULT OnError) {
    try {
        return Body();
    } catch (...) {
        Application->HandleException(std::current_exception());
        return OnError;
    }
}
