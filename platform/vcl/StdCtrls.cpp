#include "vcl/StdCtrls.h"

#include <QAbstractListModel>
#include <QElapsedTimer>
#include <QKeyEvent>
#include <QLabel>
#include <QListView>
#include <QPushButton>
#include <QStyledItemDelegate>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <new>
#include <vector>

#include "vcl/FormReader.h"
#include "vcl/QtGlue.h"

// --- label ---------------------------------------------------------------------------------------

class VclLabel : public QLabel {
public:
    explicit VclLabel(TLabel* Owner) : FOwner(Owner) {
        setTextFormat(Qt::PlainText);
        setAlignment(Qt::AlignLeft | Qt::AlignTop);
    }

protected:
    void changeEvent(QEvent* E) override {
        QLabel::changeEvent(E);
        if (E->type() == QEvent::FontChange) FOwner->AdjustSize();
    }

private:
    TLabel* FOwner;
};

TLabel::TLabel(TComponent* AOwner) : TControl(AOwner, new VclLabel(this), false) {
    Widget()->setAttribute(Qt::WA_TransparentForMouseEvents);
}

String TLabel::Caption() const {
    return vcl::toString(static_cast<QLabel*>(Widget())->text());
}

void TLabel::SetCaption(const String& Value) {
    static_cast<QLabel*>(Widget())->setText(vcl::toQString(Value));
    AdjustSize();
}

void TLabel::AdjustSize() {
    // While the form is read, the stored size stands; the label fits itself once the font is final.
    if (Loading()) return;
    const QFontMetrics Metrics(Widget()->font());
    const QString Text = static_cast<QLabel*>(Widget())->text();
    SetBounds(Left(), Top(), Metrics.horizontalAdvance(Text), Metrics.height());
}

bool TLabel::ReadProperty(const String& Name, const vcl::FormValue& Value) {
    if (Name == "Caption") {
        SetCaption(vcl::StringValue(Value));
        return true;
    }
    return TControl::ReadProperty(Name, Value);
}

// --- button --------------------------------------------------------------------------------------

class VclButton : public QPushButton {
public:
    VclButton() {
        // Never the window's default button: Enter elsewhere in the window does nothing.
        setAutoDefault(false);
        setDefault(false);
    }

protected:
    void keyPressEvent(QKeyEvent* E) override {
        const bool Enter = E->key() == Qt::Key_Return || E->key() == Qt::Key_Enter;
        if (Enter && (E->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier) {
            E->accept();
            click();
            return;
        }
        QPushButton::keyPressEvent(E);
    }
};

TButton::TButton(TComponent* AOwner) : TControl(AOwner, new VclButton, true) {
    QObject::connect(static_cast<QPushButton*>(Widget()), &QPushButton::clicked, [this] { Click(); });
}

String TButton::Caption() const {
    return vcl::toString(static_cast<QPushButton*>(Widget())->text());
}

void TButton::SetCaption(const String& Value) {
    // Plain text: an ampersand in a caption is shown, not turned into an accelerator.
    QString Text = vcl::toQString(Value);
    Text.replace(QLatin1Char('&'), QLatin1String("&&"));
    static_cast<QPushButton*>(Widget())->setText(Text);
}

void TButton::Click() {
    try {
        OnClick(this);
    } catch (...) {
        // Exceptions must not cross Qt's event loop.
        Application->HandleException(std::current_exception());
    }
}

bool TButton::ReadProperty(const String& Name, const vcl::FormValue& Value) {
    if (Name == "Caption") {
        SetCaption(vcl::StringValue(Value));
        return true;
    }
    return TControl::ReadProperty(Name, Value);
}

bool TButton::ReadEvent(const String& Name, const TNotifyEvent& Handler) {
    if (Name != "OnClick") return false;
    OnClick = Handler;
    return true;
}

// --- list box ------------------------------------------------------------------------------------

namespace vcl {

// The lines themselves: one UTF-8 string per row, turned into Qt text only for the rows on screen.
class LineModel : public QAbstractListModel {
public:
    int rowCount(const QModelIndex& Parent) const override {
        return Parent.isValid() ? 0 : static_cast<int>(Lines.size());
    }
    QVariant data(const QModelIndex& Index, int Role) const override {
        if (Role != Qt::DisplayRole || !Index.isValid() || Index.row() >= rowCount({})) return {};
        return vcl::toQString(Lines[static_cast<std::size_t>(Index.row())]);
    }

    void Append(String&& Line) {
        const int Row = static_cast<int>(Lines.size());
        beginInsertRows({}, Row, Row);
        Lines.push_back(std::move(Line));  // room was reserved: cannot throw
        endInsertRows();
    }

    std::vector<String> Lines;
};

}  // namespace vcl

namespace {

// Every row is one line of the font high, with none of the style's padding.
class LineDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    QSize sizeHint(const QStyleOptionViewItem& Option, const QModelIndex& Index) const override {
        return {QStyledItemDelegate::sizeHint(Option, Index).width(), Option.fontMetrics.height()};
    }
};

int capacityFromEnvironment() {
    const char* Text = std::getenv("SCREENMODES_LIST_CAPACITY");
    if (!Text || !*Text) return INT_MAX;
    char* End = nullptr;
    errno = 0;
    const long Value = std::strtol(Text, &End, 10);
    if (errno != 0 || *End != '\0' || Value < 0 || Value > INT_MAX) {
        std::fprintf(stderr, "SCREENMODES_LIST_CAPACITY=%s is not a line count from 0 to %d; ignored\n", Text,
                     INT_MAX);
        return INT_MAX;
    }
    return static_cast<int>(Value);
}

}  // namespace

