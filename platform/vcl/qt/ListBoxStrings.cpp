/*
 * Keeps a list box's lines in a flat vector that a Qt model serves as rows. Add checks the limit,
 * makes room and copies the text before LineModel::Append touches the model, so a refused line
 * leaves vector and view unchanged. The limit is read from the environment once per
 * ListBoxStrings, at construction.
 */
#include "vcl/qt/ListBoxStrings.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <new>

#include "vcl/SysUtils.h"
#include "vcl/qt/QtGlue.h"

namespace vcl {

namespace {

int capacityFromEnvironment() {
    const char* Text = std::getenv("SCREENMODES_LIST_CAPACITY");
    if (!Text || !*Text) return INT_MAX;
    char* End = nullptr;
    // strtol leaves errno alone on success, so an old error would reject a good value.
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

int LineModel::rowCount(const QModelIndex& Parent) const {
    return Parent.isValid() ? 0 : static_cast<int>(Lines.size());
}

QVariant LineModel::data(const QModelIndex& Index, int Role) const {
    if (Role != Qt::DisplayRole || !Index.isValid() || Index.row() >= rowCount({})) return {};
    return toQString(Lines[static_cast<std::size_t>(Index.row())]);
}

void LineModel::Append(String&& Line) {
    const int Row = static_cast<int>(Lines.size());
    beginInsertRows({}, Row, Row);
    Lines.push_back(std::move(Line));
    endInsertRows();
}

ListBoxStrings::ListBoxStrings(LineModel* Model) : MaxCount(capacityFromEnvironment()), FModel(Model) {}

int ListBoxStrings::Add(const String& S) {
    auto& Lines = FModel->Lines;
    if (Count() >= MaxCount) throw EOutOfResources("Unable to insert a line");
    String Line;
    try {
        // Growing here keeps push_back from reallocating between Qt's begin and end calls; 16
        // lines in a full vector reserve 16 + 8 + 16 = 40.
        if (Lines.size() == Lines.capacity()) Lines.reserve(Lines.size() + Lines.size() / 2 + 16);
        Line = S;
    } catch (const std::bad_alloc&) {
        throw EOutOfResources("Unable to insert a line");
    }
    FModel->Append(std::move(Line));
    return Count() - 1;
}

}  // namespace vcl
