#include "vcl/Forms.h"

#include <unistd.h>
#include <QApplication>
#include <QCloseEvent>
#include <QFile>
#include <QFontMetrics>
#include <QIcon>
#include <QImage>
#include <QMessageBox>
#include <QPixmap>
#include <QScreen>
#include <QScrollArea>
#include <QVBoxLayout>
#include <algorithm>
#include <cstdio>
#include <vector>

#include "vcl/FormReader.h"
#include "vcl/QtGlue.h"

// --- form window ---------------------------------------------------------------------------------

class FormWindow : public QWidget {
public:
    explicit FormWindow(TForm* Owner) : QWidget(nullptr, Qt::Window), FOwner(Owner) {
        // A sizeable frame with system menu, minimise and maximise boxes, and no help button.
        setWindowFlags(Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                       Qt::WindowMinMaxButtonsHint | Qt::WindowCloseButtonHint);
        auto* Layout = new QVBoxLayout(this);
        Layout->setContentsMargins(0, 0, 0, 0);
        Scroller = new QScrollArea(this);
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

    QScrollArea* Scroller;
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
    Widget()->setAttribute(Qt::WA_DeleteOnClose, false);
    SetColor(FColor);
    SetFont(FFont);
}

TForm::~TForm() = default;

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

void TForm::Close() {
    Widget()->close();
}

void TForm::ApplyBounds() {
    // Left, top, width and height are the outer frame's; Qt moves the frame but sizes the client.
    QWidget* Window = Widget();
    const QSize Frame = Window->frameGeometry().size() - Window->geometry().size();
    Window->move(Left(), Top());
    Window->resize(std::max(1, Width() - Frame.width()), std::max(1, Height() - Frame.height()));
}

void TForm::FrameKnown() {
    // The window manager's frame is known only once the window is on the screen; the outer size
    // is kept as laid out, so the client area gives way to the frame then.
    QWidget* Window = Widget();
    if (FOuterSizeFixed || !Window->isVisible()) return;
    const QSize Frame = Window->frameGeometry().size() - Window->geometry().size();
    if (Frame.isEmpty()) return;
    FOuterSizeFixed = true;
    Window->resize(std::max(1, Width() - Frame.width()), std::max(1, Height() - Frame.height()));
}

QWidget* TForm::ContainerWidget() const {
    return FContent;
}

// The controls placed on the form, in creation order.
std::vector<TControl*> TForm::PlacedControls() const {
    std::vector<TControl*> Result;
    for (int I = 0; I < ComponentCount(); ++I) {
        auto* Control = dynamic_cast<TControl*>(Components(I));
        if (Control && Control != this && Control->Parent()) Result.push_back(Control);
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
    String ResourceName = Description.ClassName();
    std::transform(ResourceName.begin(), ResourceName.end(), ResourceName.begin(),
                   [](unsigned char C) { return static_cast<char>(std::toupper(C)); });
    QFile Resource(QStringLiteral(":/") + vcl::toQString(ResourceName));
    if (!Resource.open(QIODevice::ReadOnly)) throw EResNotFound("Resource " + ResourceName + " not found");
    const QByteArray Text = Resource.readAll();
    const vcl::FormObject Root = vcl::parseFormStream(
        std::string_view(Text.constData(), static_cast<std::size_t>(Text.size())), ResourceName);
    vcl::FormReader::Read(*this, Description, Root, ResourceName);
    Scale();
    for (int I = 0; I < ComponentCount(); ++I)
        if (auto* C = dynamic_cast<TControl*>(Components(I))) C->Loaded();
    UpdateContentSize();
    UpdateTabOrder();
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
        if (!C || C == this) continue;
        const int L = vcl::mulDiv(C->Left(), Measured, TextHeight);
        const int T = vcl::mulDiv(C->Top(), Measured, TextHeight);
        const int R = vcl::mulDiv(C->Left() + C->Width(), Measured, TextHeight);
        const int B = vcl::mulDiv(C->Top() + C->Height(), Measured, TextHeight);
        C->SetBounds(L, T, R - L, B - T);
    }
}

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
            // Text is Unicode here; the character set only has to be one a form may name.
            if (Value.kind == vcl::FormValue::Kind::Integer) {
                F.Charset = vcl::IntegerValue(Value);
            } else if (vcl::IdentifierValue(Value) == "DEFAULT_CHARSET") {
                F.Charset = DEFAULT_CHARSET;
            } else if (Value.text == "ANSI_CHARSET" || Value.text == "RUSSIAN_CHARSET") {
                F.Charset = Value.text == "ANSI_CHARSET" ? 0 : 204;
            } else {
                throw vcl::BadValue{"'" + Value.text + "' is not a character set"};
            }
        } else if (Field == "Style") {
            if (Value.kind != vcl::FormValue::Kind::Set)
                throw vcl::BadValue{"a set of font styles is expected"};
            F.Style = 0;
            for (const String& Item : Value.items) {
                if (Item == "fsBold")
                    F.Style |= fsBold;
                else if (Item == "fsItalic")
                    F.Style |= fsItalic;
                else if (Item == "fsUnderline")
                    F.Style |= fsUnderline;
                else if (Item == "fsStrikeOut")
                    F.Style |= fsStrikeOut;
                else
                    throw vcl::BadValue{"'" + Item + "' is not a font style"};
            }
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
    } else if (Name == "AutoScroll") {
        const bool On = vcl::BooleanValue(Value);
        auto* Scroller = static_cast<FormWindow*>(Widget())->Scroller;
        const auto Policy = On ? Qt::ScrollBarAsNeeded : Qt::ScrollBarAlwaysOff;
        Scroller->setHorizontalScrollBarPolicy(Policy);
        Scroller->setVerticalScrollBarPolicy(Policy);
    } else if (Name == "TabOrder" || Name == "Visible" || Name == "Enabled") {
        return false;  // a form has none of these
    } else {
        return TControl::ReadProperty(Name, Value);
    }
    return true;
}

