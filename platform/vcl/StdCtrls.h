// The standard controls: label, push button, list box.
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
    friend class VclLabel;
    // Keeps the left edge and fits width and height to the caption in the current font.
    void AdjustSize();
};

class TButton : public TControl {
public:
    explicit TButton(TComponent* AOwner);
    String Caption() const;
    void SetCaption(const String& Value);
    // Runs OnClick as a click of the button does; an exception in the handler goes to the application's
    // error box.
    void Click();

    TNotifyEvent OnClick;

protected:
    bool ReadProperty(const String& Name, const vcl::FormValue& Value) override;
    bool ReadEvent(const String& Name, const TNotifyEvent& Handler) override;
};

class TListBox;
class TListBoxStrings;

// ListBox->ItemIndex reads and sets like a field: the selected line, -1 for none.
class TItemIndexProperty {
public:
    explicit TItemIndexProperty(TListBox* Owner) : FOwner(Owner) {}
    TItemIndexProperty(const TItemIndexProperty&) = delete;
    operator int() const;
    TItemIndexProperty& operator=(int Value);

private:
    TListBox* FOwner;
};

class TListBox : public TControl {
public:
    explicit TListBox(TComponent* AOwner);
    ~TListBox() override;

    // The lines, in the order they were added.
    TStrings* const Items;
    TItemIndexProperty ItemIndex{this};

    int GetItemIndex() const;
    void SetItemIndex(int Value);

    // The most lines the list takes before Items->Add refuses. Starts at the largest count a signed
    // 32-bit position can number, or at SCREENMODES_LIST_CAPACITY when that names a smaller count.
    int MaxCount() const;
    void SetMaxCount(int Value);

protected:
    bool ReadProperty(const String& Name, const vcl::FormValue& Value) override;

private:
    TListBoxStrings* Lines() const;
};
