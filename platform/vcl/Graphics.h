// Colours and fonts as forms describe them. Free of any platform; the controls turn them into the
// platform's own.
#pragma once

#include <cstdint>
#include <optional>

#include "Classes.h"

// 0x00BBGGRR for a colour of its own, or a system colour: the high byte set and the system's colour
// number in the low byte, so that it follows the desktop's palette.
using TColor = std::int32_t;

constexpr TColor clSystemColor = static_cast<TColor>(0xFF000000u);
constexpr TColor clWindow = clSystemColor | 5;
constexpr TColor clWindowText = clSystemColor | 8;
constexpr TColor clHighlight = clSystemColor | 13;
constexpr TColor clHighlightText = clSystemColor | 14;
constexpr TColor clBtnFace = clSystemColor | 15;
constexpr TColor clBtnShadow = clSystemColor | 16;
constexpr TColor clBtnText = clSystemColor | 18;
constexpr TColor clBtnHighlight = clSystemColor | 20;
constexpr TColor clBlack = 0x000000;
constexpr TColor clWhite = 0xFFFFFF;

// The colour named Ident in a form ("clBtnFace"), if the library knows it.
std::optional<TColor> IdentToColor(const String& Ident);

enum TFontStyle : unsigned { fsBold = 1, fsItalic = 2, fsUnderline = 4, fsStrikeOut = 8 };
using TFontStyles = unsigned;

namespace vcl {
// Value * Numerator / Denominator, rounded to nearest with halves away from zero.
int mulDiv(int Value, int Numerator, int Denominator);
}  // namespace vcl

// Height is in the platform's convention: negative for the height of the characters in pixels,
// positive for the height of the whole cell.
struct TFont {
    String Name = "MS Sans Serif";
    int Height = -11;
    TColor Color = clWindowText;
    TFontStyles Style = 0;
    int Charset = 1;  // DEFAULT_CHARSET: the system's own
};
