/*
 * Builds live components on a form from the object tree of a parsed form resource. Read makes one
 * FormReading per call; its Root checks the form's class, sets the form's own properties and then
 * walks the children depth first. Each component is created, bound to its field, parented and
 * given its properties before its own children follow. The value helpers throw BadValue, which has
 * no position; Properties turns it into an EReadError at the value's line and column. The first
 * error ends the read and leaves on the form whatever was created before it.
 */
#include "vcl/FormReader.h"

#include <climits>
#include <map>
#include <set>

#include "vcl/Bevel.h"
#include "vcl/Button.h"
#include "vcl/Label.h"
#include "vcl/ListBox.h"

namespace vcl {

namespace {

// The article is part of the text so that expect can build a sentence such as "a string is
// expected, not an integer".
const char* kindName(FormValue::Kind Kind) {
    switch (Kind) {
        case FormValue::Kind::Integer:
            return "an integer";
        case FormValue::Kind::Identifier:
            return "an identifier";
        case FormValue::Kind::String:
            return "a string";
        case FormValue::Kind::Set:
            return "a set";
        case FormValue::Kind::List:
            return "a list";
    }
    return "a value";
}

void expect(const FormValue& Value, FormValue::Kind Kind) {
    if (Value.kind != Kind)
        throw BadValue{String(kindName(Kind)) + " is expected, not " + kindName(Value.kind)};
}

// Gives the constructors, which have no address of their own, one function type that the registry
// can store.
template <class T>
TComponent* create(TComponent* Owner) {
    return new T(Owner);
}

// The component classes a form resource may name.
using ComponentFactory = TComponent* (*)(TComponent* Owner);
// The table is built on the first call, so it does not depend on the order in which static objects
// are initialised.
const std::map<String, ComponentFactory>& registry() {
    static const std::map<String, ComponentFactory> Classes = {
        {"TLabel", &create<TLabel>},
        {"TButton", &create<TButton>},
        {"TListBox", &create<TListBox>},
        {"TBevel", &create<TBevel>},
    };
    return Classes;
}

}  // namespace

// The state of one read. It keeps references to the form, description and resource name, so it
// must not outlive the call that supplied them.
class FormReading {
public:
    FormReading(TForm& Form, const Published& Description, const String& ResourceName)
        : FForm(Form), FDescription(Description), FResource(ResourceName) {}

    void Root(const FormObject& Object) {
        // Checked before anything is assigned, so a resource of another class leaves the form
        // untouched.
        if (Object.className != FDescription.FClassName)
            Fail(Object.line, Object.column,
                 "the resource holds a form of class " + Object.className + ", not " +
                     FDescription.FClassName);
        // Set before the children are read, because Component compares their names with it and
        // uses it in messages.
        FForm.Name = Object.name;
        Properties(FForm, Object);
        for (const FormObject& Child : Object.children) Component(Child, FForm);
        // Component refuses an object without a field; this refuses a field without an object.
        // Together they make fields and components match one to one.
        for (const auto& [Field, Setter] : FDescription.FFields)
            if (!FBound.count(Field))
                Fail(Object.line, Object.column, "field " + Field + " has no component in the resource");
    }

private:
    [[noreturn]] void Fail(int Line, int Column, const String& What) {
        throw EReadError(FResource, Line, Column, What);
    }

    void Component(const FormObject& Object, TControl& Parent) {
        auto Class = registry().find(Object.className);
        if (Class == registry().end())
            Fail(Object.line, Object.column, "class " + Object.className + " not found");
        // The form owns the components at whatever depth they sit, so a name must be unique in the
        // whole form and not just among its siblings.
        if (FForm.FindComponent(Object.name) || Object.name == FForm.Name)
            Fail(Object.line, Object.column, "a component named " + Object.name + " already exists");
        auto Field = FDescription.FFields.find(Object.name);
        if (Field == FDescription.FFields.end())
            Fail(Object.line, Object.column, "field " + FForm.Name + "." + Object.name + " not found");

        // Owned by the form from here on, and being read as the form is.
        TComponent* Created = Class->second(&FForm);
        Created->Name = Object.name;
        // The setter returns false when the created class does not fit the field's type.
        if (!Field->second(&FForm, Created))
            Fail(Object.line, Object.column,
                 "field " + Object.name + " cannot hold a component of class " + Object.className);
        FBound.insert(Object.name);

        // A component that is not a control has no parent and no ReadProperty here, so its object
        // must be empty.
        auto* Control = dynamic_cast<TControl*>(Created);
        if (!Control) {
            if (!Object.properties.empty() || !Object.children.empty())
                Fail(Object.line, Object.column,
                     Object.className + " has no properties or components to read");
            return;
        }
        // The parent is the enclosing object, while the owner given at creation is the form.
        Control->SetParent(&Parent);
        Properties(*Control, Object);
        for (const FormObject& Child : Object.children) Component(Child, *Control);
    }

