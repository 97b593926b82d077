// The controls with real input events: list box, buttons, focus, scrolling and the error box.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QKeyEvent>
#include <QListView>
#include <QMessageBox>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>
#include <QTimer>
#include <cstdlib>
#include <vector>

#include "TestForm.h"

namespace {

// The cast is unchecked: it holds as long as the list box's widget is a QListView, which the list
// tests here rely on.
QListView* viewOf(TListBox* List) {
    return static_cast<QListView*>(List->Widget());
}

// A key typed at a given window-system time, as the window system delivers it.
struct Key {
    int Code;
    const char* Text;
    unsigned long Time;
};

// sendEvent handles an event before it returns, so both events can live on the stack and the
// selection can be checked straight after. The times are set by hand so that the tests depend on
// the gap between keys, not on how fast they run.
void type(QWidget* Target, const Key& K) {
    const QString Text = QString::fromUtf8(K.Text);
    QKeyEvent Press(QEvent::KeyPress, K.Code, Qt::NoModifier, Text);
    Press.setTimestamp(K.Time);
    QApplication::sendEvent(Target, &Press);
    QKeyEvent Release(QEvent::KeyRelease, K.Code, Qt::NoModifier, Text);
    Release.setTimestamp(K.Time);
    QApplication::sendEvent(Target, &Release);
}

const std::vector<String> Lines = {" Mode:0", "Beta", "bravo", "Alpha", "alpha2", "Charlie"};

struct TypeAheadCase {
    const char* Name;
    int Start;  // ItemIndex before typing
    std::vector<Key> Keys;
    int Expected;
};

class ListBoxTypeAhead : public testing::TestWithParam<TypeAheadCase> {};

TEST_P(ListBoxTypeAhead, SelectsFirstLineWithThePrefix) {
    TTestForm Form(nullptr);
    for (const String& L : Lines) Form.List->Items->Add(L);
    // Set once the lines are there, so that a start such as 4 names a line.
    Form.List->ItemIndex = GetParam().Start;
    for (const Key& K : GetParam().Keys) type(viewOf(Form.List), K);
    EXPECT_EQ(Form.List->ItemIndex, GetParam().Expected);
}

const int B = Qt::Key_B, R = Qt::Key_R, Bs = Qt::Key_Backspace;
INSTANTIATE_TEST_SUITE_P(
    Cases, ListBoxTypeAhead,
    testing::Values(
        TypeAheadCase{"OneLetterCaseIgnored", -1, {{B, "b", 1000}}, 1},
        TypeAheadCase{"UpperCaseLetters", -1, {{B, "B", 1000}, {R, "R", 1100}}, 2},
        TypeAheadCase{"JoinsKeysUnder500ms", -1, {{B, "b", 1000}, {R, "r", 1499}}, 2},
        TypeAheadCase{"At500msStartsAgain", -1, {{B, "b", 1000}, {R, "r", 1500}}, 1},
        TypeAheadCase{"LongPrefix",
                      -1,
                      {{Qt::Key_A, "a", 1000},
                       {Qt::Key_L, "l", 1100},
                       {Qt::Key_P, "p", 1200},
                       {Qt::Key_H, "h", 1300},
                       {Qt::Key_A, "a", 1400},
                       {Qt::Key_2, "2", 1450}},
                      4},
        TypeAheadCase{"FromTheTopNotAfterTheCurrentLine", 4, {{Qt::Key_A, "a", 1000}}, 3},
        TypeAheadCase{"NoMatchKeepsTheSelection", 3, {{Qt::Key_X, "x", 1000}}, 3},
        TypeAheadCase{
            "BackspaceRemovesTheLastCharacter", -1, {{B, "b", 1000}, {R, "r", 1100}, {Bs, "\b", 1200}}, 1},
        TypeAheadCase{"EmptyPrefixSelectsTheFirstLine", 3, {{Qt::Key_C, "c", 1000}, {Bs, "\b", 1100}}, 0},
        TypeAheadCase{"BackspaceAloneSelectsTheFirstLine", 3, {{Bs, "\b", 1000}}, 0},
        TypeAheadCase{"SpaceMatchesModeLines", 3, {{Qt::Key_Space, " ", 1000}}, 0}),
    [](const auto& Info) { return std::string(Info.param.Name); });

TEST(ListBox, TypeAheadWithoutWindowSystemTimes) {
    TTestForm Form(nullptr);
    for (const String& L : Lines) Form.List->Items->Add(L);
    // Were the keys taken apart, "b" would select 1 and "r" would match nothing, so the result 2
    // proves that they were joined.
    QTest::keyClicks(viewOf(Form.List), "br");  // typed at once: one prefix
    EXPECT_EQ(Form.List->ItemIndex, 2);
}

TEST(ListBox, StartsEmptyAndFollowsTheMouse) {
    TTestForm Form(nullptr);
    Form.Show();
    EXPECT_EQ(Form.List->Items->Count(), 0);
    EXPECT_EQ(Form.List->ItemIndex, -1);
    for (const String& L : Lines) Form.List->Items->Add(L);
    QListView* View = viewOf(Form.List);
    const QRect Row2 = View->visualRect(View->model()->index(2, 0));
    // Rows are one line of the font high, with nothing added by the style.
    EXPECT_EQ(Row2.height(), QFontMetrics(View->font()).height());
    // visualRect answers in viewport coordinates, so the click goes to the viewport rather than to
    // the view around it.
    QTest::mouseClick(View->viewport(), Qt::LeftButton, Qt::NoModifier, Row2.center());
    EXPECT_EQ(Form.List->ItemIndex, 2);
    EXPECT_EQ(Form.List->Items->Strings(2), "bravo");
    Form.List->ItemIndex = -1;
    EXPECT_EQ(Form.List->ItemIndex, -1);
}

TEST(ListBox, EnterDoesNothing) {
    TTestForm Form(nullptr);
    Form.Show();
    for (const String& L : Lines) Form.List->Items->Add(L);
    Form.List->ItemIndex = 2;
    QTest::keyClick(viewOf(Form.List), Qt::Key_Return);
    // The keypad's Enter has its own key code, so it needs a check apart from Return.
    QTest::keyClick(viewOf(Form.List), Qt::Key_Enter, Qt::KeypadModifier);
    EXPECT_EQ(Form.List->ItemIndex, 2);
    // A sum of 0 shows that the key was not passed on to either button as a click.
    EXPECT_EQ(Form.OkClicks + Form.FailClicks, 0);
}

TEST(ListBox, RefusesLinesPastItsCapacityAndKeepsThoseItHas) {
    TTestForm Form(nullptr);
    // Holds only while SCREENMODES_LIST_CAPACITY is unset, which is why the test that sets it
    // clears it again.
    EXPECT_EQ(Form.List->MaxCount(), INT_MAX);
    Form.List->SetMaxCount(3);
    // Add returns the index of the new line, so the results run 0, 1, 2 up to the capacity.
    for (int I = 0; I < 3; ++I) EXPECT_EQ(Form.List->Items->Add("line " + std::to_string(I)), I);
    try {
        Form.List->Items->Add("one too many");
        FAIL() << "no error";
    } catch (const EOutOfResources& E) {
        EXPECT_EQ(E.Message, "Unable to insert a line");
    }
    ASSERT_EQ(Form.List->Items->Count(), 3);
    EXPECT_EQ(Form.List->Items->Strings(2), "line 2");
    // The view's model is counted as well, since a refused line must not be left on screen while
    // Items reports 3.
    EXPECT_EQ(viewOf(Form.List)->model()->rowCount(), 3);
}

TEST(ListBox, CapacityFromTheEnvironment) {
    struct Case {
        const char* Value;
        int Expected;
    };
    // Zero is a real capacity, while text that is no number, a negative number and one too large
    // for an int fall back to no limit.
    for (const Case& C : {Case{"2", 2}, Case{"0", 0}, Case{"abc", INT_MAX}, Case{"-1", INT_MAX},
                          Case{"99999999999", INT_MAX}}) {
        setenv("SCREENMODES_LIST_CAPACITY", C.Value, 1);
        // A new list in each round, made after setenv, so that it can pick up the value just set.
        TListBox List(nullptr);
        EXPECT_EQ(List.MaxCount(), C.Expected) << C.Value;
    }
    unsetenv("SCREENMODES_LIST_CAPACITY");
}

// Answers the next error box: records it and presses OK.
struct ErrorBox {
    QString Title, Text;
    QMessageBox::Icon Icon = QMessageBox::NoIcon;
    bool Seen = false;

