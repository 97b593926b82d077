// The reader of text form streams: the layout of a form as it is stored in the form's resource.
// Free of Qt, so that it can be tested and fuzzed on its own.
//
//   object Form1: TForm1
//     Caption = 'Form1'
//     Font.Height = -11
//     Font.Style = []
//     object Button1: TButton
//       Caption = #1055'ab''c' +
//         'def'
//       OnClick = Button1Click
//     end
//   end
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "vcl/SysUtils.h"

// A form resource cannot be read. Message is "<RESOURCE>(<line>,<column>): <what>".
class EReadError : public Exception {
public:
    EReadError(std::string resourceName, int line, int column, std::string what);
    std::string ResourceName;
    int Line, Column;
};

namespace vcl {

struct FormValue {
    enum class Kind { Integer, Identifier, String, Set, List };
    Kind kind = Kind::Integer;
    long long integer = 0;
    std::string text;                // Identifier, or String as UTF-8
    std::vector<std::string> items;  // Set members, or a List of strings
    int line = 0, column = 0;
};

struct FormProperty {
    std::string name;  // dotted, e.g. "Font.Name"
    FormValue value;
    int line = 0, column = 0;
};

struct FormObject {
    std::string name, className;
    std::vector<FormProperty> properties;
    std::vector<FormObject> children;
    int line = 0, column = 0;
};

// Objects may nest this deep (the outermost object is level 1); deeper streams are rejected so that a
// hostile resource cannot exhaust the stack.
inline constexpr int kMaxFormNesting = 64;

// Reads one top-level object. Lines and columns are 1-based; columns count characters, not bytes.
// Throws EReadError naming resourceName and the position of the first fault.
FormObject parseFormStream(std::string_view text, const std::string& resourceName);

}  // namespace vcl