// --- application ---------------------------------------------------------------------------------

namespace {

TApplication TheApplication;
TScreen TheScreen;

// Qt ends the process with abort() (and a core dump) when no window system can be reached. While
// the application starts, Qt's messages are held back: the first warning is the reason if start-up
// fails, and becomes one line before the process ends in an orderly way; otherwise they are passed on.
QtMessageHandler PreviousHandler = nullptr;
struct HeldMessage {
    QtMsgType Type;
    const char* Category;
    QString Text;
};
std::vector<HeldMessage> HeldMessages;

void startupMessageHandler(QtMsgType Type, const QMessageLogContext& Context, const QString& Message) {
    if (Type != QtFatalMsg) {
        HeldMessages.push_back({Type, Context.category, Message});
        return;
    }
    String Reason = vcl::toString(Message.section(QLatin1Char('\n'), 0, 0));
    for (const HeldMessage& Held : HeldMessages)
        if (Held.Type == QtWarningMsg || Held.Type == QtCriticalMsg) {
            Reason = vcl::toString(Held.Text);
            break;
        }
    const char* Display = std::getenv("DISPLAY");
    std::fprintf(stderr, "%s: cannot start the window system (DISPLAY=%s): %s\n", Application->Title.c_str(),
                 Display ? Display : "", Reason.c_str());
    std::fflush(stderr);
    _exit(1);
}

void releaseHeldMessages() {
    qInstallMessageHandler(PreviousHandler);
    for (const HeldMessage& Held : HeldMessages) {
        const QMessageLogContext Context(nullptr, 0, nullptr, Held.Category);
        if (PreviousHandler) PreviousHandler(Held.Type, Context, Held.Text);
    }
    HeldMessages.clear();
}

// The icon resource MAINICON holds an XPM picture. Handing it to QImage as the array of its quoted
// strings decodes it with QImage's own XPM reader: going through QImageReader (QIcon from a file
// name, QImage::loadFromData) first loads every image-format plugin, which costs about a tenth of
// the program's start-up. An empty icon where there is no such resource or it does not decode.
QIcon applicationIcon() {
    QFile Resource(QStringLiteral(":/MAINICON"));
    if (!Resource.open(QIODevice::ReadOnly)) return {};
    const QByteArray Text = Resource.readAll();
    std::vector<QByteArray> Rows;
    for (qsizetype Open = Text.indexOf('"'); Open >= 0; Open = Text.indexOf('"', Open + 1)) {
        const qsizetype Close = Text.indexOf('"', Open + 1);
        if (Close < 0) return {};
        Rows.push_back(Text.mid(Open + 1, Close - Open - 1));
        Open = Close;
    }
    if (Rows.empty()) return {};
    std::vector<const char*> Lines;
    for (const QByteArray& Row : Rows) Lines.push_back(Row.constData());
    // QImage reads as many rows as the XPM's header says: a header that promises more than the
    // resource holds must not make it read past the array.
    const QList<QByteArray> Header = Rows.front().simplified().split(' ');
    if (Header.size() < 4) return {};
    bool HeightOk = false, ColoursOk = false;
    const long long Needed = 1LL + Header[1].toLongLong(&HeightOk) + Header[2].toLongLong(&ColoursOk);
    if (!HeightOk || !ColoursOk || Needed > static_cast<long long>(Lines.size())) return {};
    const QImage Picture(Lines.data());
    if (Picture.isNull()) return {};
    return QIcon(QPixmap::fromImage(Picture));
}

String programPath() {
    char Buffer[4096];
    const ssize_t Length = readlink("/proc/self/exe", Buffer, sizeof Buffer - 1);
    if (Length <= 0) return "screenmodes";
    return String(Buffer, static_cast<std::size_t>(Length));
}

}  // namespace

