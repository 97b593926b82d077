// Colours and fonts in Qt's terms.
#include "vcl/Graphics.h"

#include <QFontMetrics>

#include "vcl/qt/QtGlue.h"

namespace vcl {

QColor toQColor(TColor Color, const QPalette& Palette) {
    if ((Color & clSystemColor) == clSystemColor) {
        switch (Color) {
            case clWindow:
                return Palette.color(QPalette::Base);
            case clWindowText:
                return Palette.color(QPalette::WindowText);
            case clHighlight:
                return Palette.color(QPalette::Highlight);
            case clHighlightText:
                return Palette.color(QPalette::HighlightedText);
            case clBtnFace:
                return Palette.color(QPalette::Button);
            case clBtnShadow:
                return Palette.color(QPalette::Dark);
            case clBtnText:
                return Palette.color(QPalette::ButtonText);
            case clBtnHighlight:
                return Palette.color(QPalette::Light);
            default:
                return Palette.color(QPalette::Window);
        }
    }
    const auto Rgb = static_cast<std::uint32_t>(Color);
    return QColor(Rgb & 0xFF, (Rgb >> 8) & 0xFF, (Rgb >> 16) & 0xFF);
}

namespace {

// The classic UI font that layouts name is not installed on Linux. Of the fonts Debian ships, DejaVu
// Sans Condensed comes closest to its metrics at the sizes layouts use: a text height of 13 at 11 px,
// and caption widths within a few pixels of the laid-out label sizes. Left to itself, fontconfig picks
// plain DejaVu Sans, which is about a tenth wider, so that neighbouring headings run into each other.
// The named font still comes first, so it is used wherever it is installed.
QStringList familiesFor(const String& Name) {
    QStringList Families{toQString(Name)};
    if (Name == "MS Sans Serif")
        Families << QStringLiteral("DejaVu Sans Condensed") << QStringLiteral("Liberation Sans");
    return Families;
}

}  // namespace

QFont toQFont(const TFont& Font) {
    QFont Result;
    Result.setFamilies(familiesFor(Font.Name));
    Result.setStyleHint(QFont::SansSerif);
    if (Font.Height < 0) {
        Result.setPixelSize(-Font.Height);
    } else if (Font.Height > 0) {
        // A positive height is the whole cell, leading included: find the character size that gives it.
        Result.setPixelSize(Font.Height);
        const int Cell = QFontMetrics(Result).height();
        if (Cell > 0) Result.setPixelSize(std::max(1, mulDiv(Font.Height, Font.Height, Cell)));
    }
    Result.setBold(Font.Style & fsBold);
    Result.setItalic(Font.Style & fsItalic);
    Result.setUnderline(Font.Style & fsUnderline);
    Result.setStrikeOut(Font.Style & fsStrikeOut);
    return Result;
}

}  // namespace vcl
