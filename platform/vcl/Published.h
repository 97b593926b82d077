// The published part of a form class. Internal to the forms and their reader.
#pragma once

#include <functional>
#include <map>
#include <type_traits>

#include "Classes.h"

namespace vcl {

// The published part of a form class: its component fields and its handlers, by name, so that the
// form resource can fill the one and bind the other. A class lists them in its constructor:
//   ReadForm(vcl::Published("TForm1").Field("ListBox1", &TForm1::ListBox1)
//                                     .Handler("Button1Click", &TForm1::Button1Click));
class Published {
public:
    explicit Published(String ClassName) : FClassName(std::move(ClassName)) {}

    template <class TOwner, class TField>
    Published& Field(const String& Name, TField* TOwner::*Member) {
        static_assert(std::is_base_of_v<TComponent, TField>);
        FFields[Name] = FieldSetter<TOwner, TField>(Member);
        return *this;
    }

    template <class TOwner>
    Published& Handler(const String& Name, void (TOwner::*Method)(TObject*)) {
        FHandlers[Name] = [Method](TComponent* Form) {
            return TNotifyEvent(static_cast<TOwner*>(Form), Method);
        };
        return *this;
    }

    const String& ClassName() const { return FClassName; }

private:
    // Stores Component in the field when it has the field's class; false otherwise.
    using Setter = std::function<bool(TComponent* Form, TComponent* Component)>;
    using Binder = std::function<TNotifyEvent(TComponent* Form)>;

    template <class TOwner, class TField>
    static Setter FieldSetter(TField* TOwner::*Member) {
        return [Member](TComponent* Form, TComponent* Component) {
            auto* Typed = dynamic_cast<TField*>(Component);
            if (!Typed) return false;
            static_cast<TOwner*>(Form)->*Member = Typed;
            return true;
        };
    }

    String FClassName;
    std::map<String, Setter> FFields;
    std::map<String, Binder> FHandlers;
    friend class FormReading;
};

}  // namespace vcl
