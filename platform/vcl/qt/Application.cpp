// TApplication on Qt: QApplication, its event loop and its message box.
#include "vcl/Application.h"

#include <unistd.h>
#include <QApplication>
#include <QMessageBox>
#include <QScreen>
#include <cmath>
#include <cstdio>

#include "vcl/Screen.h"
#include "vcl/Text.h"
#include "vcl/qt/ApplicationIcon.h"
#include "vcl/qt/QtGlue.h"
#include "vcl/qt/StartupMessages.h"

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

int TApplication::RunMainForm() {
    FMainForm->Show();
    return QCoreApplication::exec();
}

void TApplication::ShutDown() {
    if (FOwnsQApplication) {
        delete QCoreApplication::instance();
        FOwnsQApplication = false;
    }
}

void TApplication::ShowException(const std::exception& E) {
    QMessageBox Box(QMessageBox::Critical, vcl::toQString(Title), vcl::toQString(ErrorBoxText(E.what())),
                    QMessageBox::Ok, QApplication::activeWindow());
    Box.exec();
}

String vcl::LowerCase(const String& S) {
    return vcl::toString(vcl::toQString(S).toLower());
}
