// The list box's lines: one UTF-8 string per row, held by a Qt model that turns into Qt text only the
// rows on screen. Internal to the library.
#pragma once

#include <QAbstractListModel>
#include <vector>

#include "vcl/Classes.h"

namespace vcl {

class LineModel : public QAbstractListModel {
public:
    int rowCount(const QModelIndex& Parent) const override;
    QVariant data(const QModelIndex& Index, int Role) const override;

    // Appends a line; the caller has made room in Lines, so this cannot throw.
    void Append(String&& Line);

    std::vector<String> Lines;
};

// The list box's Items: appends refuse past MaxCount, or when memory runs out, and keep what is there.
class ListBoxStrings : public TStrings {
public:
    explicit ListBoxStrings(LineModel* Model);

    int Add(const String& S) override;
    int Count() const override { return static_cast<int>(FModel->Lines.size()); }
    String Strings(int Index) const override { return FModel->Lines.at(static_cast<std::size_t>(Index)); }

    LineModel* Model() const { return FModel; }
    int MaxCount;

private:
    LineModel* FModel;
};

}  // namespace vcl
