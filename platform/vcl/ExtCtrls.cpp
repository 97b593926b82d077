/*
 * Paints a bevel as a box, an etched frame, an etched line along one side, or nothing, and reads
 * its shape and style from a form resource. The widget looks up both through its control at each
 * paint, so ReadProperty stores the new value and asks for a repaint.
 */
#include "vcl/ExtCtrls.h"

#include <QPainter>
#include <QWidget>

#include "vcl/FormReader.h"
#include "vcl/QtGlue.h"

namespace {

class VclBevel : public QWidget {
public:
    explicit VclBevel(TBevel* Owner) : FOwner(Owner) { setAttribute(Qt::WA_TransparentForMouseEvents); }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter Painter(this);
        const QColor Shadow = vcl::toQColor(clBtnShadow, palette());
        const QColor Highlight = vcl::toQColor(clBtnHighlight, palette());
        const QColor TopLeft = FOwner->Style == bsLowered ? Shadow : Highlight;
        const QColor BottomRight = FOwner->Style == bsLowered ? Highlight : Shadow;
        // The last pixel column and row, as drawLine includes both end points: a widget of 100 by
        // 50 gives 99 and 49.
        const int R = width() - 1, B = height() - 1;
        auto Line = [&](const QColor& C, int X1, int Y1, int X2, int Y2) {
            Painter.setPen(C);
            Painter.drawLine(X1, Y1, X2, Y2);
        };
        switch (FOwner->Shape) {
            case bsBox:
                Line(TopLeft, 0, 0, R, 0);
                Line(TopLeft, 0, 0, 0, B);
                // Drawn after the top and left edges, so the corners they share take the
                // BottomRight colour.
                Line(BottomRight, 0, B, R, B);
                Line(BottomRight, R, 0, R, B);
                break;
            case bsFrame:
                // Two boxes, one inside the other, in opposite colours: an etched line.
                Line(TopLeft, 0, 0, R - 1, 0);
                Line(TopLeft, 0, 0, 0, B - 1);
                Line(TopLeft, 1, B - 1, R - 1, B - 1);
                Line(TopLeft, R - 1, 1, R - 1, B - 1);
                // The second box lies one pixel right of and below the first. Its top and left
                // lines stop at R - 2 and B - 2 to spare the first box's right and bottom edges,
                // which lie at R - 1 and B - 1.
                Line(BottomRight, 1, 1, R - 2, 1);
                Line(BottomRight, 1, 1, 1, B - 2);
                Line(BottomRight, 0, B, R, B);
                Line(BottomRight, R, 0, R, B);
                break;
            case bsTopLine:
                // Two touching lines make the etching: lowered, the shadow lies above the
                // highlight; raised, the order is reversed.
                Line(TopLeft, 0, 0, R, 0);
                Line(BottomRight, 0, 1, R, 1);
                break;
            case bsBottomLine:
                // The pair takes the last two rows, 48 and 49 at a height of 50.
                Line(TopLeft, 0, B - 1, R, B - 1);
                Line(BottomRight, 0, B, R, B);
                break;
            case bsLeftLine:
                Line(TopLeft, 0, 0, 0, B);
                Line(BottomRight, 1, 0, 1, B);
                break;
            case bsRightLine:
                Line(TopLeft, R - 1, 0, R - 1, B);
                Line(BottomRight, R, 0, R, B);
                break;
            case bsSpacer:
                break;
        }
    }

private:
    TBevel* FOwner;
};

}  // namespace

TBevel::TBevel(TComponent* AOwner) : TControl(AOwner, new VclBevel(this), false) {}

bool TBevel::ReadProperty(const String& Name, const vcl::FormValue& Value) {
    if (Name == "Shape") {
        static const std::pair<const char*, TBevelShape> Shapes[] = {
            {"bsBox", bsBox},           {"bsFrame", bsFrame},
            {"bsTopLine", bsTopLine},   {"bsBottomLine", bsBottomLine},
            {"bsLeftLine", bsLeftLine}, {"bsRightLine", bsRightLine},
            {"bsSpacer", bsSpacer}};
        const String Ident = vcl::IdentifierValue(Value);
        for (const auto& [Text, Shape] : Shapes)
            if (Ident == Text) {
                // The loop's own Shape hides the member, hence the explicit this.
                this->Shape = Shape;
                Widget()->update();
                return true;
            }
        throw vcl::BadValue{"'" + Ident + "' is not a bevel shape"};
    }
    if (Name == "Style") {
        const String Ident = vcl::IdentifierValue(Value);
        // Checked before the assignment below, which would otherwise take an unknown word for
        // bsRaised.
        if (Ident != "bsLowered" && Ident != "bsRaised")
            throw vcl::BadValue{"'" + Ident + "' is not a bevel style"};
        Style = Ident == "bsLowered" ? bsLowered : bsRaised;
        Widget()->update();
        return true;
    }
    return TControl::ReadProperty(Name, Value);
}
