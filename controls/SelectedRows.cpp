/*
 * Keeps a selection as an append-only order_ list plus a row-to-slot index, dense for small rows
 * and hashed for the rest. Removing only marks the slot with kHole, so every reader that needs
 * positions compacts first, renumbering the slots. The index and order_ are mutable so const
 * readers can compact.
 */
#include "SelectedRows.h"

#include <algorithm>
#include <climits>

namespace korvid {

namespace {
// Marks a removed place in order_; rows themselves may be negative, but never this value.
constexpr int kHole = INT_MIN;
}

int TSelectedRows::slotOf(int row) const {
    if (row >= 0 && row < kDenseLimit)
        return row < static_cast<int>(dense_.size()) ? dense_[row] : -1;
    return sparse_.value(row, -1);
}

void TSelectedRows::setSlot(int row, int slot) const {
    if (row >= 0 && row < kDenseLimit) {
        if (row >= static_cast<int>(dense_.size()))
            dense_.resize(std::max<size_t>(row + 1, dense_.size() * 2), -1);
        dense_[row] = slot;
    } else if (slot < 0) {
        sparse_.remove(row);
    } else {
        sparse_.insert(row, slot);
    }
}

bool TSelectedRows::Add(int row) {
    if (Contains(row))
        return false;
    setSlot(row, static_cast<int>(order_.size()));
    order_.push_back(row);
    ++count_;
    return true;
}

bool TSelectedRows::Remove(int row) {
    const int slot = slotOf(row);
    if (slot < 0)
        return false;
    order_[slot] = kHole;
    setSlot(row, -1);
    --count_;
    ++holes_;
    // Compacts once holes outnumber live rows: removing from 100 rows compacts at the 65th
    // removal, with 35 left.
    if (holes_ > 64 && holes_ > count_)
        compact();
    return true;
}

void TSelectedRows::Toggle(int row) {
    if (!Remove(row))
        Add(row);
}

void TSelectedRows::Clear() {
    // Resets only the table entries this selection used, so clearing costs the selection's size,
    // not the table's.
    for (int row : order_)
        if (row != kHole && row >= 0 && row < static_cast<int>(dense_.size()))
            dense_[row] = -1;
    sparse_.clear();
    order_.clear();
    holes_ = 0;
    count_ = 0;
}

void TSelectedRows::compact() const {
    size_t out = 0;
    for (int row : order_) {
        if (row == kHole)
            continue;
        setSlot(row, static_cast<int>(out));
        order_[out++] = row;
    }
    order_.resize(out);
    holes_ = 0;
}

int TSelectedRows::Row(int i) const {
    if (holes_ > 0)
        compact();
    // at() throws for i outside 0..Count()-1.
    return order_.at(i);
}

int TSelectedRows::IndexOf(const QString& text) const {
    bool ok = false;
    const int row = text.toInt(&ok);
    // Only the canonical decimal form is an entry: "05" or " 5" never was one.
    if (!ok || QString::number(row) != text)
        return -1;
    const int slot = slotOf(row);
    if (slot < 0)
        return -1;
    if (holes_ > 0) {
        compact();
        // The slot found before compaction counts holes, so it is looked up again.
        return slotOf(row);
    }
    return slot;
}

QList<int> TSelectedRows::toRows() const {
    if (holes_ > 0)
        compact();
    return QList<int>(order_.begin(), order_.end());
}

QStringList TSelectedRows::toStringList() const {
    if (holes_ > 0)
        compact();
    QStringList list;
    list.reserve(count_);
    for (int row : order_)
        list.append(QString::number(row));
    return list;
}

} // namespace korvid
