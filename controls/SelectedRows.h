#pragma once

#include <QHash>
#include <QString>
#include <QStringList>

#include <vector>

namespace korvid {

// The selected rows of a grid, in the order in which they were selected, each at most once.
// Membership, adding and removing are constant time whatever the selection's size; the order
// is kept in a list whose removed places are skipped and squeezed out now and then, so that
// inverting a selection of tens of thousands of rows stays linear.
class TSelectedRows {
public:
    int Count() const { return count_; }
    bool Contains(int row) const { return slotOf(row) >= 0; }

    // The i-th selected row in selection order, 0 <= i < Count().
    int Row(int i) const;
    // The same row as decimal text, as callers that keep rows as strings expect.
    QString Strings(int i) const { return QString::number(Row(i)); }
    // Position of the row's decimal text in selection order, or -1.
    int IndexOf(const QString& text) const;

    QList<int> toRows() const;
    QStringList toStringList() const;

    bool Add(int row);    // false when already present
    bool Remove(int row); // false when absent
    void Toggle(int row);
    void Clear();

private:
    static constexpr int kDenseLimit = 1 << 22; // rows kept in the flat table; others in a hash

    int slotOf(int row) const;
    void setSlot(int row, int slot) const;
    void compact() const;

    mutable std::vector<int> order_; // rows; kHole where a row was removed
    mutable std::vector<int> dense_; // row -> index in order_, -1 when absent
    mutable QHash<int, int> sparse_; // the same for rows outside the flat table
    mutable int holes_ = 0;
    int count_ = 0;
};

} // namespace korvid
