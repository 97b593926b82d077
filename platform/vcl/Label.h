// The label: a caption that sizes itself to its text.
#pragma once

#include "Controls.h"

class TLabel : public TControl {
public:
    explicit TLabel(TComponent* AOwner);
    String Caption() const;
    void SetCaption(const String& Value);

protected:
    bool ReadProperty(const String& Name, const vcl::FormValue& Value) override;
    void Loaded() override { AdjustSize(); }

private:
    friend class LabelWidget;
    // Keeps the left edge and fits width and height to the caption in the current font.
    void AdjustSize();
};
