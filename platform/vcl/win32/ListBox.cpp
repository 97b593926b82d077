// TListBox on Windows: the system's list box, so that every screen reader reads it as one. Its
// type-ahead is the library's own (the system's matches one key at a time, from the line after the
// selected one), and so is its refusal past MaxCount.
#include "vcl/ListBox.h"

#include <climits>

#include "vcl/SysUtils.h"
#include "vcl/win32/Native.h"

#ifndef SCREENMODES_LIST_CAPACITY
#define SCREENMODES_LIST_CAPACITY INT_MAX
#endif

namespace vcl {

// The list box's lines, kept by the system's list box itself.
class ListBoxStrings : public TStrings {
public:
    explicit ListBoxStrings(HWND Window) : FWindow(Window) {}

    int Add(const String& S) override {
        const std::wstring Line = win32::Widen(S);
        const LRESULT Index = SendMessageW(FWindow, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(Line.c_str()));
        if (Index == LB_ERR || Index == LB_ERRSPACE) throw EOutOfResources("Unable to insert a line");
        return static_cast<int>(Index);
    }
    int Count() const override { return static_cast<int>(SendMessageW(FWindow, LB_GETCOUNT, 0, 0)); }
    String Strings(int Index) const override {
        const std::wstring Line = Text(Index);
        return win32::Narrow(Line.data(), static_cast<int>(Line.size()));
    }

    std::wstring Text(int Index) const {
        const LRESULT Length = SendMessageW(FWindow, LB_GETTEXTLEN, static_cast<WPARAM>(Index), 0);
        if (Length == LB_ERR) return {};
        std::wstring Line(static_cast<std::size_t>(Length) + 1, L'\0');
        const LRESULT Copied = SendMessageW(FWindow, LB_GETTEXT, static_cast<WPARAM>(Index),
                                            reinterpret_cast<LPARAM>(Line.data()));
        Line.resize(Copied == LB_ERR ? 0 : static_cast<std::size_t>(Copied));
        return Line;
    }

    int MaxCount = SCREENMODES_LIST_CAPACITY;
    std::wstring Prefix;  // what the person has typed so far
    DWORD LastKey = 0;    // the message time of the last key typed
    bool HasLastKey = false;

private:
    HWND FWindow;
};

}  // namespace vcl

class ListBoxWidget {
public:
    static constexpr DWORD JoinInterval = 500;  // ms between keys that still extend the prefix

    static HWND Create(TComponent* Owner) {
        // No integral height: the list is exactly as high as laid out, its last row cut off.
        HWND Window = vcl::win32::CreateChild(
            L"LISTBOX", WS_TABSTOP | WS_VSCROLL | LBS_NOTIFY | LBS_NOINTEGRALHEIGHT, WS_EX_CLIENTEDGE, Owner);
        Original = reinterpret_cast<WNDPROC>(
            SetWindowLongPtrW(Window, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&Procedure)));
        return Window;
    }
    static void Attach(TListBox* ListBox) {
        SetWindowLongPtrW(ListBox->Widget(), GWLP_USERDATA, reinterpret_cast<LONG_PTR>(ListBox->Lines()));
    }

private:
    static LRESULT CALLBACK Procedure(HWND Window, UINT Message, WPARAM W, LPARAM L) {
        auto* Lines = reinterpret_cast<vcl::ListBoxStrings*>(GetWindowLongPtrW(Window, GWLP_USERDATA));
        if (Lines) {
            // A list of no limit is not asked its count for every line added.
            if (Message == LB_ADDSTRING && Lines->MaxCount != INT_MAX && Lines->Count() >= Lines->MaxCount)
                return LB_ERRSPACE;
            if (Message == WM_CHAR) {
                const wchar_t Key = static_cast<wchar_t>(W);
                if (Key == L'\b' || Key >= L' ') {
                    TypeAhead(Window, *Lines, Key);
                    return 0;
                }
            }
        }
        return CallWindowProcW(Original, Window, Message, W, L);
    }

    static void TypeAhead(HWND Window, vcl::ListBoxStrings& Lines, wchar_t Key) {
        // The time the key was typed, not when it is handled, so that a busy program does not split
        // what the person typed quickly.
        const DWORD Now = static_cast<DWORD>(GetMessageTime());
        if (!(Lines.HasLastKey && Now - Lines.LastKey < JoinInterval)) Lines.Prefix.clear();
        Lines.LastKey = Now;
        Lines.HasLastKey = true;
        if (Key == L'\b') {
            if (!Lines.Prefix.empty()) Lines.Prefix.pop_back();
        } else {
            Lines.Prefix += Key;
        }
        const int Rows = Lines.Count();
        std::wstring Prefix = Lines.Prefix;
        if (!Prefix.empty()) CharLowerBuffW(Prefix.data(), static_cast<DWORD>(Prefix.size()));
        for (int Row = 0; Row < Rows; ++Row) {
            std::wstring Start = Lines.Text(Row).substr(0, Prefix.size());
            if (!Start.empty()) CharLowerBuffW(Start.data(), static_cast<DWORD>(Start.size()));
            if (Start == Prefix) {
                Select(Window, Row);
                return;
            }
        }
    }

    // As a click on the line selects it: the parent hears of the change.
    static void Select(HWND Window, int Row) {
        if (SendMessageW(Window, LB_GETCURSEL, 0, 0) == Row) return;
        SendMessageW(Window, LB_SETCURSEL, static_cast<WPARAM>(Row), 0);
        SendMessageW(GetParent(Window), WM_COMMAND, MAKEWPARAM(GetDlgCtrlID(Window), LBN_SELCHANGE),
                     reinterpret_cast<LPARAM>(Window));
    }

    static inline WNDPROC Original = nullptr;
};

TListBox::TListBox(TComponent* AOwner)
    : TControl(AOwner, ListBoxWidget::Create(AOwner), true), Items(new vcl::ListBoxStrings(Widget())) {
    ListBoxWidget::Attach(this);
}

TListBox::~TListBox() {
    // The window may still send its procedure messages on the way out; it finds no lines there.
    SetWindowLongPtrW(Widget(), GWLP_USERDATA, 0);
    delete Items;
}

vcl::ListBoxStrings* TListBox::Lines() const {
    return static_cast<vcl::ListBoxStrings*>(Items);
}

int TListBox::GetItemIndex() const {
    const LRESULT Index = SendMessageW(Widget(), LB_GETCURSEL, 0, 0);
    return Index == LB_ERR ? -1 : static_cast<int>(Index);
}

void TListBox::SetItemIndex(int Value) {
    if (Value < 0 || Value >= Items->Count()) Value = -1;
    SendMessageW(Widget(), LB_SETCURSEL, static_cast<WPARAM>(Value), 0);
}

int TListBox::MaxCount() const {
    return Lines()->MaxCount;
}
void TListBox::SetMaxCount(int Value) {
    Lines()->MaxCount = Value < 0 ? 0 : Value;
}