    void expect() {
        // The timer fires once an event loop runs, and that is the loop of the box itself. So
        // expect() must be called before the click that raises the error, because that click does
        // not return until the box is closed.
        QTimer::singleShot(0, [this] { poll(); });
    }
    void poll() {
        auto* Box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (!Box) {
            // No modal box is up yet, so look again in 10 ms.
            QTimer::singleShot(10, [this] { poll(); });
            return;
        }
        Seen = true;
        // Everything is copied out before OK is clicked, because the box may be gone once it has
        // closed.
        Title = Box->windowTitle();
        Text = Box->text();
        Icon = Box->icon();
        Box->button(QMessageBox::Ok)->click();
    }
};

TEST(ErrorInHandler, ShowsTheErrorBoxAndCarriesOn) {
    TTestForm Form(nullptr);
    Form.FailMessage = "abc";
    Form.Show();
    ErrorBox Box;
    Box.expect();
    QTest::mouseClick(Form.Fail->Widget(), Qt::LeftButton);
    // Seen must be true by now: the box was answered inside the click above. Stopping here keeps
    // the empty fields from being compared.
    ASSERT_TRUE(Box.Seen);
    EXPECT_EQ(Box.Title.toStdString(), Application->Title);
    EXPECT_EQ(Box.Text.toStdString(), "abc.");  // as TApplication::ErrorBoxText makes it
    EXPECT_EQ(Box.Icon, QMessageBox::Critical);
    EXPECT_EQ(Form.FailClicks, 1);
    // The program carries on: the window still answers.
    QTest::mouseClick(Form.Ok->Widget(), Qt::LeftButton);
    EXPECT_EQ(Form.OkClicks, 1);
}

TEST(ErrorInHandlerFromTheList, RefusedLineShowsTheBoxAndKeepsTheLines) {
    TTestForm Form(nullptr);
    Form.List->SetMaxCount(3);
    // Replaces the form's own handler. With room for 3 lines the fourth Add throws and leaves the
    // loop, so the fifth is not tried and the error passes out of the handler.
    Form.Ok->OnClick = TNotifyEvent([&Form](TObject*) {
        for (int I = 0; I < 5; ++I) Form.List->Items->Add("line");
    });
    Form.Show();
    ErrorBox Box;
    Box.expect();
    Form.Ok->Widget()->setFocus();
    QTest::keyClick(Form.Ok->Widget(), Qt::Key_Space);
    ASSERT_TRUE(Box.Seen);
    EXPECT_EQ(Box.Text, "Unable to insert a line.");
    EXPECT_EQ(Form.List->Items->Count(), 3);
}

TEST(Button, SpaceAndEnterClickTheFocusedButton) {
    TTestForm Form(nullptr);
    Form.Show();
    QWidget* Ok = Form.Ok->Widget();
    Ok->setFocus();
    QTest::keyClick(Ok, Qt::Key_Space);
    EXPECT_EQ(Form.OkClicks, 1);
    QTest::keyClick(Ok, Qt::Key_Return);
    EXPECT_EQ(Form.OkClicks, 2);
    QTest::keyClick(Ok, Qt::Key_Enter, Qt::KeypadModifier);
    EXPECT_EQ(Form.OkClicks, 3);
    // With a modifier held, Return is not a click, so the count stays at 3.
    for (auto Mod : {Qt::ControlModifier, Qt::AltModifier, Qt::ShiftModifier})
        QTest::keyClick(Ok, Qt::Key_Return, Mod);
    EXPECT_EQ(Form.OkClicks, 3);
    EXPECT_EQ(Form.FailClicks, 0);
}

TEST(Focus, StartsOnTheFirstInTabOrderAndTabFollowsTabOrder) {
    TTestForm Form(nullptr);
    Form.Show();
    // Qt reports a focus widget only while one of its windows is active, so the checks have to
    // wait for that.
    ASSERT_TRUE(QTest::qWaitForWindowActive(Form.Widget()));
    EXPECT_EQ(QApplication::focusWidget(), Form.Ok->Widget());
    // Focus begins on Ok, so the first Tab leads to Fail; after List it wraps round to Ok.
    const std::vector<TControl*> Forward = {Form.Fail, Form.List, Form.Ok, Form.Fail};
    for (TControl* Next : Forward) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        EXPECT_EQ(QApplication::focusWidget(), Next->Widget()) << Next->Name;
    }
    // Goes on from Fail, where the forward round ended, and wraps the other way from Ok to List.
    const std::vector<TControl*> Backward = {Form.Ok, Form.List, Form.Fail};
    for (TControl* Next : Backward) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab, Qt::ShiftModifier);
        EXPECT_EQ(QApplication::focusWidget(), Next->Widget()) << Next->Name;
    }
}

