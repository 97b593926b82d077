// Forms, the application object and the screen.
#pragma once

#include <map>
#include <type_traits>
#include <vector>

#include "Controls.h"
#include "SysUtils.h"

namespace vcl {

// The published part of a form class: its component fields and its handlers, by name, so that the
// form resource can fill the one and bind the other. A class lists them in its constructor:
//   ReadForm(vcl::Published(this, "TForm1").Field("ListBox1", &TForm1::ListBox1)
//                                           .Handler("Button1Click", &TForm1::Button1Click));
class Published {
public:
    template <class TOwner>
    Published(TOwner*, String ClassName) : FClassName(std::move(ClassName)) {}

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

class TForm : public TControl {
public:
    explicit TForm(TComponent* AOwner);
    ~TForm() override;

    String Caption() const;
    void SetCaption(const String& Value);
    TColor Color() const { return FColor; }
    void SetColor(TColor Value);
    const TFont& Font() const { return FFont; }
    void SetFont(const TFont& Value);

    void Show();
    void Close();

    // The farthest right and bottom edges of the controls: the client area the content needs
    // before scroll bars appear.
    int ContentWidth() const;
    int ContentHeight() const;

    // The form resource's stored text height and pixels per inch (the layout's own measures).
    int TextHeight = 13;
    int DesignPixelsPerInch = 96;

protected:
    // Builds the form from the resource named after the class in upper case: creates its
    // components, sets the published fields, binds the handlers and scales the layout to the
    // screen and font. Raises EReadError when the resource is missing or does not fit the class.
    void ReadForm(const vcl::Published& Description);

    bool ReadProperty(const String& Name, const vcl::FormValue& Value) override;
    void ApplyBounds() override;
    QWidget* ContainerWidget() const override;

private:
    friend class TControl;
    friend class TApplication;
    friend class vcl::FormReading;
    friend class FormWindow;
    std::vector<TControl*> PlacedControls() const;
    void Scale();
    void UpdateContentSize();
    void UpdateTabOrder();
    void FocusFirstControl();
    void FrameKnown();

    TColor FColor = clBtnFace;
    TFont FFont;
    QWidget* FContent;  // owned by the window's scroll area
    bool FOuterSizeFixed = false;
};

class TScreen : public TObject {
public:
    // Logical pixels per inch of the primary screen. Settable, so that a layout can be tried at
    // other resolutions.
    int PixelsPerInch = 96;
};

class TApplication : public TComponent {
public:
    TApplication();
    ~TApplication() override;

    // Starts the window system. When none can start, writes one line on standard error and ends
    // the process with exit code 1.
    void Initialize();

    // Creates a form of class T owned by the application; the first one becomes the main form.
    // Its window is created at once and stays hidden until Run.
    template <class T>
    void CreateForm(T*& Reference) {
        try {
            Reference = new T(this);
            FormCreated(Reference);
        } catch (const std::exception& E) {
            Reference = nullptr;
            CreateFormFailed(E);
        }
    }

    // Shows the main form and dispatches events until it closes; then destroys the forms.
    void Run();

    // The default error handling: the message in an error box captioned with Title.
    void ShowException(const std::exception& E);
    // For the places where the library dispatches events: shows whatever the handler threw.
    void HandleException(std::exception_ptr E);

    TForm* MainForm() const { return FMainForm; }
    // The program file's name: after the last path separator, up to the first full stop, every
    // character after the first in lower case.
    String Title;

    // The title for a program file path, by that rule.
    static String TitleOfPath(const String& Path);
    // The error box's text for a message: a full stop added when the last character comes after the
    // full stop in character order (a letter, a digit), not after "!" or "." itself.
    static String ErrorBoxText(const String& Message);

private:
    void FormCreated(TForm* Form);
    void CreateFormFailed(const std::exception& E);

    TForm* FMainForm = nullptr;
    bool FCreateFailed = false;
    bool FOwnsQApplication = false;
};

extern TApplication* Application;
extern TScreen* Screen;
