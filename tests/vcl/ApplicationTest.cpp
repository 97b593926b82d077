// The application object's rules that need no window.
#include <gtest/gtest.h>

#include "vcl/Forms.h"

namespace {

TEST(ApplicationTitle, FromTheProgramFileName) {
    struct Case {
        const char* Path;
        const char* Title;
    };
    // The directory is dropped first, so the dot in /a.b/c cuts nothing; the name then ends at its
    // first dot. MyApp.v2.exe becomes MyApp, and lowering the case after the first letter gives
    // Myapp.
    for (const Case& C :
         {Case{"/usr/bin/screenmodes", "screenmodes"}, Case{"/opt/X/SCREENMODES.EXE", "Screenmodes"},
          Case{"/home/u/MyApp.v2.exe", "Myapp"}, Case{"plain", "plain"}, Case{"/a.b/c", "c"},
          Case{"/p/\u041f\u0420\u041e\u0413.exe", "\u041f\u0440\u043e\u0433"}, Case{"/p/.hidden", ""}})
        EXPECT_EQ(TApplication::TitleOfPath(C.Path), C.Title) << C.Path;
    EXPECT_EQ(Application->Title, "vcl_test");
}

TEST(ApplicationErrorBox, FullStopAfterALastCharacterBeyondIt) {
    struct Case {
        const char* Message;
        const char* Text;
    };
    // Beyond means a code above that of the full stop: 'c' and '5' lie above it and gain one, '!'
    // and ')' lie below it.
    for (const Case& C :
         {Case{"abc", "abc."}, Case{"abc.", "abc."}, Case{"abc!", "abc!"}, Case{"code 5", "code 5."},
          Case{"(x)", "(x)"}, Case{"", ""},
          Case{"\u041e\u0448\u0438\u0431\u043a\u0430", "\u041e\u0448\u0438\u0431\u043a\u0430."}})
        EXPECT_EQ(TApplication::ErrorBoxText(C.Message), C.Text) << C.Message;
}

}  // namespace
