// Building forms from their resources: layout, fonts, binding, errors and scaling.
#include <gtest/gtest.h>

#include <QApplication>
#include <QFontMetrics>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>
#include <cmath>

#include "TestForm.h"
#include "vcl/FormReader.h"

namespace {

struct Rect {
    int Left, Top, Width, Height;
    // EXPECT_EQ needs an equality; the default one compares the four numbers in order.
    bool operator==(const Rect&) const = default;
};
// googletest prints a failed comparison with this, as in "210,25 80x25". It has to stay in the
// namespace of Rect to be found.
std::ostream& operator<<(std::ostream& Out, const Rect& R) {
    return Out << R.Left << "," << R.Top << " " << R.Width << "x" << R.Height;
}
// What the control says of itself, to be compared with geometryOf, which asks the Qt widget. The
// two must agree, or the control's idea of its place has drifted from the screen.
Rect boundsOf(const TControl* C) {
    return {C->Left(), C->Top(), C->Width(), C->Height()};
}
Rect geometryOf(const TControl* C) {
    const QRect G = C->Widget()->geometry();
    return {G.x(), G.y(), G.width(), G.height()};
}

// Screen->PixelsPerInch for the life of one test.
class ScreenResolution {
public:
    // The old value is saved before the body overwrites it.
    explicit ScreenResolution(int Ppi) : FSaved(Screen->PixelsPerInch) { Screen->PixelsPerInch = Ppi; }
    // Runs also when a failed ASSERT leaves the test early, so one test's resolution does not
    // reach the next.
    ~ScreenResolution() { Screen->PixelsPerInch = FSaved; }

private:
    int FSaved;
};

TEST(FormResource, ComesOutAsTheStreamSays) {
    // Has to come before the form, which takes its font size and layout from the resolution while
    // it is being built.
    ScreenResolution At96(96);
    TTestForm Form(nullptr);
    EXPECT_EQ(Form.Name, "TestForm");
    EXPECT_EQ(Form.Caption(), "Test \u0424orm");
    EXPECT_EQ(Form.Heading->Caption(), "It's \u0445");
    EXPECT_EQ(Form.Ok->Caption(), "Ok");  // concatenated across lines
    EXPECT_EQ(Form.Fail->Caption(), "Fail");
    EXPECT_EQ(Form.Ok->TabOrder(), 0);
    EXPECT_EQ(Form.List->TabOrder(), 2);

    const QFont Font = Form.Widget()->font();
    EXPECT_EQ(Font.pixelSize(), 11);
    EXPECT_EQ(Font.family(), "DejaVu Sans Condensed");
    for (TControl* C : std::initializer_list<TControl*>{Form.Heading, Form.List, Form.Ok})
        EXPECT_EQ(C->Widget()->font().pixelSize(), 11) << C->Name;  // every control uses the form's font

    // The stored layout is for a text height of 13, which the tests' font gives at 11 pixels (see
    // main.cpp), so the stored bounds stand; any other height scales them (see FormScaling).
    ASSERT_EQ(QFontMetrics(Font).height(), 13);
    EXPECT_EQ(boundsOf(Form.Frame), (Rect{0, 0, 200, 26}));
    EXPECT_EQ(boundsOf(Form.List), (Rect{0, 25, 200, 100}));
    EXPECT_EQ(boundsOf(Form.Ok), (Rect{210, 25, 80, 25}));
    EXPECT_EQ(boundsOf(Form.Fail), (Rect{210, 60, 80, 25}));
    for (TControl* C :
         std::initializer_list<TControl*>{Form.Frame, Form.List, Form.Ok, Form.Fail, Form.Heading})
        EXPECT_EQ(geometryOf(C), boundsOf(C)) << C->Name;
    // The label fits its caption with its left edge where the stream put it.
    EXPECT_EQ(boundsOf(Form.Heading),
              (Rect{8, 4, QFontMetrics(Font).horizontalAdvance(QString::fromUtf8("It's \u0445")), 13}));

    // The outer frame's position and size: without a window manager the frame adds nothing.
    EXPECT_EQ(boundsOf(&Form), (Rect{10, 20, 300, 200}));
    // The right edge of the rightmost controls: 210 + 80.
    EXPECT_EQ(Form.ContentWidth(), 290);
}

TEST(FormResource, HandlersAreBoundToTheFormsMethods) {
    TTestForm Form(nullptr);
    Form.Show();
    QTest::mouseClick(Form.Ok->Widget(), Qt::LeftButton);
    EXPECT_EQ(Form.OkClicks, 1);
    // The handler gets the button as its sender, not the form that owns the method.
    EXPECT_EQ(Form.LastSender, Form.Ok);
}

TEST(FormResource, MissingResourceIsAnError) {
    try {
        TTestForm Form(nullptr, "TNoSuchForm");
        FAIL() << "no error";
    } catch (const EResNotFound& E) {
        // The class name is turned to upper case to make the resource name.
        EXPECT_EQ(E.Message, "Resource TNOSUCHFORM not found");
    }
}

// The binder's errors, from streams read by the real parser.
class TProbeForm : public TForm {
public:
    using TForm::TForm;
    // Starts as null, which is how a field that got no component can be told from one that was
    // filled.
    TButton* Button1 = nullptr;
    void Button1Click(TObject*) {}
};

struct BindCase {
    const char* Name;
    const char* Stream;
    const char* Message;  // the whole message: resource, line, column and what
};

class FormBinding : public testing::TestWithParam<BindCase> {};

TEST_P(FormBinding, NamesResourceLineAndColumn) {
    TProbeForm Form(nullptr);
    // Only this one field and this one handler are made known to the reader, so any other name in
    // a stream has to be refused.
    const auto Description = vcl::Published("TProbeForm")
                                 .Field("Button1", &TProbeForm::Button1)
                                 .Handler("Button1Click", &TProbeForm::Button1Click);
    try {
        // Parsing is inside the try as well and throws the same type, so it takes the whole
        // message to show that the error came from the binder.
        vcl::FormReader::Read(Form, Description, vcl::parseFormStream(GetParam().Stream, "TPROBEFORM"),
                              "TPROBEFORM");
        FAIL() << "no error";
    } catch (const EReadError& E) {
        EXPECT_EQ(E.Message, GetParam().Message);
        EXPECT_EQ(E.ResourceName, "TPROBEFORM");
    }
}

// An unknown name is reported where the property or object starts, a bad value where the value
// starts: Colour gives column 5, while the '8' after "Left = " gives 12. A field left without a
// component has no place of its own in the stream, so the form's 1,1 is used. Two components of
// one name are reported at the second.
INSTANTIATE_TEST_SUITE_P(
    Errors, FormBinding,
    testing::Values(
        BindCase{"UnknownClass", "object P: TProbeForm\n  object Button1: TFancyButton\n  end\nend",
                 "TPROBEFORM(2,3): class TFancyButton not found"},
        BindCase{"UnknownProperty",
                 "object P: TProbeForm\n  object Button1: TButton\n    Colour = 1\n  end\nend",
                 "TPROBEFORM(3,5): property Button1.Colour does not exist"},
        BindCase{"UnknownFontProperty", "object P: TProbeForm\n  Font.Size = 8\nend",
                 "TPROBEFORM(2,3): property P.Font.Size does not exist"},
        BindCase{"UnknownField", "object P: TProbeForm\n  object Button2: TButton\n  end\nend",
                 "TPROBEFORM(2,3): field P.Button2 not found"},
        BindCase{"FieldOfAnotherClass", "object P: TProbeForm\n  object Button1: TLabel\n  end\nend",
                 "TPROBEFORM(2,3): field Button1 cannot hold a component of class TLabel"},
        BindCase{"FieldWithoutComponent", "object P: TProbeForm\n  Caption = 'x'\nend",
                 "TPROBEFORM(1,1): field Button1 has no component in the resource"},
        BindCase{"UnknownHandler",
                 "object P: TProbeForm\n  object Button1: TButton\n    OnClick = Button1Clik\n  end\nend",
                 "TPROBEFORM(3,15): handler Button1Clik not found in TProbeForm"},
        BindCase{"EventTheControlLacks",
                 "object P: TProbeForm\n  object Button1: TButton\n    OnDblClick = Button1Click\n  end\nend",
                 "TPROBEFORM(3,5): property Button1.OnDblClick does not exist"},
        BindCase{"ValueOfTheWrongKind",
                 "object P: TProbeForm\n  object Button1: TButton\n    Left = '8'\n  end\nend",
                 "TPROBEFORM(3,12): invalid value of Button1.Left: an integer is expected, not a string"},
        BindCase{"UnknownColour", "object P: TProbeForm\n  Color = clPuce\nend",
                 "TPROBEFORM(2,11): invalid value of P.Color: 'clPuce' is not a colour"},
        BindCase{"IntegerOutOfRange", "object P: TProbeForm\n  Left = 99999999999\nend",
                 "TPROBEFORM(2,10): invalid value of P.Left: the integer is out of range"},
        BindCase{
            "TwoComponentsOfOneName",
            "object P: TProbeForm\n  object Button1: TButton\n  end\n  object Button1: TButton\n  end\nend",
            "TPROBEFORM(4,3): a component named Button1 already exists"},
        BindCase{"FormOfAnotherClass", "object P: TOtherForm\nend",
                 "TPROBEFORM(1,1): the resource holds a form of class TOtherForm, not TProbeForm"}),
    [](const auto& Info) { return std::string(Info.param.Name); });

// Scaling: the font follows the screen's resolution, then every edge follows the measured text height.
struct ScaleCase {
    int Ppi;
    const char* ClassName;
    // Negative, as a height of the characters in pixels at 96 to the inch.
    int StoredFontHeight;
    QSize ClientSize;  // with no frame: the outer 300 x 200, or the laid-out client area (292 x 173) scaled
    bool ContentOverflows;
};

class FormScaling : public testing::TestWithParam<ScaleCase> {};

// The arithmetic is done in double, as integer division would drop the fraction before rounding.
// Halves go up, which for the coordinates used here, none of them negative, is the same as away
// from zero.
int roundedRatio(int Value, int Numerator, int Denominator) {
    return static_cast<int>(std::floor(static_cast<double>(Value) * Numerator / Denominator + 0.5));
}

TEST_P(FormScaling, EdgesFollowTheRule) {
    const ScaleCase Case = GetParam();
    ScreenResolution At(Case.Ppi);
    TTestForm Form(nullptr, Case.ClassName);

    // For -11 at 120 this is 13.75, so 14 pixels. 96.0 keeps the division from being done in
    // integers.
    const int PixelSize = static_cast<int>(std::round(-Case.StoredFontHeight * Case.Ppi / 96.0));
    EXPECT_EQ(Form.Widget()->font().pixelSize(), PixelSize);
    // The height of "0" in whatever face the font resolves to on this machine.
    const int H = QFontMetrics(Form.Widget()->font()).height();

    // Left and right edges are rounded on their own and the width is what lies between them, so
    // controls that touch still touch after scaling. With H = 16, Ok runs from 258 to 357 and is
    // 99 wide, though 80 scaled by itself would give 98.
    auto Scaled = [H](Rect R) {
        const int L = roundedRatio(R.Left, H, 13), T = roundedRatio(R.Top, H, 13);
        return Rect{L, T, roundedRatio(R.Left + R.Width, H, 13) - L,
                    roundedRatio(R.Top + R.Height, H, 13) - T};
    };
    EXPECT_EQ(boundsOf(Form.Frame), Scaled({0, 0, 200, 26}));
    EXPECT_EQ(boundsOf(Form.List), Scaled({0, 25, 200, 100}));
    EXPECT_EQ(boundsOf(Form.Ok), Scaled({210, 25, 80, 25}));
    EXPECT_EQ(boundsOf(Form.Fail), Scaled({210, 60, 80, 25}));
    // The heading's width is left out because it follows the caption's text rather than the scaled
    // edges.
    EXPECT_EQ(Form.Heading->Left(), roundedRatio(8, H, 13));
    EXPECT_EQ(Form.Heading->Height(), H);
    EXPECT_EQ(geometryOf(Form.Ok), boundsOf(Form.Ok));
    // The window keeps its laid-out outer size where that holds the laid-out client area scaled like
    // the font; the content grows inside it.
    EXPECT_EQ(boundsOf(&Form), (Rect{10, 20, 300, 200}));
    // The real widget can be larger than the 300 x 200 that the form reports just above.
    EXPECT_EQ(Form.Widget()->size(), Case.ClientSize);
    EXPECT_EQ(Form.ContentWidth(), Form.Ok->Left() + Form.Ok->Width());
    // Scroll bars where the grown content no longer fits, and only there.
    Form.Show();
    // Lets the layout settle, since the bars are shown or hidden while events are handled.
    QApplication::processEvents();
    auto* Scroller = Form.Widget()->findChild<QScrollArea*>();
    ASSERT_NE(Scroller, nullptr);
    const bool Wider = Form.ContentWidth() > Case.ClientSize.width();
    const bool Higher = Form.ContentHeight() > Case.ClientSize.height();
    // The two directions are joined because a bar in one takes room from the other and can bring
    // out the second bar.
    EXPECT_EQ(Scroller->horizontalScrollBar()->isVisible() || Scroller->verticalScrollBar()->isVisible(),
              Wider || Higher)
        << "content " << Form.ContentWidth() << "x" << Form.ContentHeight();
    // Checks the case itself: should the machine's fonts measure so differently that the content
    // fits where it ought to overflow, the check above would no longer cover what the row is for.
    EXPECT_EQ(Case.ContentOverflows, Wider || Higher);
}

// The client area grows with the resolution, not with the text height: 292 x 173 times 120/96 is
// 365 x 216.25, so 365 x 216, and times 144/96 it is 438 x 259.5, so 438 x 260. At 96 it stays
// below 300 x 200 and the outer size stands, even for the larger font, whose content then
// overflows.
INSTANTIATE_TEST_SUITE_P(Resolutions, FormScaling,
                         testing::Values(ScaleCase{96, "TTestForm", -11, {300, 200}, false},
                                         ScaleCase{120, "TTestForm", -11, {365, 216}, false},
                                         ScaleCase{144, "TTestForm", -11, {438, 260}, true},
                                         ScaleCase{96, "TBigFontForm", -20, {300, 200}, true}),
                         [](const auto& Info) {
                             // Gives names such as TTestFormAt120. The resolution is needed in
                             // them, as test names must differ and three rows share a class.
                             return std::string(Info.param.ClassName) + "At" + std::to_string(Info.param.Ppi);
                         });

TEST(FormScalingRounding, HalvesGoAwayFromZero) {
    // 11 * 144 / 96 = 16.5: the characters become 17 pixels high, not 16.
    ScreenResolution At(144);
    TTestForm Form(nullptr);
    // The sign stays negative, so away from zero means -17 here; rounding -16.5 upwards would give
    // -16.
    EXPECT_EQ(Form.Font().Height, -17);
}

}  // namespace
