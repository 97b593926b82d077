#include "vcl/Application.h"

#include <unistd.h>
#include <QApplication>
#include <QMessageBox>
#include <QScreen>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "vcl/ApplicationIcon.h"
#include "vcl/QtGlue.h"
#include "vcl/Screen.h"
#include "vcl/StartupMessages.h"

namespace {

TApplication TheApplication;
TScreen TheScreen;

String programPath() {
    char Buffer[4096];
    const ssize_t Length = readlink("/proc/self/exe", Buffer, sizeof Buffer - 1);
    if (Length <= 0) return "screenmodes";
    return String(Buffer, static_cast<std::size_t>(Length));
}

}  // namespace

TApplication* Application = &TheApplication;
TScreen* Screen = &TheScreen;

TApplication::TApplication() : TComponent(nullptr) {}

TApplication::~TApplication() {
    // Reached only when the process ends without Run having returned (exit() from within Qt): the
    // forms and Qt are then left to the operating system rather than torn down mid-event.
    ReleaseComponents();
}

void TApplication::Initialize() {
    static String ProgramPath = programPath();
    Title = TitleOfPath(ProgramPath);
    if (!QCoreApplication::instance()) {
        // Only the program's path goes to Qt: the program takes nothing from its command line.
        static int Argc = 1;
        static char* Argv[] = {ProgramPath.data(), nullptr};
        vcl::holdStartupMessages(Title);
        new QApplication(Argc, Argv);
        vcl::releaseStartupMessages();
        vcl::watchConnectionLoss();
        FOwnsQApplication = true;
    }
    QCoreApplication::setApplicationName(vcl::toQString(Title));
    QApplication::setQuitOnLastWindowClosed(false);
    QApplication::setWindowIcon(vcl::applicationIcon());
    if (QScreen* Primary = QGuiApplication::primaryScreen())
        Screen->PixelsPerInch = static_cast<int>(std::lround(Primary->logicalDotsPerInchY()));
}

void TApplication::FormCreated(TForm* Form) {
    if (!FMainForm) FMainForm = Form;
    Form->Widget()->winId();  // the window exists from now on, hidden until shown
}

void TApplication::CreateFormFailed(const std::exception& E) {
    FCreateFailed = true;
    std::fprintf(stderr, "%s: %s\n", Title.c_str(), E.what());
    ShowException(E);
}

void TApplication::Run() {
    if (FCreateFailed) {
        // The program cannot go on without its window; a silent success would hide the fault.
        DestroyComponents();
        std::exit(1);
    }
    int Status = 0;
    if (FMainForm) {
        FMainForm->Show();
        Status = QCoreApplication::exec();
    }
    FMainForm = nullptr;
    DestroyComponents();
    if (FOwnsQApplication) {
        delete QCoreApplication::instance();
        FOwnsQApplication = false;
    }
    // A loop that the window system ended with a failure ends the process with that status once
    // everything is torn down; the program's own return is for a window closed.
    if (Status != 0) std::exit(Status);
}

void TApplication::ShowException(const std::exception& E) {
    QMessageBox Box(QMessageBox::Critical, vcl::toQString(Title), vcl::toQString(ErrorBoxText(E.what())),
                    QMessageBox::Ok, QApplication::activeWindow());
    Box.exec();
}

void TApplication::HandleException(std::exception_ptr E) {
    try {
        std::rethrow_exception(E);
    } catch (const std::exception& Error) {
        ShowException(Error);
    } catch (...) {
        ShowException(Exception("Unknown error"));
    }
}

String TApplication::TitleOfPath(const String& Path) {
    String Name = Path.substr(Path.find_last_of('/') == String::npos ? 0 : Path.find_last_of('/') + 1);
    Name = Name.substr(0, Name.find('.'));
    QString Text = vcl::toQString(Name);
    if (Text.size() > 1) Text = Text.left(1) + Text.mid(1).toLower();
    return vcl::toString(Text);
}

String TApplication::ErrorBoxText(const String& Message) {
    if (Message.empty()) return Message;
    // The last byte of a UTF-8 sequence is above '.' exactly when its character is.
    return static_cast<unsigned char>(Message.back()) > '.' ? Message + "." : Message;
}
