/*
 * Keeps a control's bounds, tab order and visibility beside the Qt widget it owns. Changes to
 * bounds and tab order go up through TellParent and ControlsChanged, from parent to parent, until
 * an override such as the form's acts on them. Properties read from a form resource use the same
 * setters as code does.
 */
#include "vcl/Controls.h"

#include <QWidget>

#include "vcl/FormReader.h"

namespace {
// Marks the widgets of controls that take input, so that drawing-only controls stay beneath them.
const char WindowedProperty[] = "vclWindowed";
}  // namespace

TControl::TControl(TComponent* AOwner, QWidget* AWidget, bool TabStop)
    : TComponent(AOwner), FWidget(AWidget), FTabStop(TabStop) {
    FWidget->setFocusPolicy(TabStop ? Qt::StrongFocus : Qt::NoFocus);
    FWidget->setProperty(WindowedProperty, TabStop);
    // Hidden until SetParent gives it a place: a widget shown without a parent would be a window
    // of its own.
    FWidget->hide();
}

TControl::~TControl() {
    // Owned controls may live inside this widget; they go first, while their widgets still exist.
    Destroying();
    DestroyComponents();
    delete FWidget;
    TellParent();
}

void TControl::TellParent() {
    // A parent already marked as going is not told, so tearing it down sets off no new layout.
    if (FParent && !(FParent->ComponentState() & csDestroying)) FParent->ControlsChanged();
}

void TControl::ControlsChanged() {
    TellParent();
}

void TControl::SetBounds(int ALeft, int ATop, int AWidth, int AHeight) {
    FLeft = ALeft;
    FTop = ATop;
    // A negative size is stored as 0, so a width of -5 becomes 0; a negative position is kept.
    FWidth = std::max(0, AWidth);
    FHeight = std::max(0, AHeight);
    ApplyBounds();
}

void TControl::ApplyBounds() {
    FWidget->setGeometry(FLeft, FTop, FWidth, FHeight);
    TellParent();
}

void TControl::SetTabOrder(int Value) {
    FTabOrder = Value;
    TellParent();
}

void TControl::SetVisible(bool Value) {
    FVisible = Value;
    // Without a parent the value is just stored; SetParent applies it later.
    if (FParent) FWidget->setVisible(Value);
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
                // Children are listed from the bottom up, so going under the first marked one puts
                // this widget under them all. The loop must stop here, because stackUnder reorders
                // the list being walked.
                FWidget->stackUnder(W);
                break;
            }
        }
    }
    // Qt hides a widget when its parent changes, so the stored visibility has to be applied again.
    FWidget->setVisible(FVisible);
    ApplyBounds();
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
