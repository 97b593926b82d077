// The list box: lines in the order they were added, one selected at most.
#pragma once

#include "Controls.h"

class TListBox;
namespace vcl {
class ListBoxStrings;
}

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
    friend class ListBoxWidget;
    vcl::ListBoxStrings* Lines() const;
};
