// TForm on Qt: its window, a scroll area over the controls.
#include "vcl/Form.h"

#include <QApplication>
#include <QCloseEvent>
#include <QFile>
#include <QFontMetrics>
#include <QScrollArea>
#include <QVBoxLayout>
#include <algorithm>

#include "vcl/Application.h"
#include "vcl/Resources.h"
#include "vcl/Screen.h"
#include "vcl/qt/QtGlue.h"

// The form's window: a scroll area over the content widget that holds the controls, so that scroll
// bars appear when the window is smaller than the content.
class FormWindow : public QWidget {
public:
    explicit FormWindow(TForm* Owner) : QWidget(nullptr, Qt::Window), FOwner(Owner) {
        // A sizeable frame with system menu, minimise and maximise boxes, and no help button.
        setWindowFlags(Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                       Qt::WindowMinMaxButtonsHint | Qt::WindowCloseButtonHint);
        setAttribute(Qt::WA_DeleteOnClose, false);
        auto* Layout = new QVBoxLayout(this);
        Layout->setContentsMargins(0, 0, 0, 0);
        auto* Scroller = new QScrollArea(this);
        Scroller->setFrameShape(QFrame::NoFrame);
        Scroller->setFocusPolicy(Qt::NoFocus);
        Scroller->setWidgetResizable(false);
        Scroller->setAlignment(Qt::AlignLeft | Qt::AlignTop);
        Scroller->viewport()->setBackgroundRole(QPalette::Window);
        Scroller->viewport()->setAutoFillBackground(true);
        Content = new QWidget;
        Content->setAutoFillBackground(false);
        Scroller->setWidget(Content);
        Layout->addWidget(Scroller);
    }

    QWidget* Content;

protected:
    void closeEvent(QCloseEvent* E) override {
        E->accept();
        if (Application->MainForm() == FOwner) QCoreApplication::quit();
    }
    void showEvent(QShowEvent* E) override {
        QWidget::showEvent(E);
        if (!FShown) {
            FShown = true;
            FOwner->FocusFirstControl();
        }
    }
    bool event(QEvent* E) override {
        const bool Result = QWidget::event(E);
        if (E->type() == QEvent::Move || E->type() == QEvent::Resize || E->type() == QEvent::Show)
            FOwner->FrameKnown();
        return Result;
    }

private:
    TForm* FOwner;
    bool FShown = false;
};

TForm::TForm(TComponent* AOwner) : TControl(AOwner, new FormWindow(this), false) {
    FContent = static_cast<FormWindow*>(Widget())->Content;
    SetColor(FColor);
    SetFont(FFont);
}

TForm::~TForm() {
    // The controls go while the form is whole; being marked as going, they leave it without asking it
    // to lay out again.
    Destroying();
    DestroyComponents();
}

String TForm::Caption() const {
    return vcl::toString(Widget()->windowTitle());
}
void TForm::SetCaption(const String& Value) {
    Widget()->setWindowTitle(vcl::toQString(Value));
}

void TForm::SetColor(TColor Value) {
    FColor = Value;
    QPalette Palette = Widget()->palette();
    Palette.setColor(QPalette::Window, vcl::toQColor(Value, QApplication::palette()));
    Widget()->setPalette(Palette);
}

void TForm::SetFont(const TFont& Value) {
    FFont = Value;
    Widget()->setFont(vcl::toQFont(Value));
    QPalette Palette = Widget()->palette();
    const QColor Text = vcl::toQColor(Value.Color, QApplication::palette());
    Palette.setColor(QPalette::WindowText, Text);
    Palette.setColor(QPalette::Text, Text);
    Palette.setColor(QPalette::ButtonText, Text);
    Widget()->setPalette(Palette);
}

void TForm::Show() {
    Widget()->show();
    Widget()->raise();
    Widget()->activateWindow();
}

