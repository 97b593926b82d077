#include "vcl/Bevel.h"

#include <QPainter>
#include <QWidget>

#include "vcl/FormReader.h"
#include "vcl/QtGlue.h"

namespace {

class BevelWidget : public QWidget {
public:
    explicit BevelWidget(TBevel* Owner) : FOwner(Owner) { setAttribute(Qt::WA_TransparentForMouseEvents); }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter Painter(this);
        const QColor Shadow = vcl::toQColor(clBtnShadow, palette());
        const QColor Highlight = vcl::toQColor(clBtnHighlight, palette());
        const bool Lowered = FOwner->Style == bsLowered;
        const int R = width() - 1, B = height() - 1;
        Painter.setPen(Lowered ? Shadow : Highlight);
        Painter.drawLine(0, 0, R, 0);
        Painter.drawLine(0, 0, 0, B);
        Painter.setPen(Lowered ? Highlight : Shadow);
        Painter.drawLine(0, B, R, B);
        Painter.drawLine(R, 0, R, B);
    }

private:
    TBevel* FOwner;
};

}  // namespace

TBevel::TBevel(TComponent* AOwner) : TControl(AOwner, new BevelWidget(this), false) {}

bool TBevel::ReadProperty(const String& Name, const vcl::FormValue& Value) {
    if (Name == "Style") {
        const String Ident = vcl::IdentifierValue(Value);
        if (Ident != "bsLowered" && Ident != "bsRaised")
            throw vcl::BadValue{"'" + Ident + "' is not a bevel style"};
        Style = Ident == "bsLowered" ? bsLowered : bsRaised;
        Widget()->update();
        return true;
    }
    return TControl::ReadProperty(Name, Value);
}
