// The form: a top-level window whose controls are read from its form resource.
#pragma once

#include <vector>

#include "Controls.h"
#include "Published.h"

class TForm : public TControl {
public:
    explicit TForm(TComponent* AOwner);
    ~TForm() override;

    String Caption() const;
    void SetCaption(const String& Value);
    TColor Color() const { return FColor; }
    void SetColor(TColor Value);
    const TFont& Font() const { return FFont; }
    void SetFont(const TFont& Value);

    void Show();

    // The farthest right and bottom edges of the controls: the client area the content needs
    // before scroll bars appear.
    int ContentWidth() const;
    int ContentHeight() const;

    // The form resource's stored text height and pixels per inch (the layout's own measures).
    int TextHeight = 13;
    int DesignPixelsPerInch = 96;

protected:
    // Builds the form from its resource (see vcl::FormResourceName): creates its components, sets the
    // published fields, binds the handlers and scales the layout to the screen and font. Raises
    // EResNotFound when the resource is missing and EReadError when it does not fit the class.
    void ReadForm(const vcl::Published& Description);

    bool ReadProperty(const String& Name, const vcl::FormValue& Value) override;
    void ApplyBounds() override;
    vcl::NativeWindow ContainerWidget() const override;
    void ControlsChanged() override;
    void Loaded() override;

private:
    friend class FormWindow;
    std::vector<TControl*> PlacedControls() const;
    // Makes the form's window for the class the resource describes, where the platform names a
    // window's class after the form's (Windows); a no-op where the window exists from the start.
    void CreateWindowOfClass(const String& ClassName);
    void Scale();
    // The height of the text "0" in the form's font, in pixels, as the platform measures it.
    int MeasuredTextHeight() const;
    void UpdateContentSize();
    void UpdateTabOrder();
    void FocusFirstControl();
    void FrameKnown();

    TColor FColor = clBtnFace;
    TFont FFont;
    vcl::NativeWindow
        FContent;  // where the controls sit: the scroll area's content on Qt, the window on Windows
    bool FFrameFitted = false;
    // Where the platform keeps them beside its window (Windows): the caption until the window is
    // made, the font object, the control that had the focus when the window was last active.
    String FCaption;
    void* FFontHandle = nullptr;
    vcl::NativeWindow FLastFocus = nullptr;
    bool FUpdatingScrollBars = false;
    bool FFontPending = false;  // set while the resource is read; the font object is made once
};