namespace {

// The frame that a form's outer size allows for: the original platform's sizeable frame, with
// 4-pixel borders and a 19-pixel caption.
constexpr int DesignBorder = 4;
constexpr int DesignCaption = 19;

QSize clientSizeIn(const TForm& Form, const QSize& Frame) {
    // The outer size is kept where the frame is no thicker than the one it allows for. A thicker
    // frame (a desktop's title bar, the decorations Qt draws itself on Wayland) goes around the client
    // area the layout was made for, which never gives way to it; that area grows with the font.
    const int DesignWidth = Form.Width() - 2 * DesignBorder;
    const int DesignHeight = Form.Height() - 2 * DesignBorder - DesignCaption;
    const int MinWidth = vcl::mulDiv(DesignWidth, Screen->PixelsPerInch, Form.DesignPixelsPerInch);
    const int MinHeight = vcl::mulDiv(DesignHeight, Screen->PixelsPerInch, Form.DesignPixelsPerInch);
    return {std::max({1, Form.Width() - Frame.width(), MinWidth}),
            std::max({1, Form.Height() - Frame.height(), MinHeight})};
}

}  // namespace

void TForm::ApplyBounds() {
    // Left, top, width and height are the outer frame's; Qt moves the frame but sizes the client.
    // Wayland lets no client place its window, so there the position goes unused.
    QWidget* Window = Widget();
    Window->move(Left(), Top());
    Window->resize(clientSizeIn(*this, Window->frameGeometry().size() - Window->geometry().size()));
}

void TForm::FrameKnown() {
    // The window manager's frame is known only once the window is on the screen: the client area is
    // fitted to it then, once; after that the size is the user's.
    QWidget* Window = Widget();
    if (FFrameFitted || !Window->isVisible()) return;
    const QSize Frame = Window->frameGeometry().size() - Window->geometry().size();
    if (Frame.isNull()) return;  // a frame may have a caption and no borders: 0 wide, 37 high
    // A frame that another client draws (mutter's on X11 since 48) may be measured before it has
    // taken its size, smaller than the window it holds: that is no frame yet. Its own size comes
    // with a later move or resize of the window.
    if (Frame.width() < 0 || Frame.height() < 0) return;
    FFrameFitted = true;
    Window->resize(clientSizeIn(*this, Frame));
}

QWidget* TForm::ContainerWidget() const {
    return FContent;
}

void TForm::UpdateContentSize() {
    FContent->resize(ContentWidth(), ContentHeight());
}

void TForm::UpdateTabOrder() {
    std::vector<TControl*> Chain;
    for (TControl* C : PlacedControls())
        if (C->CanFocus() && C->TabOrder() >= 0) Chain.push_back(C);
    std::stable_sort(Chain.begin(), Chain.end(),
                     [](TControl* A, TControl* B) { return A->TabOrder() < B->TabOrder(); });
    for (std::size_t I = 1; I < Chain.size(); ++I)
        QWidget::setTabOrder(Chain[I - 1]->Widget(), Chain[I]->Widget());
}

void TForm::FocusFirstControl() {
    TControl* First = nullptr;
    for (TControl* C : PlacedControls())
        if (C->CanFocus() && C->TabOrder() >= 0 && C->Visible() && C->Enabled() &&
            (!First || C->TabOrder() < First->TabOrder()))
            First = C;
    if (First) First->Widget()->setFocus(Qt::ActiveWindowFocusReason);
}

String vcl::ResourceBytes(const String& Name) {
    QFile Resource(QStringLiteral(":/") + vcl::toQString(Name));
    if (!Resource.open(QIODevice::ReadOnly)) throw EResNotFound("Resource " + Name + " not found");
    const QByteArray Bytes = Resource.readAll();
    return String(Bytes.constData(), static_cast<std::size_t>(Bytes.size()));
}

int TForm::MeasuredTextHeight() const {
    // The font's ascent plus descent, as a label's height is.
    return QFontMetrics(Widget()->font()).height();
}

void TForm::CreateWindowOfClass(const String& ClassName) {
    // Qt's window exists from the start; the class's name only names the widget, for tests and tools.
    Widget()->setObjectName(vcl::toQString(ClassName));
}
