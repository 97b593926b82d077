// TControl on Qt: the control's widget.
#include "vcl/Controls.h"

#include <QWidget>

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
    Destroying();
    DestroyComponents();
    delete FWidget;
    TellParent();
}

void TControl::ApplyBounds() {
    FWidget->setGeometry(FLeft, FTop, FWidth, FHeight);
    TellParent();
}

void TControl::SetVisible(bool Value) {
    FVisible = Value;
    if (FParent) FWidget->setVisible(Value);
}

void TControl::Invalidate() {
    FWidget->update();
}

bool TControl::Enabled() const {
    return FWidget->isEnabled();
}
void TControl::SetEnabled(bool Value) {
    FWidget->setEnabled(Value);
}

void TControl::SetParent(TControl* AParent) {
    if (!AParent) {
        FWidget->hide();
        FWidget->setParent(nullptr);
        TellParent();
        FParent = nullptr;
        return;
    }
    FParent = AParent;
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
}
