// The grid's model: its dimensions, the texts of its cells, and the calls that change the
// selection.

#include "DizGrids.h"

#include <algorithm>

namespace korvid {

// ---------------------------------------------------------------------------------------------
// Dimensions and cells

void TDizStringGrid::SetColCount(int count) {
    count = std::max(1, count);
    cols_.resize(count);
    colWidths_.resize(count, defaultColWidth_);
    if (fixedCols_ >= count)
        fixedCols_ = count - 1;
    current_.X = std::clamp(current_.X, fixedCols_, count - 1);
    scheduleLayout();
}

void TDizStringGrid::SetRowCount(int count) {
    count = std::max(1, count);
    if (count == rowCount_)
        return;
    if (fixedRows_ >= count)
        fixedRows_ = count - 1;
    rowCount_ = count;
    // A column holds the rows up to its last stored text only; it grows as texts are set.
    for (auto& col : cols_)
        if (col.size() > size_t(count))
            col.resize(count);
    rowHeights_.resize(count, defaultRowHeight_);
    current_.Y = std::clamp(current_.Y, fixedRows_, count - 1);
    topRow_ = std::clamp(topRow_, fixedRows_, count - 1);
    scheduleLayout();
}

void TDizStringGrid::SetFixedCols(int count) {
    const bool atFirst = current_.X <= fixedCols_;
    fixedCols_ = std::clamp(count, 0, ColCount() - 1);
    current_.X = atFirst ? fixedCols_ : std::max(current_.X, fixedCols_);
    scheduleLayout();
}

void TDizStringGrid::SetFixedRows(int count) {
    // A grid shown from its first data row keeps showing from its first data row.
    const bool atTop = topRow_ <= fixedRows_;
    const bool atFirst = current_.Y <= fixedRows_;
    fixedRows_ = std::clamp(count, 0, rowCount_ - 1);
    current_.Y = atFirst ? fixedRows_ : std::max(current_.Y, fixedRows_);
    topRow_ = atTop ? fixedRows_ : std::max(topRow_, fixedRows_);
    scheduleLayout();
}

void TDizStringGrid::SetDefaultColWidth(int width) {
    defaultColWidth_ = width;
    std::fill(colWidths_.begin(), colWidths_.end(), width);
    scheduleLayout();
}

void TDizStringGrid::SetDefaultRowHeight(int height) {
    defaultRowHeight_ = std::max(0, height);
    std::fill(rowHeights_.begin(), rowHeights_.end(), defaultRowHeight_);
    scheduleLayout();
}

int TDizStringGrid::ColWidths(int col) const {
    return col >= 0 && col < ColCount() ? colWidths_[col] : 0;
}

void TDizStringGrid::SetColWidths(int col, int width) {
    if (col < 0 || col >= ColCount() || colWidths_[col] == width)
        return;
    colWidths_[col] = width;
    scheduleLayout();
}

int TDizStringGrid::RowHeights(int row) const {
    return row >= 0 && row < rowCount_ ? rowHeights_[row] : 0;
}

void TDizStringGrid::SetRowHeights(int row, int height) {
    if (row < 0 || row >= rowCount_ || rowHeights_[row] == height)
        return;
    rowHeights_[row] = std::max(0, height);
    scheduleLayout();
}

QString TDizStringGrid::Cells(int col, int row) const {
    if (col < 0 || col >= ColCount() || row < 0 || row >= rowCount_)
        return {};
    if (source_ && isDataRow(row))
        return source_(col, row);
    const auto& texts = cols_[col];
    return size_t(row) < texts.size() ? texts[row] : QString();
}

void TDizStringGrid::SetCellSource(CellSource source) {
    source_ = std::move(source);
    repaintGrid();
}

void TDizStringGrid::SetCells(int col, int row, const QString& text) {
    if (col < 0 || col >= ColCount() || row < 0 || row >= rowCount_)
        return;
    auto& texts = cols_[col];
    if (size_t(row) >= texts.size()) {
        if (text.isEmpty())
            return;
        texts.resize(row + 1);
    }
    texts[row] = text;
    // Every visible row takes at least one pixel, so rows further down than the viewport is high
    // are out of sight; filling a large grid then costs no repaint requests.
    if (!layoutPending_ && (row < fixedRows_ || (row >= topRow_ && row - topRow_ <= viewport()->height())))
        repaintGrid();
}

void TDizStringGrid::SetGridOptions(Options options) {
    options_ = options;
    repaintGrid();
}
// ---------------------------------------------------------------------------------------------
// Selection

void TDizStringGrid::selectRow(int Row, bool Select) {
    if (isDataRow(Row)) {
        if (Select)
            selected_.Add(Row);
        else
            selected_.Remove(Row);
    }
    repaintGrid();
}

void TDizStringGrid::selectRowToogle(int Row) {
    selected_.Toggle(Row);
}

void TDizStringGrid::selectRows(TGridCoord StartCoord, TGridCoord StopCoord, bool Select) {
    const int from = std::min(StartCoord.Y, StopCoord.Y);
    const int to = std::max(StartCoord.Y, StopCoord.Y);
    for (int r = std::max(from, fixedRows_); r <= std::min(to, rowCount_ - 1); ++r)
        Select ? selected_.Add(r) : selected_.Remove(r);
    repaintGrid();
}

void TDizStringGrid::selectRowsToogle(TGridCoord StartCoord, TGridCoord StopCoord, bool DontSkipFirstGrid) {
    const int from = std::min(StartCoord.Y, StopCoord.Y);
    const int to = std::max(StartCoord.Y, StopCoord.Y);
    for (int r = from; r <= to; ++r)
        if (DontSkipFirstGrid || r != StartCoord.Y)
            selected_.Toggle(r);
}

void TDizStringGrid::selectRowsAll() {
    selected_.Clear();
    for (int r = fixedRows_; r < rowCount_; ++r)
        selected_.Add(r);
    repaintGrid();
    Q_EMIT OnAllSelect(this);
}

void TDizStringGrid::selectRowsClear() {
    selected_.Clear();
    repaintGrid();
}

void TDizStringGrid::Clear() {
    source_ = {};
    for (auto& col : cols_)
        col.clear();
    SetRowCount(fixedRows_ + 1);
    selected_.Clear();
}

} // namespace korvid
