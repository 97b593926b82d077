// The part of TBevel that is the same on every platform: its properties.
#include "vcl/Bevel.h"

#include "vcl/FormReader.h"

bool TBevel::ReadProperty(const String& Name, const vcl::FormValue& Value) {
    if (Name == "Style") {
        const String Ident = vcl::IdentifierValue(Value);
        if (Ident != "bsLowered" && Ident != "bsRaised")
            throw vcl::BadValue{"'" + Ident + "' is not a bevel style"};
        Style = Ident == "bsLowered" ? bsLowered : bsRaised;
        Invalidate();
        return true;
    }
    return TControl::ReadProperty(Name, Value);
}