class TListBoxStrings : public TStrings {
public:
    explicit TListBoxStrings(vcl::LineModel* Model) : FModel(Model), MaxCount(capacityFromEnvironment()) {}

    int Add(const String& S) override {
        auto& Lines = FModel->Lines;
        if (Count() >= MaxCount) throw EOutOfResources("Unable to insert a line");
        String Line;
        try {
            if (Lines.size() == Lines.capacity()) Lines.reserve(Lines.size() + Lines.size() / 2 + 16);
            Line = S;
        } catch (const std::bad_alloc&) {
            throw EOutOfResources("Unable to insert a line");
        }
        FModel->Append(std::move(Line));
        return Count() - 1;
    }
    int Count() const override { return static_cast<int>(FModel->Lines.size()); }
    String Strings(int Index) const override { return FModel->Lines.at(static_cast<std::size_t>(Index)); }

    vcl::LineModel* FModel;
    int MaxCount;
};

namespace {

// Qt's own type-ahead (keyboardSearch) starts after the current row, ignores Backspace and has a
// 400 ms interval; the list box's is this one: the first line that begins with the typed prefix.
class VclListView : public QListView {
public:
    static constexpr unsigned long JoinInterval = 500;  // ms between keys that still extend the prefix

    VclListView() {
        setSelectionMode(QAbstractItemView::SingleSelection);
        setSelectionBehavior(QAbstractItemView::SelectRows);
        setEditTriggers(QAbstractItemView::NoEditTriggers);
        setUniformItemSizes(true);
        setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
        setTextElideMode(Qt::ElideNone);
        setWordWrap(false);
        setFrameStyle(QFrame::StyledPanel | QFrame::Sunken);
        setBackgroundRole(QPalette::Base);
        setItemDelegate(new LineDelegate(this));
        setTabKeyNavigation(false);
    }

protected:
    void keyPressEvent(QKeyEvent* E) override {
        const Qt::KeyboardModifiers Mods = E->modifiers() & ~(Qt::ShiftModifier | Qt::KeypadModifier);
        if (E->key() == Qt::Key_Return || E->key() == Qt::Key_Enter) {
            E->accept();  // no default button to pass it to
            return;
        }
        if (Mods == Qt::NoModifier && E->key() == Qt::Key_Backspace) {
            if (!Joins(E)) FPrefix.clear();
            FPrefix.chop(1);
            SelectByPrefix();
            E->accept();
            return;
        }
        const QString Text = E->text();
        if (Mods == Qt::NoModifier && !Text.isEmpty() && Text.at(0).isPrint()) {
            if (!Joins(E)) FPrefix.clear();
            FPrefix += Text;
            SelectByPrefix();
            E->accept();
            return;
        }
        QListView::keyPressEvent(E);
    }

private:
    // Whether this key comes soon enough after the last one to extend the prefix. The window
    // system's time stamps are used where it gives them, so that a slow application does not split
    // what the person typed quickly; events without one are timed here.
    bool Joins(const QKeyEvent* E) {
        const unsigned long Now = E->timestamp() ? E->timestamp() : static_cast<unsigned long>(Clock());
        const bool Result = FHasLastKey && Now - FLastKey < JoinInterval;
        FLastKey = Now;
        FHasLastKey = true;
        return Result;
    }
    qint64 Clock() {
        if (!FTimer.isValid()) FTimer.start();
        return FTimer.elapsed() + 1;
    }

    void SelectByPrefix() {
        const int Rows = model()->rowCount();
        if (Rows == 0) return;
        const QString Prefix = FPrefix.toCaseFolded();
        for (int Row = 0; Row < Rows; ++Row) {
            const QModelIndex Index = model()->index(Row, 0);
            if (Prefix.isEmpty() || Index.data().toString().toCaseFolded().startsWith(Prefix)) {
                setCurrentIndex(Index);  // selects it too, in single selection
                return;
            }
        }
    }

    QString FPrefix;
    unsigned long FLastKey = 0;
    bool FHasLastKey = false;
    QElapsedTimer FTimer;
};

}  // namespace

TListBox::TListBox(TComponent* AOwner)
    : TControl(AOwner, new VclListView, true), Items(new TListBoxStrings(new vcl::LineModel)) {
    auto* View = static_cast<QListView*>(Widget());
    vcl::LineModel* Model = Lines()->FModel;
    Model->setParent(View);
    View->setModel(Model);
}

TListBox::~TListBox() {
    delete Items;
}

TListBoxStrings* TListBox::Lines() const {
    return static_cast<TListBoxStrings*>(Items);
}

int TListBox::GetItemIndex() const {
    auto* View = static_cast<QListView*>(Widget());
    const QModelIndexList Selected = View->selectionModel()->selectedIndexes();
    return Selected.isEmpty() ? -1 : Selected.first().row();
}

void TListBox::SetItemIndex(int Value) {
    auto* View = static_cast<QListView*>(Widget());
    if (Value < 0 || Value >= Items->Count()) {
        View->selectionModel()->clear();
        return;
    }
    View->setCurrentIndex(View->model()->index(Value, 0));
}

int TListBox::MaxCount() const {
    return Lines()->MaxCount;
}
void TListBox::SetMaxCount(int Value) {
    Lines()->MaxCount = std::max(0, Value);
}

bool TListBox::ReadProperty(const String& Name, const vcl::FormValue& Value) {
    // The stored row height is not used: rows are one line of the font high.
    if (Name == "ItemHeight") {
        vcl::IntegerValue(Value);
        return true;
    }
    return TControl::ReadProperty(Name, Value);
}

TItemIndexProperty::operator int() const {
    return FOwner->GetItemIndex();
}

TItemIndexProperty& TItemIndexProperty::operator=(int Value) {
    FOwner->SetItemIndex(Value);
    return *this;
}
