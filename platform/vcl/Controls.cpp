#include "vcl/Controls.h"

#include <QWidget>

#include "vcl/FormReader.h"
#include "vcl/Forms.h"

namespace {
// Marks the widgets of controls that take input, so that drawing-only controls stay beneath them.
const char WindowedProperty[] = "vclWindowed";
}  // namespace

TControl::TControl(TComponent* AOwner, QWidget* AWidget, bool TabStop)
    : TComponent(AOwner), FWidget(AWidget), FTabStop(TabStop) {
    FWidget->setFocusPolicy(TabStop ? Qt::StrongFocus : Qt::NoFocus);
    FWidget->setProperty(WindowedProperty, TabStop);
    FWidget->hide();
}

TControl::~TControl() {
    // Owned controls may live inside this widget; they go first, while their widgets still exist.
    DestroyComponents();
    TForm* Form = OwnerForm();
    delete FWidget;
    if (Form && Form != this) {
        Form->UpdateContentSize();
        Form->UpdateTabOrder();
    }
}

void TControl::SetBounds(int ALeft, int ATop, int AWidth, int AHeight) {
    FLeft = ALeft;
    FTop = ATop;
    FWidth = std::max(0, AWidth);
    FHeight = std::max(0, AHeight);
    ApplyBounds();
}

void TControl::ApplyBounds() {
    FWidget->setGeometry(FLeft, FTop, FWidth, FHeight);
    if (TForm* Form = FormToUpdate()) Form->UpdateContentSize();
}

void TControl::SetTabOrder(int Value) {
    FTabOrder = Value;
    if (TForm* Form = FormToUpdate()) Form->UpdateTabOrder();
}

void TControl::SetVisible(bool Value) {
    FVisible = Value;
    if (FParent) FWidget->setVisible(Value);
}

bool TControl::Enabled() const {
    return FWidget->isEnabled();
}
void TControl::SetEnabled(bool Value) {
    FWidget->setEnabled(Value);
}

void TControl::SetParent(TControl* AParent) {
    FParent = AParent;
    if (!AParent) {
        FWidget->hide();
        FWidget->setParent(nullptr);
        return;
    }
    QWidget* Container = AParent->ContainerWidget();
    FWidget->setParent(Container);
    if (!FTabStop) {
        // Drawing-only controls paint on their parent, under every control that takes input.
        for (QObject* Sibling : Container->children()) {
            auto* W = qobject_cast<QWidget*>(Sibling);
            if (W && W != FWidget && W->property(WindowedProperty).toBool()) {
                FWidget->stackUnder(W);
                break;
            }
        }
    }
    FWidget->setVisible(FVisible);
    ApplyBounds();
    if (TForm* Form = FormToUpdate()) Form->UpdateTabOrder();
}

TForm* TControl::FormToUpdate() const {
    // While its resource is read the form sizes its content and chains its tab order once at the
    // end; doing it for every property read would be thrown away.
    TForm* Form = OwnerForm();
    return Form && Form != this && !Form->Loading() ? Form : nullptr;
}

TForm* TControl::OwnerForm() const {
    for (const TComponent* C = this; C; C = C->Owner())
        if (auto* Form = dynamic_cast<const TForm*>(C)) return const_cast<TForm*>(Form);
    return nullptr;
}

bool TControl::ReadProperty(const String& Name, const vcl::FormValue& Value) {
    if (Name == "Left") {
        SetBounds(vcl::IntegerValue(Value), FTop, FWidth, FHeight);
    } else if (Name == "Top") {
        SetBounds(FLeft, vcl::IntegerValue(Value), FWidth, FHeight);
    } else if (Name == "Width") {
        SetBounds(FLeft, FTop, vcl::IntegerValue(Value), FHeight);
    } else if (Name == "Height") {
        SetBounds(FLeft, FTop, FWidth, vcl::IntegerValue(Value));
    } else if (Name == "Visible") {
        SetVisible(vcl::BooleanValue(Value));
    } else if (Name == "Enabled") {
        SetEnabled(vcl::BooleanValue(Value));
    } else if (Name == "TabOrder" && FTabStop) {
        SetTabOrder(vcl::IntegerValue(Value));
    } else {
        return false;
    }
    return true;
}

bool TControl::ReadEvent(const String&, const TNotifyEvent&) {
    return false;
}
