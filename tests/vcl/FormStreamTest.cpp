/*
 * Feeds form descriptions in text to parseFormStream and checks either the tree of FormObject
 * values it returns or the EReadError it throws. The good streams cover nesting, each kind of
 * value, the decoding of strings to UTF-8 and the positions kept for later messages. The malformed
 * ones are a table in which each row gives the text, the line and column where it breaks and a
 * piece of the message. Lines and columns count from 1, and a column is a character, not a byte.
 * The last tests hold the nesting limit from both sides.
 */
#include "vcl/FormStream.h"

#include <gtest/gtest.h>

#include <limits>
#include <string>

namespace {

using vcl::FormObject;
using vcl::FormProperty;
using vcl::FormValue;
using vcl::parseFormStream;

// The name as a plain string: with a temporary std::string argument g++ 14 takes the returned
// reference for one into that temporary.
const FormProperty& prop(const FormObject& o, const char* name) {
    // Takes the first property of exactly this name and returns a reference into the object, so
    // the object has to outlive it.
    for (const auto& p : o.properties)
        if (p.name == name) return p;
    // An exception fails the test and names the property, where a failed lookup would otherwise
    // leave nothing to refer to.
    throw std::runtime_error(std::string("no property ") + name);
}

// A BOM, CRLF line endings, a child between properties, and every kind of value.
TEST(FormStream, ReadsNestedFormWithEveryValue) {
    // OBJECT and End are spelt this way to show that keywords ignore case. The class name,
    // resource name and line numbers checked below all depend on this text, so a line added here
    // moves them.
    const std::string text =
        "\xEF\xBB\xBF"
        "object Form1: TForm1\r\n"
        "  Left = 279\r\n"
        "  Font.Height = -11\r\n"
        "  Color = clBtnFace\r\n"
        "  object Label1: TLabel\r\n"
        "    Caption = #1056#1077#1078#1080#1084\r\n"
        "  end\r\n"
        "  Font.Style = []\r\n"
        "  BorderIcons = [biSystemMenu, biMinimize,biMaximize]\r\n"
        "  Min = -9223372036854775808\r\n"
        "  Max = +9223372036854775807\r\n"
        "  OBJECT Panel1: TPanel\r\n"
        "    object Button1: TButton\r\n"
        "      Caption = 'Set ' +\r\n"
        "        'mode'\r\n"
        "      OnClick = Button1Click\r\n"
        "    end\r\n"
        "    object ListBox1: TListBox\r\n"
        "      Items.Strings = (\r\n"
        "        'a'\r\n"
        "        'b' + 'c'\r\n"
        "        '')\r\n"
        "      Empty = ()\r\n"
        "    End\r\n"
        "  end\r\n"
        "end\r\n";
    const FormObject form = parseFormStream(text, "TFORM1");

    EXPECT_EQ(form.name, "Form1");
    EXPECT_EQ(form.className, "TForm1");
    EXPECT_EQ(form.line, 1);
    EXPECT_EQ(form.column, 1);  // the BOM is not a character of the text
    // The properties of children are not counted here, and a dotted name such as Font.Height
    // remains one property with the dot in its name.
    ASSERT_EQ(form.properties.size(), 7u);
    EXPECT_EQ(form.properties[0].name, "Left");
    EXPECT_EQ(form.properties[1].name, "Font.Height");
    EXPECT_EQ(form.properties[6].name, "Max");  // properties after a child keep their order

    const FormProperty& left = prop(form, "Left");
    EXPECT_EQ(left.value.kind, FormValue::Kind::Integer);
    EXPECT_EQ(left.value.integer, 279);
    EXPECT_EQ(left.line, 2);
    EXPECT_EQ(left.column, 3);
    EXPECT_EQ(left.value.line, 2);
    // Two spaces, Left in columns 3 to 6, the '=' in 8, so the value starts in 10. Property and
    // value keep separate positions, so that a later error can point at either.
    EXPECT_EQ(left.value.column, 10);
    EXPECT_EQ(prop(form, "Font.Height").value.integer, -11);
    // The digits alone are one more than the largest long long, so this value fits only if the
    // sign is taken into account before the range is checked.
    EXPECT_EQ(prop(form, "Min").value.integer, std::numeric_limits<long long>::min());
    EXPECT_EQ(prop(form, "Max").value.integer, std::numeric_limits<long long>::max());

    const FormValue& color = prop(form, "Color").value;
    EXPECT_EQ(color.kind, FormValue::Kind::Identifier);
    EXPECT_EQ(color.text, "clBtnFace");

    const FormValue& style = prop(form, "Font.Style").value;
    EXPECT_EQ(style.kind, FormValue::Kind::Set);
    // An empty set is still a Set with no items, not a value without a kind.
    EXPECT_TRUE(style.items.empty());
    const FormValue& icons = prop(form, "BorderIcons").value;
    EXPECT_EQ(icons.kind, FormValue::Kind::Set);
    // Blanks around the commas do not matter: the text has one after the first comma and none
    // after the second.
    EXPECT_EQ(icons.items, (std::vector<std::string>{"biSystemMenu", "biMinimize", "biMaximize"}));

    ASSERT_EQ(form.children.size(), 2u);
    const FormObject& label = form.children[0];
    EXPECT_EQ(label.name, "Label1");
    EXPECT_EQ(label.className, "TLabel");
    EXPECT_EQ(label.line, 5);
    EXPECT_EQ(label.column, 3);
    EXPECT_EQ(prop(label, "Caption").value.kind, FormValue::Kind::String);
    // Each # code is a Unicode code point; the five of them come out as one UTF-8 string.
    EXPECT_EQ(prop(label, "Caption").value.text, "Режим");

    const FormObject& panel = form.children[1];
    EXPECT_EQ(panel.className, "TPanel");
    // Button1's Caption must not end up in the panel: a property belongs to the innermost object
    // still open.
    EXPECT_TRUE(panel.properties.empty());
    ASSERT_EQ(panel.children.size(), 2u);
    const FormObject& button = panel.children[0];
    EXPECT_EQ(prop(button, "Caption").value.text, "Set mode");
    EXPECT_EQ(prop(button, "OnClick").value.text, "Button1Click");
    EXPECT_EQ(prop(button, "OnClick").line, 16);

    const FormObject& list = panel.children[1];
    const FormValue& items = prop(list, "Items.Strings").value;
    EXPECT_EQ(items.kind, FormValue::Kind::List);
    // A '+' joins its two strings into one item, while a line break alone starts the next item.
    // The empty string at the end counts as an item.
    EXPECT_EQ(items.items, (std::vector<std::string>{"a", "bc", ""}));
    EXPECT_EQ(prop(list, "Empty").value.kind, FormValue::Kind::List);
    EXPECT_TRUE(prop(list, "Empty").value.items.empty());
}

struct StringCase {
    // Inserted as it stands, quotes and # codes included, so it may also hold line breaks.
    const char* value;     // the text after "Caption = "
    const char* expected;  // UTF-8
};

class FormStreamString : public testing::TestWithParam<StringCase> {};

TEST_P(FormStreamString, DecodesTo) {
    // The line break after the value ends it; a '+' at the end of a line would carry on to the
    // next.
    const std::string text = std::string("object A: T\n  Caption = ") + GetParam().value + "\nend\n";
    const FormObject o = parseFormStream(text, "TEST");
    ASSERT_EQ(o.properties.size(), 1u);
    EXPECT_EQ(o.properties[0].value.kind, FormValue::Kind::String);
    EXPECT_EQ(o.properties[0].value.text, GetParam().expected);
}

// Inside quotes a doubled quote means one, so '''' is a single quote character. The codes sit on
// both sides of the points where UTF-8 grows by a byte: 127 and 128, 2047 and 2048, 65535 and
// 65536; 1114111 is the last code point there is. Leading zeros do not matter, so #0065 is A.
// Quoted text is plain data: a + or the word end in it has no meaning to the parser.
INSTANTIATE_TEST_SUITE_P(
    Forms, FormStreamString,
    testing::Values(StringCase{"'abc'", "abc"}, StringCase{"''", ""}, StringCase{"'it''s'", "it's"},
                    StringCase{"''''", "'"}, StringCase{"#39", "'"}, StringCase{"#0065", "A"},
                    StringCase{"#65#66", "AB"}, StringCase{"#127", "\x7F"}, StringCase{"#128", "\xC2\x80"},
                    StringCase{"#1056", "Р"}, StringCase{"'ab'#1056'c'", "abРc"},
                    StringCase{"#2047#2048", "\xDF\xBF\xE0\xA0\x80"},
                    StringCase{"#65535#65536", "\xEF\xBF\xBF\xF0\x90\x80\x80"},
                    StringCase{"#128512", "\xF0\x9F\x98\x80"}, StringCase{"#1114111", "\xF4\x8F\xBF\xBF"},
                    StringCase{"'Разрешение х битность'", "Разрешение х битность"},
                    StringCase{"'a'+'b'", "ab"}, StringCase{"'a' +\n    'b' +\r\n #67", "abC"},
                    StringCase{"'tab\there'", "tab\there"}, StringCase{"'a + b'", "a + b"},
                    StringCase{"'end'", "end"}));

TEST(FormStream, ErrorMessageNamesResourceLineAndColumn) {
    try {
        // Caption fills columns 3 to 9, so the string that stands in place of the '=' starts in
        // 11.
        parseFormStream("object A: T\n  Caption 'x'\nend\n", "TFORM1");
        FAIL() << "no error";
    } catch (const EReadError& e) {
        EXPECT_EQ(e.Message, "TFORM1(2,11): expected '=' but found string");
        // Code that catches the error as a std::exception has to see the same text.
        EXPECT_STREQ(e.what(), e.Message.c_str());
        EXPECT_EQ(e.ResourceName, "TFORM1");
        EXPECT_EQ(e.Line, 2);
        EXPECT_EQ(e.Column, 11);
    }
}

struct ErrorCase {
    std::string text;
    int line, column;
    // Part of the message is enough here; the exact form of a whole one is checked in the test
    // above.
    const char* fragment;
};

class FormStreamError : public testing::TestWithParam<ErrorCase> {};

TEST_P(FormStreamError, Reports) {
    const ErrorCase& c = GetParam();
    try {
        parseFormStream(c.text, "TFORM1");
        // Ends this case if nothing was thrown and shows the text that got through.
        FAIL() << "no error for: " << c.text;
    } catch (const EReadError& e) {
        EXPECT_EQ(e.Line, c.line) << e.Message;
        EXPECT_EQ(e.Column, c.column) << e.Message;
        EXPECT_NE(e.Message.find(c.fragment), std::string::npos) << e.Message;
        // rfind from position 0 can match only at the very start, so this checks how the message
        // begins.
        EXPECT_EQ(e.Message.rfind("TFORM1(", 0), 0u) << e.Message;
    }
}

std::string nested(int depth) {
    std::string s;
    for (int i = 0; i < depth; ++i) s += "object O: T\n";
    for (int i = 0; i < depth; ++i) s += "end\n";
    return s;
}

const std::string kHead = "object A: T\n  X = ";

// An error points to the token that cannot be accepted, and at the end of the text to the place
// after the last character. In 'ok'#65'abc the open quote is in column 14, so 14 is reported and
// not the 7 where the value began. 1.5 reads as the integer 1, and the '.' in column 8 is then
// refused as the start of a property. Texts with a zero byte are given a length, since they would
// otherwise be cut at that byte.
INSTANTIATE_TEST_SUITE_P(
    Malformed, FormStreamError,
    testing::Values(
        ErrorCase{"", 1, 1, "unexpected end of stream, expected 'object'"},
        ErrorCase{"\xEF\xBB\xBF  \r\n", 2, 1, "unexpected end of stream"},
        ErrorCase{"object", 1, 7, "unexpected end of stream, expected an object name"},
        ErrorCase{"object A: T\n  X = 1\n", 3, 1,
                  "unexpected end of stream, expected a property, 'object' or 'end'"},
        ErrorCase{"Form1: TForm1\nend", 1, 1, "expected 'object' but found identifier 'Form1'"},
        ErrorCase{"object 1: T\nend", 1, 8, "expected an object name but found integer 1"},
        ErrorCase{"object A T\nend", 1, 10, "expected ':' but found identifier 'T'"},
        ErrorCase{"object A: 'T'\nend", 1, 11, "expected a class name but found string"},
        ErrorCase{"object A: T\n  = 1\nend", 2, 3, "expected a property, 'object' or 'end' but found '='"},
        ErrorCase{"object A: T\n  Font. = 1\nend", 2, 9, "expected a property name after '.' but found '='"},
        ErrorCase{kHead + "\nend", 3, 1, "expected a value but found identifier 'end'"},
        ErrorCase{kHead, 2, 7, "unexpected end of stream, expected a value"},
        ErrorCase{kHead + "]\nend", 2, 7, "expected a value but found ']'"},
        // strings
        ErrorCase{kHead + "'abc\nend", 2, 7, "unterminated string"},
        ErrorCase{kHead + "'abc\r\nend", 2, 7, "unterminated string"},
        ErrorCase{kHead + "'ab''", 2, 7, "unterminated string"},
        ErrorCase{kHead + "'ok'#65'abc", 2, 14, "unterminated string"},
        ErrorCase{kHead + std::string("'a\0b'\nend", 9), 2, 7, "unterminated string"},
        ErrorCase{kHead + "'a\xFF'\nend", 2, 9, "invalid UTF-8 in string"},
        ErrorCase{kHead + "'\xC0\xAF'\nend", 2, 8, "invalid UTF-8 in string"},      // overlong '/'
        ErrorCase{kHead + "'\xED\xA0\x80'\nend", 2, 8, "invalid UTF-8 in string"},  // encoded surrogate
        ErrorCase{kHead + "'\xD0'\nend", 2, 8, "invalid UTF-8 in string"},          // cut sequence
        ErrorCase{kHead + "#0\nend", 2, 7, "bad character code #0"},
        ErrorCase{kHead + "'a'#000\nend", 2, 10, "bad character code #000"},
        ErrorCase{kHead + "#55296\nend", 2, 7, "bad character code #55296 (a UTF-16 surrogate)"},
        ErrorCase{kHead + "#57343\nend", 2, 7, "surrogate"},
        ErrorCase{kHead + "#1114112\nend", 2, 7, "bad character code #1114112 (above U+10FFFF)"},
        ErrorCase{kHead + "#99999999999999999999999\nend", 2, 7, "above U+10FFFF"},
        ErrorCase{kHead + "#\nend", 2, 8, "expected digits after '#'"},
        ErrorCase{kHead + "#x\nend", 2, 8, "expected digits after '#'"},
        ErrorCase{kHead + "'a' + 5\nend", 2, 13, "expected a string after '+' but found integer 5"},
        ErrorCase{kHead + "'a' +", 2, 12, "unexpected end of stream, expected a string after '+'"},
        // integers
        ErrorCase{kHead + "9223372036854775808\nend", 2, 7, "integer out of range: 9223372036854775808"},
        ErrorCase{kHead + "-9223372036854775809\nend", 2, 7, "integer out of range: -9223372036854775809"},
        ErrorCase{kHead + "+9223372036854775808\nend", 2, 7, "integer out of range: +9223372036854775808"},
        ErrorCase{kHead + "99999999999999999999999999999999999999999\nend", 2, 7, "integer out of range"},
        ErrorCase{kHead + "- 5\nend", 2, 9, "expected digits after '-' but found integer 5"},
        ErrorCase{kHead + "-x\nend", 2, 8, "expected digits after '-' but found identifier 'x'"},
        ErrorCase{kHead + "1.5\nend", 2, 8, "expected a property, 'object' or 'end' but found '.'"},
        ErrorCase{kHead + "$FF\nend", 2, 7, "unexpected character '$'"},
        // sets and lists
        ErrorCase{kHead + "[a, ]\nend", 2, 11, "expected a set member but found ']'"},
        ErrorCase{kHead + "[a b]\nend", 2, 10, "expected ',' or ']' but found identifier 'b'"},
        ErrorCase{kHead + "[1]\nend", 2, 8, "expected a set member but found integer 1"},
        ErrorCase{kHead + "[a,\nend", 3, 1, "expected a set member but found identifier 'end'"},
        ErrorCase{kHead + "[a", 2, 9, "unexpected end of stream, expected ',' or ']'"},
        ErrorCase{kHead + "('a' 1)\nend", 2, 12, "expected a string or ')' but found integer 1"},
        ErrorCase{kHead + "('a'\nend\n", 3, 1, "expected a string or ')' but found identifier 'end'"},
        ErrorCase{kHead + "('a' +)\nend", 2, 13, "expected a string after '+' but found ')'"},
        // after the end, and characters outside the format
        ErrorCase{"object A: T\nend\nend\n", 3, 1, "text after the final 'end': found identifier 'end'"},
        ErrorCase{"object A: T\nend x", 2, 5, "text after the final 'end'"},
        ErrorCase{"object A: T\nend\n\xEF\xBB\xBF", 3, 1, "unexpected character '\xEF\xBB\xBF' (U+FEFF)"},
        ErrorCase{"object A: T\n  C = 'Режим' $\nend", 2, 15,
                  "unexpected character '$'"},  // columns count characters
        ErrorCase{"object A: T\n  Ж = 1\nend", 2, 3, "unexpected character 'Ж' (U+0416)"},
        ErrorCase{"object A: T\n  \xFF = 1\nend", 2, 3, "invalid UTF-8 byte 0xFF"},
        ErrorCase{std::string("object A: T\n\0", 13), 2, 1, "unexpected character #0"},
        ErrorCase{"object A: T\n  X = 1 {\nend", 2, 9, "unexpected character '{'"},
        // nesting: 64 levels are read (see below), the 65th is refused where it starts
        ErrorCase{nested(65), 65, 1, "objects nested too deeply (more than 64 levels)"}));

TEST(FormStream, ReadsTheDeepestAllowedNesting) {
    // The constant is used rather than 64, so this follows the limit if it changes; the row with
    // nested(65) and its message would have to be changed by hand.
    FormObject o = parseFormStream(nested(vcl::kMaxFormNesting), "TEST");
    // The root is level 1, so the count matches the way the limit is counted.
    int depth = 1;
    while (!o.children.empty()) {
        // The child is moved out first: assigning o.children[0] straight to o would replace the
        // vector that holds the source of the move.
        FormObject child = std::move(o.children[0]);
        o = std::move(child);
        ++depth;
    }
    EXPECT_EQ(depth, vcl::kMaxFormNesting);
}

// A hostile stream much deeper than the limit is refused rather than exhausting the stack.
TEST(FormStream, RefusesDeepNestingWithoutRecursingIntoIt) {
    std::string text;
    // There is no 'end' at all, which would be an error too, but one found only after going down
    // 200000 levels. The limit has to stop the parser at the 65th.
    for (int i = 0; i < 200000; ++i) text += "object O: T ";
    EXPECT_THROW(parseFormStream(text, "TEST"), EReadError);
}

}  // namespace
