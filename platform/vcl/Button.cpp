/*
 * Wraps a Qt push button as a control. Mouse clicks and plain Enter presses both end in Qt's
 * clicked signal, which is connected to Click; that runs the assigned handler and keeps its
 * exceptions out of Qt. The caption is held by the Qt widget alone.
 */
#include "vcl/Button.h"

#include <QKeyEvent>
#include <QPushButton>

#include "vcl/Application.h"
#include "vcl/FormReader.h"
#include "vcl/QtGlue.h"

namespace {

class ButtonWidget : public QPushButton {
public:
    ButtonWidget() {
        // Never the window's default button: Enter elsewhere in the window does nothing.
        setAutoDefault(false);
        setDefault(false);
    }

protected:
    void keyPressEvent(QKeyEvent* E) override {
        const bool Enter = E->key() == Qt::Key_Return || E->key() == Qt::Key_Enter;
        // Enter on the numeric pad carries the keypad modifier, so that flag is masked out before
        // the test. Enter with Shift, Ctrl or Alt is left to QPushButton.
        if (Enter && (E->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier) {
            E->accept();
            click();
            return;
        }
        QPushButton::keyPressEvent(E);
    }
};

}  // namespace

TButton::TButton(TComponent* AOwner) : TControl(AOwner, new ButtonWidget, true) {
    QObject::connect(static_cast<QPushButton*>(Widget()), &QPushButton::clicked, [this] { Click(); });
}

String TButton::Caption() const {
    return vcl::toString(static_cast<QPushButton*>(Widget())->text());
}

void TButton::SetCaption(const String& Value) {
    // Plain text: an ampersand in a caption is shown, not turned into an accelerator.
    QString Text = vcl::toQString(Value);
    // "Save & Exit" is stored as "Save && Exit", which Qt draws with a single ampersand.
    Text.replace(QLatin1Char('&'), QLatin1String("&&"));
    static_cast<QPushButton*>(Widget())->setText(Text);
}

void TButton::Click() {
    try {
        // With no handler assigned this does nothing, as an empty TNotifyEvent ignores the call.
        OnClick(this);
    } catch (...) {
        // Exceptions must not cross Qt's event loop.
        Application->HandleException(std::current_exception());
    }
}

bool TButton::ReadProperty(const String& Name, const vcl::FormValue& Value) {
    if (Name == "Caption") {
        SetCaption(vcl::StringValue(Value));
        return true;
    }
    return TControl::ReadProperty(Name, Value);
}

bool TButton::ReadEvent(const String& Name, const TNotifyEvent& Handler) {
    if (Name != "OnClick") return false;
    OnClick = Handler;
    return true;
}
