// Colours by name, and the rounding that scaling uses, the same on every platform.
#include "vcl/Graphics.h"

#include <cstdlib>
#include <map>

// Resolves colour identifiers through a fixed table and scales integers in 64-bit arithmetic, two
// independent jobs with no shared state; an unlisted name yields an empty optional, so the caller
// decides what that means.
std::optional<TColor> IdentToColor(const String& Ident) {
    static const std::map<String, TColor> Colors = {
        {"clWindow", clWindow},       {"clWindowText", clWindowText},
        {"clHighlight", clHighlight}, {"clHighlightText", clHighlightText},
        {"clBtnFace", clBtnFace},     {"clBtnShadow", clBtnShadow},
        {"clBtnText", clBtnText},     {"clBtnHighlight", clBtnHighlight},
        {"clBlack", clBlack},         {"clWhite", clWhite},
    };
    auto It = Colors.find(Ident);
    if (It == Colors.end()) return std::nullopt;
    return It->second;
}

namespace vcl {

int mulDiv(int Value, int Numerator, int Denominator) {
    // Widened before multiplying, so the product of two ints cannot overflow.
    const long long Product = static_cast<long long>(Value) * Numerator;
    const long long Half = Denominator / 2;
    const bool Negative = (Product < 0) != (Denominator < 0);
    // Works on magnitudes because division truncates towards zero; the sign returns afterwards.
    // For -11 * 120 / 96: (1320 + 48) / 96 = 14, giving -14. Denominator must not be zero.
    const long long Magnitude = (std::llabs(Product) + std::llabs(Half)) / std::llabs(Denominator);
    return static_cast<int>(Negative ? -Magnitude : Magnitude);
}

}  // namespace vcl
