// The grid control: its construction and its gestures (selection by click and drag, column
// sizing, the wheel and the keys).

#include "DizGrids.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QScrollBar>
#include <QWheelEvent>

#include <algorithm>

namespace korvid {

namespace {

constexpr int kSizingSlack = 3; // pixels either side of a column edge that start sizing
constexpr int kAutoScrollMs = 60;

} // namespace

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

} // namespace korvid
