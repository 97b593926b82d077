/*
 * Steers Qt's message handler through two phases. During start-up messages are queued: a fatal one
 * reduces them to a single line on standard error and ends the process, while a normal start
 * replays them in order to the earlier handler. After that a second handler watches for a lost
 * connection. Call watchConnectionLoss after releaseStartupMessages, which would otherwise replace
 * its handler with the earlier one.
 */
#include "vcl/qt/StartupMessages.h"

#include <unistd.h>
#include <QtGlobal>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <vector>

#include "vcl/qt/QtGlue.h"

namespace vcl {

namespace {

QtMessageHandler PreviousHandler = nullptr;
String ProgramName;

struct HeldMessage {
    QtMsgType Type;
    // Only the pointer is kept, so the name must outlive the hold.
    const char* Category;
    QString Text;
};
std::vector<HeldMessage> HeldMessages;

void startupMessageHandler(QtMsgType Type, const QMessageLogContext& Context, const QString& Message) {
    if (Type != QtFatalMsg) {
        HeldMessages.push_back({Type, Context.category, Message});
        return;
    }
    // Fallback when no warning or critical message was held: the first line of the fatal text.
    String Reason = toString(Message.section(QLatin1Char('\n'), 0, 0));
    for (const HeldMessage& Held : HeldMessages)
        if (Held.Type == QtWarningMsg || Held.Type == QtCriticalMsg) {
            Reason = toString(Held.Text);
            break;
        }
    const char* Display = std::getenv("DISPLAY");
    std::fprintf(stderr, "%s: cannot start the window system (DISPLAY=%s): %s\n", ProgramName.c_str(),
                 Display ? Display : "", Reason.c_str());
    std::fflush(stderr);
    // Returning would let Qt abort; _exit does not flush stdio, hence the fflush before it.
    _exit(1);
}

QtMessageHandler HandlerBeforeWatch = nullptr;
std::mutex LossReported;

// Qt's own words for it, the same in Qt 5 and 6 (xcb and Wayland platform plugins).
bool reportsConnectionLoss(QtMsgType Type, const QString& Message) {
    return Type == QtWarningMsg && (Message.startsWith(QLatin1String("The X11 connection broke")) ||
                                    Message.startsWith(QLatin1String("The Wayland connection broke")));
}

void connectionLossHandler(QtMsgType Type, const QMessageLogContext& Context, const QString& Message) {
    if (reportsConnectionLoss(Type, Message)) {
        LossReported.lock();  // held until the process is gone
        if (HandlerBeforeWatch) HandlerBeforeWatch(Type, Context, Message);
        std::fflush(stderr);
        _exit(1);
    }
    if (HandlerBeforeWatch) HandlerBeforeWatch(Type, Context, Message);
}

}  // namespace

void watchConnectionLoss() {
    HandlerBeforeWatch = qInstallMessageHandler(connectionLossHandler);
}

void holdStartupMessages(const String& Program) {
    ProgramName = Program;
    PreviousHandler = qInstallMessageHandler(startupMessageHandler);
}

void releaseStartupMessages() {
    // Restored before the replay, so a message logged meanwhile goes straight out instead of
    // growing the vector being walked.
    qInstallMessageHandler(PreviousHandler);
    for (const HeldMessage& Held : HeldMessages) {
        const QMessageLogContext Context(nullptr, 0, nullptr, Held.Category);
        if (PreviousHandler) PreviousHandler(Held.Type, Context, Held.Text);
    }
    HeldMessages.clear();
}

}  // namespace vcl
