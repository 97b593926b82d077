// The application object: starts the window system, owns the forms, runs the event loop and shows
// errors that reach it.
#pragma once

#include <exception>

#include "Form.h"
#include "SysUtils.h"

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
    // The application's own window, where the platform has one (Windows: it owns the forms and is
    // the program's entry on the taskbar); null elsewhere.
    vcl::NativeWindow Handle() const { return FHandle; }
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
    // The platform's part of Run: shows the main form and dispatches events until it closes, giving
    // the loop's status (0 for a window closed); then lets go of the window system.
    int RunMainForm();
    void ShutDown();
    void CreateFormFailed(const std::exception& E);

    TForm* FMainForm = nullptr;
    bool FCreateFailed = false;
    bool FOwnsQApplication = false;
    vcl::NativeWindow FHandle = nullptr;
};

extern TApplication* Application;