TApplication* Application = &TheApplication;
TScreen* Screen = &TheScreen;

TApplication::TApplication() : TComponent(nullptr) {}

TApplication::~TApplication() {
    // Reached only when the process ends without Run having returned (exit() from within Qt): the
    // forms and Qt are then left to the operating system rather than torn down mid-event.
    ReleaseComponents();
}

void TApplication::Initialize() {
    static String ProgramPath = programPath();
    Title = TitleOfPath(ProgramPath);
    if (!QCoreApplication::instance()) {
        // Only the program's path goes to Qt: the program takes nothing from its command line.
        static int Argc = 1;
        static char* Argv[] = {ProgramPath.data(), nullptr};
        PreviousHandler = qInstallMessageHandler(startupMessageHandler);
        new QApplication(Argc, Argv);
        releaseHeldMessages();
        FOwnsQApplication = true;
    }
    QCoreApplication::setApplicationName(vcl::toQString(Title));
    QApplication::setQuitOnLastWindowClosed(false);
    QApplication::setWindowIcon(applicationIcon());
    if (QScreen* Primary = QGuiApplication::primaryScreen())
        Screen->PixelsPerInch = static_cast<int>(std::lround(Primary->logicalDotsPerInchY()));
}

void TApplication::FormCreated(TForm* Form) {
    if (!FMainForm) FMainForm = Form;
    Form->Widget()->winId();  // the window exists from now on, hidden until shown
}

void TApplication::CreateFormFailed(const std::exception& E) {
    FCreateFailed = true;
    std::fprintf(stderr, "%s: %s\n", Title.c_str(), E.what());
    ShowException(E);
}

void TApplication::Run() {
    if (FCreateFailed) {
        // The program cannot go on without its window; a silent success would hide the fault.
        DestroyComponents();
        std::exit(1);
    }
    if (FMainForm) {
        FMainForm->Show();
        QCoreApplication::exec();
    }
    FMainForm = nullptr;
    DestroyComponents();
    if (FOwnsQApplication) {
        delete QCoreApplication::instance();
        FOwnsQApplication = false;
    }
}

void TApplication::ShowException(const std::exception& E) {
    QMessageBox Box(QMessageBox::Critical, vcl::toQString(Title), vcl::toQString(ErrorBoxText(E.what())),
                    QMessageBox::Ok, QApplication::activeWindow());
    Box.exec();
}

void TApplication::HandleException(std::exception_ptr E) {
    try {
        std::rethrow_exception(E);
    } catch (const std::exception& Error) {
        ShowException(Error);
    } catch (...) {
        ShowException(Exception("Unknown error"));
    }
}

String TApplication::TitleOfPath(const String& Path) {
    String Name = Path.substr(Path.find_last_of('/') == String::npos ? 0 : Path.find_last_of('/') + 1);
    Name = Name.substr(0, Name.find('.'));
    QString Text = vcl::toQString(Name);
    if (Text.size() > 1) Text = Text.left(1) + Text.mid(1).toLower();
    return vcl::toString(Text);
}

String TApplication::ErrorBoxText(const String& Message) {
    if (Message.empty()) return Message;
    // The last byte of a UTF-8 sequence is above '.' exactly when its character is.
    return static_cast<unsigned char>(Message.back()) > '.' ? Message + "." : Message;
}
