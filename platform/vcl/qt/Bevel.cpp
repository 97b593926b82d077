// TBevel on Qt: a widget that paints the frame.
#include "vcl/Bevel.h"

#include <QPainter>
#include <QWidget>

#include "vcl/qt/QtGlue.h"

namespace {

class BevelWidget : public QWidget {
public:
    explicit BevelWidget(TBevel* Owner) : FOwner(Owner) { setAttribute(Qt::WA_TransparentForMouseEvents); }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter Painter(this);
        const QColor Shadow = vcl::toQColor(clBtnShadow, palette());
        const QColor Highlight = vcl::toQColor(clBtnHighlight, palette());
        // Each edge as a one-pixel rectangle: at a scale of 2 it covers two device pixels, where a
        // line along the widget's edge would lose half its width outside it.
        const bool Lowered = FOwner->Style == bsLowered;
        const int W = width(), H = height();
        const QColor& TopLeft = Lowered ? Shadow : Highlight;
        const QColor& BottomRight = Lowered ? Highlight : Shadow;
        Painter.fillRect(0, 0, W, 1, TopLeft);
        Painter.fillRect(0, 0, 1, H, TopLeft);
        Painter.fillRect(0, H - 1, W, 1, BottomRight);
        Painter.fillRect(W - 1, 0, 1, H, BottomRight);
    }

private:
    TBevel* FOwner;
};

}  // namespace

TBevel::TBevel(TComponent* AOwner) : TControl(AOwner, new BevelWidget(this), false) {}
