#include "vcl/Form.h"

#include <QApplication>
#include <QCloseEvent>
#include <QFile>
#include <QFontMetrics>
#include <QScrollArea>
#include <QVBoxLayout>
#include <algorithm>

#include "vcl/Application.h"
#include "vcl/FormReader.h"
#include "vcl/QtGlue.h"
#include "vcl/Resources.h"
#include "vcl/Screen.h"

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

String vcl::FormResourceName(const String& ClassName) {
    String Name = ClassName;
    std::transform(Name.begin(), Name.end(), Name.begin(),
                   [](unsigned char C) { return static_cast<char>(std::toupper(C)); });
    return Name;
}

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

void TForm::ControlsChanged() {
    // While its resource is read the form sizes its content and chains its tab order once, when
    // loading ends; doing it for every property read would be thrown away.
    if (ComponentState() & (csLoading | csDestroying)) return;
    UpdateContentSize();
    UpdateTabOrder();
}

void TForm::Loaded() {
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

void TForm::ReadForm(const vcl::Published& Description) {
    const String ResourceName = vcl::FormResourceName(Description.ClassName());
    QFile Resource(QStringLiteral(":/") + vcl::toQString(ResourceName));
    if (!Resource.open(QIODevice::ReadOnly)) throw EResNotFound("Resource " + ResourceName + " not found");
    const QByteArray Text = Resource.readAll();
    const vcl::FormObject Root = vcl::parseFormStream(
        std::string_view(Text.constData(), static_cast<std::size_t>(Text.size())), ResourceName);
    BeginLoading();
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
    // The text height of "0": the font's ascent plus descent, as a label's height is.
    const int Measured = QFontMetrics(Widget()->font()).height();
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

// Text is Unicode here: a form's character set is only checked to be one a form may name.
void checkCharset(const vcl::FormValue& Value) {
    if (Value.kind == vcl::FormValue::Kind::Integer) {
        vcl::IntegerValue(Value);
        return;
    }
    const String Ident = vcl::IdentifierValue(Value);
    if (Ident != "DEFAULT_CHARSET" && Ident != "ANSI_CHARSET" && Ident != "RUSSIAN_CHARSET")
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
            checkCharset(Value);
            return true;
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
