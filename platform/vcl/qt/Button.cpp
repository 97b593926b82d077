// TButton on Qt: a QPushButton.
#include "vcl/Button.h"

#include <QKeyEvent>
#include <QPushButton>

#include "vcl/qt/QtGlue.h"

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
    Text.replace(QLatin1Char('&'), QLatin1String("&&"));
    static_cast<QPushButton*>(Widget())->setText(Text);
}
