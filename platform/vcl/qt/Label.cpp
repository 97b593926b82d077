// TLabel on Qt: a QLabel.
#include "vcl/Label.h"

#include <QEvent>
#include <QFontMetrics>
#include <QLabel>

#include "vcl/qt/QtGlue.h"

class LabelWidget : public QLabel {
public:
    explicit LabelWidget(TLabel* Owner) : FOwner(Owner) {
        setTextFormat(Qt::PlainText);
        setAlignment(Qt::AlignLeft | Qt::AlignTop);
        setAttribute(Qt::WA_TransparentForMouseEvents);
    }

protected:
    void changeEvent(QEvent* E) override {
        QLabel::changeEvent(E);
        if (E->type() == QEvent::FontChange) FOwner->AdjustSize();
    }

private:
    TLabel* FOwner;
};

TLabel::TLabel(TComponent* AOwner) : TControl(AOwner, new LabelWidget(this), false) {}

String TLabel::Caption() const {
    return vcl::toString(static_cast<QLabel*>(Widget())->text());
}

void TLabel::SetCaption(const String& Value) {
    static_cast<QLabel*>(Widget())->setText(vcl::toQString(Value));
    AdjustSize();
}

void TLabel::AdjustSize() {
    // While the form is read, the stored size stands; the label fits itself once the font is final.
    if (Loading()) return;
    const QFontMetrics Metrics(Widget()->font());
    const QString Text = static_cast<QLabel*>(Widget())->text();
    SetBounds(Left(), Top(), Metrics.horizontalAdvance(Text), Metrics.height());
}
