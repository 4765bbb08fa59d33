#include "DizGrids.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>
#include <QWheelEvent>

#include <algorithm>

namespace korvid {

namespace {

constexpr int kLine = 1;        // grid line width
constexpr int kSizingSlack = 3; // pixels either side of a column edge that start sizing
constexpr int kAutoScrollMs = 60;

const QColor kDataLine(226, 230, 236);
const QColor kFixedLine(196, 201, 209);

} // namespace

QColor TDizStringGrid::SelectedColor() {
    return QColor(75, 149, 229);
}
QColor TDizStringGrid::EvenRowColor() {
    return QColor(242, 245, 249);
}

TDizStringGrid::TDizStringGrid(QWidget* parent) : QAbstractScrollArea(parent) {
    setFocusPolicy(Qt::StrongFocus);
    setFrameStyle(QFrame::Box | QFrame::Plain);
    setLineWidth(1);
    QPalette pal = palette();
    pal.setColor(QPalette::WindowText, QColor(160, 166, 175)); // the plain frame's line
    setPalette(pal);
    viewport()->setMouseTracking(true);
    viewport()->setAttribute(Qt::WA_OpaquePaintEvent);
    verticalScrollBar()->setSingleStep(1);
    horizontalScrollBar()->setSingleStep(16);
    autoScroll_.setInterval(kAutoScrollMs);
    connect(&autoScroll_, &QTimer::timeout, this, &TDizStringGrid::autoScrollStep);
    SetColCount(5);
    SetRowCount(5);
}

TDizStringGrid::~TDizStringGrid() = default;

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
// Geometry. Rows scroll whole (the scroll bar counts rows); columns scroll by pixels.

int TDizStringGrid::fixedHeight() const {
    int h = 0;
    for (int r = 0; r < fixedRows_; ++r)
        h += rowHeights_[r] > 0 ? rowHeights_[r] + kLine : 0;
    return h;
}

int TDizStringGrid::fixedWidth() const {
    int w = 0;
    for (int c = 0; c < fixedCols_; ++c)
        w += colWidths_[c] > 0 ? colWidths_[c] + kLine : 0;
    return w;
}

int TDizStringGrid::scrollingWidth() const {
    int w = 0;
    for (int c = fixedCols_; c < ColCount(); ++c)
        w += colWidths_[c] > 0 ? colWidths_[c] + kLine : 0;
    return w;
}

int TDizStringGrid::maxTopRow() const {
    const int avail = viewport()->height() - fixedHeight();
    int used = 0;
    int row = rowCount_ - 1;
    while (row > fixedRows_) {
        const int h = rowHeights_[row - 1] > 0 ? rowHeights_[row - 1] + kLine : 0;
        const int self = rowHeights_[row] > 0 ? rowHeights_[row] + kLine : 0;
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
        y += rowHeights_[row] > 0 ? rowHeights_[row] + kLine : 0;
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
        y += rowHeights_[row] > 0 ? rowHeights_[row] + kLine : 0;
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
    for (int c = first; c < col; ++c)
        x += colWidths_[c] > 0 ? colWidths_[c] + kLine : 0;
    return x;
}

QRect TDizStringGrid::CellRect(int col, int row) const {
    if (col < 0 || col >= ColCount() || row < 0 || row >= rowCount_ || colWidths_[col] <= 0 ||
        rowHeights_[row] <= 0)
        return {};
    int y = 0;
    if (row < fixedRows_) {
        for (int r = 0; r < row; ++r)
            y += rowHeights_[r] > 0 ? rowHeights_[r] + kLine : 0;
    } else {
        if (row < topRow_ || row > lastVisibleRow())
            return {};
        y = fixedHeight();
        for (int r = topRow_; r < row; ++r)
            y += rowHeights_[r] > 0 ? rowHeights_[r] + kLine : 0;
    }
    return QRect(columnLeft(col), y, colWidths_[col], rowHeights_[row]);
}

TGridCoord TDizStringGrid::MouseCoord(QPoint pos) const {
    const TGridCoord none{-1, -1};
    if (pos.x() < 0 || pos.y() < 0 || pos.x() >= viewport()->width() || pos.y() >= viewport()->height())
        return none;
    int col = -1;
    const int fw = fixedWidth();
    int x = pos.x() < fw ? 0 : fw - horizontalScrollBar()->value();
    for (int c = pos.x() < fw ? 0 : fixedCols_; c < ColCount(); ++c) {
        if (colWidths_[c] <= 0)
            continue;
        if (pos.x() < x + colWidths_[c] + kLine) {
            col = c;
            break;
        }
        x += colWidths_[c] + kLine;
    }
    int row = -1;
    const int fh = fixedHeight();
    int y = pos.y() < fh ? 0 : fh;
    for (int r = pos.y() < fh ? 0 : topRow_; r < rowCount_; ++r) {
        if (rowHeights_[r] <= 0)
            continue;
        if (pos.y() < y + rowHeights_[r] + kLine) {
            row = r;
            break;
        }
        y += rowHeights_[r] + kLine;
    }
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

void TDizStringGrid::selectionPress(TGridCoord cell, Qt::KeyboardModifiers mods) {
    FMouseMoveToGridCoord.X = -1;
    if (mods & Qt::ControlModifier) {
        selectRowToogle(cell.Y);
        repaintGrid();
    } else if (mods & Qt::ShiftModifier) {
        selectRows(cell, FMouseDownInGridCoord, true);
    } else {
        selectRowsClear();
        selectRow(cell.Y, true);
    }
    FMouseDownInGridCoord = cell;
}

void TDizStringGrid::selectionDrag(TGridCoord current, Qt::KeyboardModifiers mods) {
    const bool ctrl = mods & Qt::ControlModifier;
    TGridCoord start;
    if (FMouseMoveToGridCoord.X != -1 && ctrl) {
        start = FMouseMoveToGridCoord;
    } else {
        start = FMouseDownInGridCoord;
        FMouseMoveDirectionIsGrowingup = start.Y < current.Y;
    }
    if (current.Y == start.Y) {
        // A plain drag that comes back to the row it started on leaves that row alone selected,
        // as the span from the start to the mouse is then that one row.
        if (!ctrl && FMouseMoveToGridCoord.X != -1 && FMouseMoveToGridCoord.Y != current.Y) {
            selectRowsClear();
            selectRow(current.Y, true);
            FMouseMoveToGridCoord = current;
        }
        return;
    }
    const bool reversed = (start.Y < current.Y) != FMouseMoveDirectionIsGrowingup;
    if (reversed)
        FMouseMoveDirectionIsGrowingup = start.Y < current.Y;
    if (ctrl) {
        selectRowsToogle(start, current, reversed);
        repaintGrid();
    } else {
        selected_.Clear();
        selectRows(start, current, true);
    }
    FMouseMoveToGridCoord = current;
}

// The row a drag has reached: the row under the mouse, or the nearest row in view when the mouse
// is above, below or beside the rows, so that leaving the grid never reaches rows out of sight.
TGridCoord TDizStringGrid::dragCell(QPoint pos) const {
    const QPoint inside(
        std::clamp(pos.x(), 0, std::max(0, viewport()->width() - 1)),
        std::clamp(pos.y(), fixedHeight(), std::max(fixedHeight(), viewport()->height() - 1)));
    TGridCoord cell = MouseCoord(inside);
    if (cell.Y < fixedRows_)
        cell.Y = pos.y() < fixedHeight() ? topRow_ : lastVisibleRow();
    if (cell.X < 0)
        cell.X = FMouseDownInGridCoord.X;
    return cell;
}

void TDizStringGrid::autoScrollStep() {
    if (!dragging_) {
        autoScroll_.stop();
        return;
    }
    if (lastDragPos_.y() < fixedHeight())
        SetTopRow(topRow_ - 1);
    else if (lastDragPos_.y() >= viewport()->height())
        SetTopRow(topRow_ + 1);
    else {
        autoScroll_.stop();
        return;
    }
    selectionDrag(dragCell(lastDragPos_), lastDragMods_);
}

// ---------------------------------------------------------------------------------------------
// Input

int TDizStringGrid::sizingColumnAt(QPoint pos) const {
    if (!(options_ & goColSizing) || pos.y() >= fixedHeight())
        return -1;
    for (int c = 0; c < ColCount(); ++c) {
        if (colWidths_[c] <= 0)
            continue;
        const int edge = columnLeft(c) + colWidths_[c];
        if (c >= fixedCols_ && edge < fixedWidth())
            continue;
        if (std::abs(pos.x() - edge) <= kSizingSlack)
            return c;
    }
    return -1;
}

void TDizStringGrid::mousePressEvent(QMouseEvent* event) {
    setFocus(Qt::MouseFocusReason);
    if (event->button() != Qt::LeftButton)
        return;
    const QPoint pos = event->position().toPoint();
    const int sizing = sizingColumnAt(pos);
    if (sizing >= 0) {
        sizingCol_ = sizing;
        sizingOffset_ = columnLeft(sizing) + colWidths_[sizing] - pos.x();
        return;
    }
    const TGridCoord cell = MouseCoord(pos);
    if (!selectIgnore_ && isDataRow(cell.Y)) {
        selectionPress(cell, event->modifiers());
        dragging_ = true;
        lastDragPos_ = pos;
    }
    if (cell.X >= fixedCols_ && cell.Y >= fixedRows_)
        SetCurrent(cell);
}

void TDizStringGrid::mouseMoveEvent(QMouseEvent* event) {
    const QPoint pos = event->position().toPoint();
    if (sizingCol_ >= 0) {
        SetColWidths(sizingCol_, std::max(1, pos.x() + sizingOffset_ - columnLeft(sizingCol_)));
        updateScrollBars();
        return;
    }
    viewport()->setCursor(sizingColumnAt(pos) >= 0 ? Qt::SplitHCursor : Qt::ArrowCursor);
    if (!(event->buttons() & Qt::LeftButton) || !dragging_ || selectIgnore_)
        return;
    lastDragPos_ = pos;
    lastDragMods_ = event->modifiers();
    selectionDrag(dragCell(pos), lastDragMods_);
    const bool outside = pos.y() < fixedHeight() || pos.y() >= viewport()->height();
    if (outside && !autoScroll_.isActive())
        autoScroll_.start();
}

void TDizStringGrid::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton) {
        dragging_ = false;
        sizingCol_ = -1;
        autoScroll_.stop();
    }
    const QPoint pos = event->position().toPoint();
    Q_EMIT OnMouseUp(this, event->button(), event->modifiers(), pos.x(), pos.y());
}

void TDizStringGrid::wheelEvent(QWheelEvent* event) {
    const int delta = event->angleDelta().y();
    if (delta == 0) {
        QAbstractScrollArea::wheelEvent(event); // sideways: the horizontal scroll bar
        return;
    }
    // One row per wheel event, whatever the delta; the event ends here so nothing else scrolls.
    SetTopRow(topRow_ + (delta > 0 ? -1 : 1));
    event->accept();
}

void TDizStringGrid::keyPressEvent(QKeyEvent* event) {
    Q_EMIT OnKeyDown(this, event->key(), event->modifiers());
    TGridCoord cell = current_;
    const int page = std::max(1, VisibleRowCount() - 1);
    switch (event->key()) {
    case Qt::Key_Up:
        cell.Y -= 1;
        break;
    case Qt::Key_Down:
        cell.Y += 1;
        break;
    case Qt::Key_PageUp:
        cell.Y -= page;
        break;
    case Qt::Key_PageDown:
        cell.Y += page;
        break;
    case Qt::Key_Left:
        cell.X -= 1;
        break;
    case Qt::Key_Right:
        cell.X += 1;
        break;
    case Qt::Key_Home:
        if (event->modifiers() & Qt::ControlModifier)
            cell.Y = fixedRows_;
        else
            cell.X = fixedCols_;
        break;
    case Qt::Key_End:
        if (event->modifiers() & Qt::ControlModifier)
            cell.Y = rowCount_ - 1;
        else
            cell.X = ColCount() - 1;
        break;
    default:
        event->ignore(); // Enter and Escape go on to the window's default and cancel buttons
        return;
    }
    // Hidden columns are stepped over.
    const int step = event->key() == Qt::Key_Left ? -1 : 1;
    while (cell.X >= fixedCols_ && cell.X < ColCount() && colWidths_[cell.X] <= 0)
        cell.X += step;
    cell.X = std::clamp(cell.X, fixedCols_, ColCount() - 1);
    cell.Y = std::clamp(cell.Y, fixedRows_, rowCount_ - 1);
    SetCurrent(cell);
}

void TDizStringGrid::keyReleaseEvent(QKeyEvent* event) {
    Q_EMIT OnKeyUp(this, event->key(), event->modifiers());
    QAbstractScrollArea::keyReleaseEvent(event);
}

void TDizStringGrid::focusInEvent(QFocusEvent* event) {
    QAbstractScrollArea::focusInEvent(event);
    repaintGrid();
}

void TDizStringGrid::focusOutEvent(QFocusEvent* event) {
    QAbstractScrollArea::focusOutEvent(event);
    repaintGrid();
}

// ---------------------------------------------------------------------------------------------
// Painting

void TDizStringGrid::paintCell(QPainter& p, int col, int row, const QRect& rect) const {
    const bool fixed = row < fixedRows_ || col < fixedCols_;
    QColor back;
    QColor text;
    if (fixed) {
        back = palette().color(QPalette::Button);
        text = palette().color(QPalette::ButtonText);
    } else if (selected_.Contains(row)) {
        back = SelectedColor();
        text = Qt::white;
    } else {
        back = row % 2 ? QColor(Qt::white) : EvenRowColor();
        text = Qt::black;
    }
    if (fixed && row >= fixedRows_ && selected_.Contains(row))
        back = back.darker(112); // the marker column shows which rows are selected
    p.fillRect(rect, back);
    const QString s = Cells(col, row);
    if (!s.isEmpty()) {
        p.setPen(text);
        const QRect area = rect.adjusted(3, 0, -2, 0);
        p.drawText(area, Qt::AlignVCenter | Qt::AlignLeft,
                   p.fontMetrics().elidedText(s, Qt::ElideRight, area.width()));
    }
    if (!fixed && hasFocus() && current_ == TGridCoord{col, row}) {
        QPen pen(selected_.Contains(row) ? QColor(Qt::white) : QColor(60, 60, 60), 1, Qt::DotLine);
        p.setPen(pen);
        p.setBrush(Qt::NoBrush);
        p.drawRect(rect.adjusted(0, 0, -1, -1));
    }
}

void TDizStringGrid::paintEvent(QPaintEvent* event) {
    QPainter p(viewport());
    p.setClipRect(event->rect());
    p.fillRect(event->rect(), palette().color(QPalette::Base));
    const int fw = fixedWidth();
    const int fh = fixedHeight();
    const int width = viewport()->width();
    const int height = viewport()->height();

    // Visible rows: the fixed ones, then the scrolling ones from the top row down.
    struct Band {
        int row, y;
    };
    std::vector<Band> rows;
    int y = 0;
    for (int r = 0; r < fixedRows_; ++r)
        if (rowHeights_[r] > 0) {
            rows.push_back({r, y});
            y += rowHeights_[r] + kLine;
        }
    y = fh;
    for (int r = topRow_; r < rowCount_ && y < height; ++r)
        if (rowHeights_[r] > 0) {
            rows.push_back({r, y});
            y += rowHeights_[r] + kLine;
        }
    for (int pass = 0; pass < 2; ++pass) {
        // Scrolling columns first, clipped to the right of the fixed ones, then the fixed columns.
        const bool fixedPass = pass == 1;
        p.save();
        if (!fixedPass)
            p.setClipRect(QRect(fw, 0, width - fw, height).intersected(event->rect()));
        int x = fixedPass ? 0 : fw - horizontalScrollBar()->value();
        const int first = fixedPass ? 0 : fixedCols_;
        const int last = fixedPass ? fixedCols_ : ColCount();
        for (int c = first; c < last && x < width; ++c) {
            const int w = colWidths_[c];
            if (w <= 0)
                continue;
            if (x + w >= 0) {
                for (const Band& band : rows) {
                    const int h = rowHeights_[band.row];
                    const bool fixedCell = fixedPass || band.row < fixedRows_;
                    const QRect cell(x, band.y, w, h);
                    if (cell.intersects(event->rect()))
                        paintCell(p, c, band.row, cell);
                    const bool vert = options_ & (fixedCell ? goFixedVertLine : goVertLine);
                    const bool horz = options_ & (fixedCell ? goFixedHorzLine : goHorzLine);
                    const QColor line = fixedCell ? kFixedLine : kDataLine;
                    if (vert)
                        p.fillRect(QRect(x + w, band.y, kLine, h + kLine), line);
                    if (horz)
                        p.fillRect(QRect(x, band.y + h, w + kLine, kLine), line);
                }
            }
            x += w + kLine;
        }
        p.restore();
    }
}

} // namespace korvid