TEST(Form, ShrinkingBringsScrollBarsAndControlsStayPut) {
    TTestForm Form(nullptr);
    Form.Show();
    auto* Scroller = Form.Widget()->findChild<QScrollArea*>();
    ASSERT_NE(Scroller, nullptr);
    // Geometry is relative to the parent widget, so it tells whether the controls were laid out
    // anew, whatever the scroll position.
    const QRect OkBefore = Form.Ok->Widget()->geometry(), ListBefore = Form.List->Widget()->geometry();
    EXPECT_FALSE(Scroller->horizontalScrollBar()->isVisible());
    EXPECT_FALSE(Scroller->verticalScrollBar()->isVisible());

    Form.Widget()->resize(150, 80);
    // Lets the pending resize and layout events run before the bars are looked at.
    QApplication::processEvents();
    EXPECT_TRUE(Scroller->horizontalScrollBar()->isVisible());
    EXPECT_TRUE(Scroller->verticalScrollBar()->isVisible());
    // 290 is the right edge of the content, Ok's left 210 plus its width 80. The viewport's width
    // is read rather than assumed, because the vertical bar takes part of the 150.
    EXPECT_EQ(Scroller->horizontalScrollBar()->maximum(), 290 - Scroller->viewport()->width());
    EXPECT_EQ(Form.Ok->Widget()->geometry(), OkBefore);

    Form.Widget()->resize(600, 500);
    QApplication::processEvents();
    EXPECT_FALSE(Scroller->horizontalScrollBar()->isVisible());
    EXPECT_FALSE(Scroller->verticalScrollBar()->isVisible());
    EXPECT_EQ(Form.Ok->Widget()->geometry(), OkBefore);
    EXPECT_EQ(Form.List->Widget()->geometry(), ListBefore);
}

TEST(Bevel, LoweredBoxShadowTopLeftHighlightBottomRight) {
    TTestForm Form(nullptr);
    Form.Show();
    const QImage Picture = Form.Frame->Widget()->grab().toImage();
    const QPalette& P = Form.Frame->Widget()->palette();
    // The last column and row, counted from 0. R hides the key constant of that name here.
    const int R = Picture.width() - 1, Bot = Picture.height() - 1;
    // The points lie 5 pixels along each edge, away from the corners where the two colours meet.
    EXPECT_EQ(Picture.pixelColor(5, 0).rgb(), P.color(QPalette::Dark).rgb());
    EXPECT_EQ(Picture.pixelColor(0, 5).rgb(), P.color(QPalette::Dark).rgb());
    EXPECT_EQ(Picture.pixelColor(5, Bot).rgb(), P.color(QPalette::Light).rgb());
    EXPECT_EQ(Picture.pixelColor(R, 5).rgb(), P.color(QPalette::Light).rgb());
    // The frame may cover other controls, so the mouse has to pass through it.
    EXPECT_TRUE(Form.Frame->Widget()->testAttribute(Qt::WA_TransparentForMouseEvents));
}

}  // namespace