    void Properties(TControl& Control, const FormObject& Object) {
        for (const FormProperty& Property : Object.properties) {
            // Both conditions are needed: a name starting with "On" whose value is, say, a string
            // goes to ReadProperty like other properties.
            if (Property.name.rfind("On", 0) == 0 && Property.value.kind == FormValue::Kind::Identifier) {
                Event(Control, Object, Property);
                continue;
            }
            bool Known = false;
            try {
                Known = Control.ReadProperty(Property.name, Property.value);
            } catch (const BadValue& Bad) {
                Fail(Property.value.line, Property.value.column,
                     "invalid value of " + Object.name + "." + Property.name + ": " + Bad.What);
            }
            if (!Known)
                Fail(Property.line, Property.column,
                     "property " + Object.name + "." + Property.name + " does not exist");
        }
    }

    void Event(TControl& Control, const FormObject& Object, const FormProperty& Property) {
        // The description maps the name to a function that, given the form, yields the handler for
        // this instance. An unknown handler is reported at the value, an unknown event at the
        // property name.
        auto Handler = FDescription.FHandlers.find(Property.value.text);
        if (Handler == FDescription.FHandlers.end())
            Fail(Property.value.line, Property.value.column,
                 "handler " + Property.value.text + " not found in " + FDescription.FClassName);
        if (!Control.ReadEvent(Property.name, Handler->second(&FForm)))
            Fail(Property.line, Property.column,
                 "property " + Object.name + "." + Property.name + " does not exist");
    }

    TForm& FForm;
    const Published& FDescription;
    const String& FResource;
    // Fields filled so far, for the completeness check at the end of Root.
    std::set<String> FBound;
};

int IntegerValue(const FormValue& Value) {
    expect(Value, FormValue::Kind::Integer);
    // The stored integer is wider than int; without this check 2147483648 would be narrowed to a
    // different number where int has 32 bits.
    if (Value.integer < INT_MIN || Value.integer > INT_MAX) throw BadValue{"the integer is out of range"};
    return static_cast<int>(Value.integer);
}

bool BooleanValue(const FormValue& Value) {
    expect(Value, FormValue::Kind::Identifier);
    if (Value.text == "True") return true;
    if (Value.text == "False") return false;
    throw BadValue{"True or False is expected, not " + Value.text};
}

String StringValue(const FormValue& Value) {
    expect(Value, FormValue::Kind::String);
    return Value.text;
}

String IdentifierValue(const FormValue& Value) {
    expect(Value, FormValue::Kind::Identifier);
    return Value.text;
}

TColor ColorValue(const FormValue& Value) {
    if (Value.kind == FormValue::Kind::Integer) {
        // Both the signed and the unsigned spelling of a 32-bit value are accepted: -1 and
        // 4294967295 give the same bits.
        if (Value.integer < INT32_MIN || Value.integer > UINT32_MAX)
            throw BadValue{"the colour is out of range"};
        return static_cast<TColor>(static_cast<std::uint32_t>(Value.integer));
    }
    if (auto Color = IdentToColor(IdentifierValue(Value))) return *Color;
    throw BadValue{"'" + Value.text + "' is not a colour"};
}

void FormReader::Read(TForm& Form, const Published& Description, const FormObject& Root,
                      const String& ResourceName) {
    FormReading(Form, Description, ResourceName).Root(Root);
}

}  // namespace vcl
