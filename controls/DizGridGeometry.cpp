// The grid's geometry: where rows and columns lie in the viewport, which cell a point is on, and
// the scroll bars. Rows scroll whole (the scroll bar counts rows); columns scroll by pixels.
// Nothing keeps prefix sums: every question walks from the top row over the rows in view.

#include "DizGridInternal.h"
#include "DizGrids.h"

#include <QScrollBar>

#include <algorithm>
#include <vector>

namespace korvid {

using grid::extent;
using grid::kLine;

namespace {

// The room sizes[from] to sizes[to - 1] take.
int extentOf(const std::vector<int>& sizes, int from, int to) {
    int total = 0;
    for (int i = from; i < to; ++i)
        total += extent(sizes[i]);
    return total;
}

// Of sizes[from] to sizes[to - 1], laid one after another from `start`, the one whose room (its
// line included) holds `pos`; -1 when none does.
int indexAt(const std::vector<int>& sizes, int from, int to, int start, int pos) {
    for (int i = from; i < to; ++i) {
        if (sizes[i] <= 0)
            continue;
        if (pos < start + sizes[i] + kLine)
            return i;
        start += sizes[i] + kLine;
    }
    return -1;
}

} // namespace

int TDizStringGrid::fixedHeight() const {
    return extentOf(rowHeights_, 0, fixedRows_);
}

int TDizStringGrid::fixedWidth() const {
    return extentOf(colWidths_, 0, fixedCols_);
}

int TDizStringGrid::scrollingWidth() const {
    return extentOf(colWidths_, fixedCols_, ColCount());
}

int TDizStringGrid::maxTopRow() const {
    const int avail = viewport()->height() - fixedHeight();
    int used = 0;
    int row = rowCount_ - 1;
    while (row > fixedRows_) {
        const int h = extent(rowHeights_[row - 1]);
        const int self = extent(rowHeights_[row]);
        if (used == 0)
            used = self;
        if (used + h > avail)
            break;
        used += h;
        --row;
    }
    return std::max(fixedRows_, row);
}

int TDizStringGrid::lastVisibleRow() const {
    const int bottom = viewport()->height();
    int y = fixedHeight();
    int row = topRow_;
    for (; row < rowCount_; ++row) {
        y += extent(rowHeights_[row]);
        if (y >= bottom)
            break;
    }
    return std::min(row, rowCount_ - 1);
}

int TDizStringGrid::VisibleRowCount() const {
    const int bottom = viewport()->height();
    int y = fixedHeight();
    int n = 0;
    for (int row = topRow_; row < rowCount_; ++row) {
        y += extent(rowHeights_[row]);
        if (y > bottom)
            break;
        ++n;
    }
    return n;
}

int TDizStringGrid::columnLeft(int col) const {
    int x = 0;
    int first = 0;
    if (col >= fixedCols_) {
        x = fixedWidth() - horizontalScrollBar()->value();
        first = fixedCols_;
    }
    return x + extentOf(colWidths_, first, col);
}

QRect TDizStringGrid::CellRect(int col, int row) const {
    if (col < 0 || col >= ColCount() || row < 0 || row >= rowCount_ || colWidths_[col] <= 0 ||
        rowHeights_[row] <= 0)
        return {};
    int y = 0;
    if (row < fixedRows_) {
        y = extentOf(rowHeights_, 0, row);
    } else {
        if (row < topRow_ || row > lastVisibleRow())
            return {};
        y = fixedHeight() + extentOf(rowHeights_, topRow_, row);
    }
    return QRect(columnLeft(col), y, colWidths_[col], rowHeights_[row]);
}

TGridCoord TDizStringGrid::MouseCoord(QPoint pos) const {
    const TGridCoord none{-1, -1};
    if (pos.x() < 0 || pos.y() < 0 || pos.x() >= viewport()->width() || pos.y() >= viewport()->height())
        return none;
    const int fw = fixedWidth();
    const int col = pos.x() < fw ? indexAt(colWidths_, 0, ColCount(), 0, pos.x())
                                 : indexAt(colWidths_, fixedCols_, ColCount(),
                                           fw - horizontalScrollBar()->value(), pos.x());
    const int fh = fixedHeight();
    const int row = pos.y() < fh ? indexAt(rowHeights_, 0, rowCount_, 0, pos.y())
                                 : indexAt(rowHeights_, topRow_, rowCount_, fh, pos.y());
    if (col < 0 || row < 0)
        return none;
    return {col, row};
}

void TDizStringGrid::scheduleLayout() {
    if (layoutPending_)
        return;
    // Filling a grid sets the row count once per row; the scroll bars follow once, afterwards.
    layoutPending_ = true;
    QMetaObject::invokeMethod(this, &TDizStringGrid::updateScrollBars, Qt::QueuedConnection);
    repaintGrid();
}

void TDizStringGrid::updateScrollBars() {
    layoutPending_ = false;
    QScrollBar* v = verticalScrollBar();
    const int top = topRow_;
    v->setRange(0, maxTopRow() - fixedRows_);
    v->setPageStep(std::max(1, VisibleRowCount()));
    v->setValue(top - fixedRows_);
    topRow_ = fixedRows_ + v->value();
    QScrollBar* h = horizontalScrollBar();
    const int view = std::max(0, viewport()->width() - fixedWidth());
    h->setRange(0, std::max(0, scrollingWidth() - view));
    h->setPageStep(std::max(1, view));
    repaintGrid();
}

void TDizStringGrid::SetTopRow(int row) {
    if (layoutPending_)
        updateScrollBars();
    verticalScrollBar()->setValue(row - fixedRows_);
}

void TDizStringGrid::SetCurrent(TGridCoord cell) {
    if (cell.X < fixedCols_ || cell.X >= ColCount() || cell.Y < fixedRows_ || cell.Y >= rowCount_)
        return;
    current_ = cell;
    if (layoutPending_)
        updateScrollBars();
    if (cell.Y < topRow_)
        SetTopRow(cell.Y);
    else if (cell.Y > lastVisibleRow() || CellRect(cell.X, cell.Y).bottom() >= viewport()->height())
        SetTopRow(topRow_ + (cell.Y - std::max(topRow_, topRow_ + VisibleRowCount() - 1)));
    const int left = columnLeft(cell.X) + horizontalScrollBar()->value();
    const int fw = fixedWidth();
    QScrollBar* h = horizontalScrollBar();
    if (left - h->value() < fw)
        h->setValue(left - fw);
    else if (left + colWidths_[cell.X] - h->value() > viewport()->width())
        h->setValue(left + colWidths_[cell.X] - viewport()->width());
    repaintGrid();
}

void TDizStringGrid::scrollContentsBy(int, int) {
    topRow_ = fixedRows_ + verticalScrollBar()->value();
    repaintGrid();
}

void TDizStringGrid::resizeEvent(QResizeEvent* event) {
    QAbstractScrollArea::resizeEvent(event);
    updateScrollBars();
}

void TDizStringGrid::showEvent(QShowEvent* event) {
    QAbstractScrollArea::showEvent(event);
    updateScrollBars();
}

} // namespace korvid
