// The part of TForm that is the same on every platform: reading the form resource, scaling the layout
// and the form's own properties.
#include "vcl/Form.h"

#include <algorithm>
#include <cctype>

#include "vcl/FormReader.h"
#include "vcl/Resources.h"
#include "vcl/Screen.h"

String vcl::FormResourceName(const String& ClassName) {
    String Name = ClassName;
    std::transform(Name.begin(), Name.end(), Name.begin(),
                   [](unsigned char C) { return static_cast<char>(std::toupper(C)); });
    return Name;
}

void TForm::ControlsChanged() {
    // While its resource is read the form sizes its content and chains its tab order once, when
    // loading ends; doing it for every property read would be thrown away.
    if (ComponentState() & (csLoading | csDestroying)) return;
    UpdateContentSize();
    UpdateTabOrder();
}

void TForm::Loaded() {
    ApplyBounds();
    UpdateContentSize();
    UpdateTabOrder();
}

// The controls placed on the form, in creation order.
std::vector<TControl*> TForm::PlacedControls() const {
    std::vector<TControl*> Result;
    for (int I = 0; I < ComponentCount(); ++I) {
        auto* Control = dynamic_cast<TControl*>(Components(I));
        if (Control && Control->Parent()) Result.push_back(Control);
    }
    return Result;
}

int TForm::ContentWidth() const {
    int Right = 0;
    for (TControl* C : PlacedControls())
        if (C->Parent() == this) Right = std::max(Right, C->Left() + C->Width());
    return Right;
}

int TForm::ContentHeight() const {
    int Bottom = 0;
    for (TControl* C : PlacedControls())
        if (C->Parent() == this) Bottom = std::max(Bottom, C->Top() + C->Height());
    return Bottom;
}

void TForm::ReadForm(const vcl::Published& Description) {
    const String ResourceName = vcl::FormResourceName(Description.ClassName());
    const vcl::FormObject Root = vcl::parseFormStream(vcl::ResourceBytes(ResourceName), ResourceName);
    BeginLoading();
    CreateWindowOfClass(Description.ClassName());
    vcl::FormReader::Read(*this, Description, Root, ResourceName);
    Scale();
    EndLoading();
}

void TForm::Scale() {
    // The layout was made at DesignPixelsPerInch with a font whose text height was TextHeight.
    if (Screen->PixelsPerInch != DesignPixelsPerInch) {
        TFont Scaled = FFont;
        Scaled.Height = vcl::mulDiv(FFont.Height, Screen->PixelsPerInch, DesignPixelsPerInch);
        SetFont(Scaled);
    }
    const int Measured = MeasuredTextHeight();
    if (Measured == TextHeight || TextHeight <= 0) return;
    for (int I = 0; I < ComponentCount(); ++I) {
        auto* C = dynamic_cast<TControl*>(Components(I));
        if (!C) continue;
        const int L = vcl::mulDiv(C->Left(), Measured, TextHeight);
        const int T = vcl::mulDiv(C->Top(), Measured, TextHeight);
        const int R = vcl::mulDiv(C->Left() + C->Width(), Measured, TextHeight);
        const int B = vcl::mulDiv(C->Top() + C->Height(), Measured, TextHeight);
        C->SetBounds(L, T, R - L, B - T);
    }
}

namespace {

// The character sets a form may name. Text is Unicode on every platform; the set only chooses among
// the fonts of a name (the system's own by default).
int charsetValue(const vcl::FormValue& Value) {
    if (Value.kind == vcl::FormValue::Kind::Integer) {
        const int Number = vcl::IntegerValue(Value);
        if (Number < 0 || Number > 255) throw vcl::BadValue{"a character set is a number from 0 to 255"};
        return Number;
    }
    static const std::pair<const char*, int> Sets[] = {
        {"ANSI_CHARSET", 0}, {"DEFAULT_CHARSET", 1}, {"RUSSIAN_CHARSET", 204}};
    const String Ident = vcl::IdentifierValue(Value);
    for (const auto& [SetName, Number] : Sets)
        if (Ident == SetName) return Number;
    throw vcl::BadValue{"'" + Ident + "' is not a character set"};
}

TFontStyles fontStyles(const vcl::FormValue& Value) {
    if (Value.kind != vcl::FormValue::Kind::Set) throw vcl::BadValue{"a set of font styles is expected"};
    static const std::pair<const char*, TFontStyle> Styles[] = {{"fsBold", fsBold},
                                                                {"fsItalic", fsItalic},
                                                                {"fsUnderline", fsUnderline},
                                                                {"fsStrikeOut", fsStrikeOut}};
    TFontStyles Result = 0;
    for (const String& Item : Value.items) {
        const auto* Style = std::find_if(std::begin(Styles), std::end(Styles),
                                         [&](const auto& S) { return Item == S.first; });
        if (Style == std::end(Styles)) throw vcl::BadValue{"'" + Item + "' is not a font style"};
        Result |= Style->second;
    }
    return Result;
}

}  // namespace

bool TForm::ReadProperty(const String& Name, const vcl::FormValue& Value) {
    if (Name == "Caption") {
        SetCaption(vcl::StringValue(Value));
    } else if (Name == "Color") {
        SetColor(vcl::ColorValue(Value));
    } else if (Name.rfind("Font.", 0) == 0) {
        TFont F = FFont;
        const String Field = Name.substr(5);
        if (Field == "Name") {
            F.Name = vcl::StringValue(Value);
        } else if (Field == "Height") {
            F.Height = vcl::IntegerValue(Value);
        } else if (Field == "Color") {
            F.Color = vcl::ColorValue(Value);
        } else if (Field == "Charset") {
            F.Charset = charsetValue(Value);
        } else if (Field == "Style") {
            F.Style = fontStyles(Value);
        } else {
            return false;
        }
        SetFont(F);
    } else if (Name == "TextHeight") {
        TextHeight = vcl::IntegerValue(Value);
    } else if (Name == "PixelsPerInch") {
        DesignPixelsPerInch = vcl::IntegerValue(Value);
        if (DesignPixelsPerInch <= 0) throw vcl::BadValue{"pixels per inch must be positive"};
    } else if (Name == "OldCreateOrder") {
        vcl::BooleanValue(Value);  // creation order is always the stream's
    } else if (Name == "TabOrder" || Name == "Visible" || Name == "Enabled") {
        return false;  // a form has none of these
    } else {
        return TControl::ReadProperty(Name, Value);
    }
    return true;
}
