// Turns a parsed form stream into a live form: components by class name, fields and handlers by name.
// Internal to the library.
#pragma once

#include "vcl/Form.h"
#include "vcl/FormStream.h"

namespace vcl {

// A property value of the wrong kind or out of range; the reader adds the resource and position.
struct BadValue {
    String What;
};

int IntegerValue(const FormValue& Value);
bool BooleanValue(const FormValue& Value);
String StringValue(const FormValue& Value);
String IdentifierValue(const FormValue& Value);
TColor ColorValue(const FormValue& Value);

class FormReader {
public:
    // Reads Root into Form. Raises EReadError, naming ResourceName and the offending node.
    static void Read(TForm& Form, const Published& Description, const FormObject& Root,
                     const String& ResourceName);
};

}  // namespace vcl
