// Conversions between the library's colours, fonts and text and Qt's. Internal to the library.
#pragma once

#include <QColor>
#include <QFont>
#include <QPalette>
#include <QString>

#include "vcl/Graphics.h"

namespace vcl {

inline QString toQString(const String& S) {
    return QString::fromUtf8(S.data(), static_cast<qsizetype>(S.size()));
}
inline String toString(const QString& S) {
    return S.toStdString();
}

// A system colour follows the given palette (the desktop's); any other is 0x00BBGGRR.
QColor toQColor(TColor Color, const QPalette& Palette);
QFont toQFont(const TFont& Font);

}  // namespace vcl
