// The class library's base classes that need no widgets: objects and the abstract list of strings.
// Free of Qt, so that code that only appends to a list builds on any platform.
#pragma once

#include <string>

// Text is UTF-8 throughout the library.
using String = std::string;

class TObject {
public:
    virtual ~TObject() = default;
};

// An ordered list of lines. Controls that hold lines (the list box) implement it.
class TStrings : public TObject {
public:
    // Appends S as the last line and returns its position. Raises EOutOfResources when the list
    // cannot take another line; the lines it already holds stay.
    virtual int Add(const String& S) = 0;
    virtual int Count() const = 0;
    // The line at Index, 0 <= Index < Count().
    virtual String Strings(int Index) const = 0;
};
