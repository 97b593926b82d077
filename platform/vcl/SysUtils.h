// The library's exceptions. Free of Qt.
#pragma once

#include <exception>

#include "Classes.h"

class Exception : public TObject, public std::exception {
public:
    explicit Exception(String Msg) : Message(std::move(Msg)) {}
    const char* what() const noexcept override { return Message.c_str(); }
    String Message;
};

// A control or the system has no room for what was asked (a list that cannot take another line).
class EOutOfResources : public Exception {
public:
    using Exception::Exception;
};

// A resource the program expects to carry (a form's layout) is not in the executable.
class EResNotFound : public Exception {
public:
    using Exception::Exception;
};
