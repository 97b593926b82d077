// TListBox on Qt: a QListView over the lines.
#include "vcl/ListBox.h"

#include <QElapsedTimer>
#include <QKeyEvent>
#include <QListView>
#include <QStyledItemDelegate>

#include "vcl/qt/ListBoxStrings.h"

namespace {

// Every row is one line of the font high, with none of the style's padding.
class LineDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    QSize sizeHint(const QStyleOptionViewItem& Option, const QModelIndex& Index) const override {
        return {QStyledItemDelegate::sizeHint(Option, Index).width(), Option.fontMetrics.height()};
    }
};

// Qt's own type-ahead (keyboardSearch) starts after the current row, ignores Backspace and has a
// 400 ms interval; the list box's is this one: the first line that begins with the typed prefix.
class ListBoxWidget : public QListView {
public:
    static constexpr unsigned long JoinInterval = 500;  // ms between keys that still extend the prefix

    ListBoxWidget() {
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
    : TControl(AOwner, new ListBoxWidget, true), Items(new vcl::ListBoxStrings(new vcl::LineModel)) {
    auto* View = static_cast<QListView*>(Widget());
    vcl::LineModel* Model = Lines()->Model();
    Model->setParent(View);
    View->setModel(Model);
}

TListBox::~TListBox() {
    delete Items;
}

vcl::ListBoxStrings* TListBox::Lines() const {
    return static_cast<vcl::ListBoxStrings*>(Items);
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
