// The application object's rules that need no window.
#include <gtest/gtest.h>

#include "vcl/Forms.h"

namespace {

TEST(ApplicationTitle, FromTheProgramFileName) {
    struct Case {
        const char* Path;
        const char* Title;
    };
    for (const Case& C :
         {Case{"/usr/bin/screenmodes", "screenmodes"}, Case{"/opt/X/SCREENMODES.EXE", "Screenmodes"},
          Case{"/home/u/MyApp.v2.exe", "Myapp"}, Case{"plain", "plain"}, Case{"/a.b/c", "c"},
          Case{"/p/\u041f\u0420\u041e\u0413.exe", "\u041f\u0440\u043e\u0433"}, Case{"/p/.hidden", ""}})
        EXPECT_EQ(TApplication::TitleOfPath(C.Path), C.Title) << C.Path;
    EXPECT_EQ(Application->Title, "vcl_test");
}

}  // namespace
