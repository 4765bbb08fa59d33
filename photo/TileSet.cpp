// The tiles of one view and their selection.

#include "TileSet.h"

#include <QSet>

#include <algorithm>

namespace photo {

namespace {

// Both comparisons are strict: for low 10 and length 100, the values 10 and 110 are not inside, 11
// to 109 are.
bool strictlyInside(int low, int value, int length) {
    return low < value && value < low + length;
}

// The drag rule along one axis: the span a..b (a <= b) crosses an edge of low..low+length or
// encloses it.
bool reaches(int low, int length, int a, int b) {
    // The third case is a span that encloses the place whole: for place 10..110, a = 5 and b =
    // 120.
    return strictlyInside(low, a, length) || strictlyInside(low, b, length) || (a < low && low + length < b);
}

// The first and last of `count` places (first + k * step, each `length` long) that may reach a..b.
std::pair<int, int> candidates(int first, int step, int length, int count, int a, int b) {
    // No places at all gives the empty range 0..-1, so the caller's loops do not run.
    if (step <= 0 || count <= 0)
        return {0, -1};
    // A conservative range that reaches() then narrows: first 8, step 110, length 100, a 250 gives
    // floorDiv(142, 110) = 1, and b 400 gives floorDiv(392, 110) = 3.
    const int low = std::max(0, korvid::TileGrid::floorDiv(a - first - length, step));
    const int high = std::min(count - 1, korvid::TileGrid::floorDiv(b - first, step));
    return {low, high};
}

} // namespace

void TileSet::reset(TileSource source, QSize imageArea, int areaWidth) {
    source_ = source;
    imageArea_ = imageArea;
    grid_ = korvid::TileGrid::forImageArea(imageArea, areaWidth);
    keys_.clear();
    numbers_.clear();
    files_.clear();
    selection_.Clear();
    // The remembered scroll position, caption and place are cleared with the tiles, so nothing of
    // the previous view is carried over.
    position = 0;
    caption.clear();
    place.clear();
}

void TileSet::append(const QString& key, int number, const QString& file) {
    keys_.push_back(key);
    numbers_.push_back(number);
    files_.push_back(file);
}

QList<int> TileSet::reachedBy(QPoint a, QPoint b) const {
    const int x1 = std::min(a.x(), b.x());
    const int x2 = std::max(a.x(), b.x());
    const int y1 = std::min(a.y(), b.y());
    const int y2 = std::max(a.y(), b.y());
    const int n = count();
    const auto [firstCol, lastCol] =
        candidates(grid_.first.x(), grid_.step.width(), grid_.tile.width(), grid_.perRow, x1, x2);
    const auto [firstRow, lastRow] =
        candidates(grid_.first.y(), grid_.step.height(), grid_.tile.height(), grid_.rowCount(n), y1, y2);
    QList<int> reached;
    for (int row = firstRow; row <= lastRow; ++row) {
        const int top = grid_.first.y() + row * grid_.step.height();
        if (!reaches(top, grid_.tile.height(), y1, y2))
            continue;
        for (int col = firstCol; col <= lastCol; ++col) {
            const int index = row * grid_.perRow + col;
            // Only the last row can be partial; past count() no later column of that row holds a
            // tile.
            if (index >= n)
                break;
            const int left = grid_.first.x() + col * grid_.step.width();
            if (reaches(left, grid_.tile.width(), x1, x2))
                reached.append(index);
        }
    }
    return reached;
}

void TileSet::selectAll() {
    for (int i = 0; i < count(); ++i)
        selection_.Add(i);
}

void TileSet::invertSelection() {
    for (int i = 0; i < count(); ++i)
        selection_.Toggle(i);
}

QStringList TileSet::selectedKeys() const {
    QStringList keys;
    keys.reserve(selection_.Count());
    QSet<QString> seen;
    seen.reserve(selection_.Count());
    // Row(i) gives the selected tiles in selection order; two tiles of one photo share a key, and
    // only the first one selected adds it.
    for (int i = 0; i < selection_.Count(); ++i) {
        const QString& k = key(selection_.Row(i));
        if (!seen.contains(k)) {
            seen.insert(k);
            keys.append(k);
        }
    }
    return keys;
}

} // namespace photo
