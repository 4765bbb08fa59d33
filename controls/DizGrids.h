#pragma once

#include "SelectedRows.h"

#include <QAbstractScrollArea>
#include <QTimer>

#include <functional>
#include <vector>

namespace korvid {

// A cell of a grid: X the column, Y the row.
struct TGridCoord {
    int X = 0;
    int Y = 0;
    bool operator==(const TGridCoord&) const = default;
};

// The suite's list control: a text grid with fixed header rows and columns that scrolls a row at
// a time, and keeps its own multi-row selection. The selection is a set of row numbers in the
// order they were selected; mouse gestures and calls maintain it, and it alone decides how a row
// is drawn. The grid's current cell (keyboard focus) plays no part in what counts as selected.
//
// Cells are held column by column and painted directly, so a grid of tens of thousands of rows
// costs one string per filled cell and paints only the rows in view.
class TDizStringGrid : public QAbstractScrollArea {
    Q_OBJECT
public:
    enum Option {
        goFixedVertLine = 0x01,
        goFixedHorzLine = 0x02,
        goVertLine = 0x04,
        goHorzLine = 0x08,
        goColSizing = 0x10, // column widths may be dragged in the fixed rows
    };
    Q_DECLARE_FLAGS(Options, Option)

    explicit TDizStringGrid(QWidget* parent = nullptr);
    ~TDizStringGrid() override;

    // --- the text grid ---
    int ColCount() const { return static_cast<int>(cols_.size()); }
    void SetColCount(int count);
    int RowCount() const { return rowCount_; }
    void SetRowCount(int count);
    int FixedCols() const { return fixedCols_; }
    void SetFixedCols(int count);
    int FixedRows() const { return fixedRows_; }
    void SetFixedRows(int count);
    int DefaultColWidth() const { return defaultColWidth_; }
    void SetDefaultColWidth(int width); // resets every column's width
    int DefaultRowHeight() const { return defaultRowHeight_; }
    void SetDefaultRowHeight(int height); // resets every row's height
    int ColWidths(int col) const;
    void SetColWidths(int col, int width); // 0 (or less) hides the column
    int RowHeights(int row) const;
    void SetRowHeights(int row, int height);
    QString Cells(int col, int row) const;
    void SetCells(int col, int row, const QString& text);
    // Texts of the data rows taken from `source` (column, row) when a cell is painted or read,
    // in place of stored ones, which are not shown meanwhile: a table of many thousand rows then
    // fills at no cost per row. Clear() ends it.
    using CellSource = std::function<QString(int col, int row)>;
    void SetCellSource(CellSource source);
    Options GridOptions() const { return options_; }
    void SetGridOptions(Options options);

    int TopRow() const { return topRow_; }
    void SetTopRow(int row);
    int VisibleRowCount() const; // scrolling rows wholly in view
    int Col() const { return current_.X; }
    int Row() const { return current_.Y; }
    void SetCurrent(TGridCoord cell); // moves the current cell and scrolls it into view

    // The cell under a point of the viewport; (-1, -1) where there is none.
    TGridCoord MouseCoord(QPoint pos) const;
    // Where a cell is drawn in the viewport; empty when it is out of view or hidden.
    QRect CellRect(int col, int row) const;

    // --- the selection ---
    const TSelectedRows& SelectedRows() const { return selected_; }
    bool SelectIgnore() const { return selectIgnore_; }
    void SetSelectIgnore(bool value) { selectIgnore_ = value; }

    void selectRow(int Row, bool Select);
    void selectRowToogle(int Row);
    void selectRows(TGridCoord StartCoord, TGridCoord StopCoord, bool Select);
    void selectRowsToogle(TGridCoord StartCoord, TGridCoord StopCoord, bool DontSkipFirstGrid);
    void selectRowsAll();
    void selectRowsClear();
    void Clear();
    bool IsRowSelected(int Row) const { return selected_.Contains(Row); }

    // Colours of the data rows.
    static QColor SelectedColor();
    static QColor EvenRowColor();

Q_SIGNALS:
    void OnAllSelect(QObject* Sender);
    void OnKeyDown(QObject* Sender, int Key, Qt::KeyboardModifiers Shift);
    void OnKeyUp(QObject* Sender, int Key, Qt::KeyboardModifiers Shift);
    void OnMouseUp(QObject* Sender, Qt::MouseButton Button, Qt::KeyboardModifiers Shift, int X, int Y);

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void keyReleaseEvent(QKeyEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    void scrollContentsBy(int dx, int dy) override;

private:
    bool isDataRow(int row) const { return row >= fixedRows_ && row < rowCount_; }
    int fixedHeight() const;
    int fixedWidth() const;
    int scrollingWidth() const;
    int maxTopRow() const;
    int lastVisibleRow() const;
    int columnLeft(int col) const; // viewport x of a visible column's left edge
    void scheduleLayout();
    void updateScrollBars();
    void repaintGrid() { viewport()->update(); }

    void selectionPress(TGridCoord cell, Qt::KeyboardModifiers mods);
    void selectionDrag(TGridCoord current, Qt::KeyboardModifiers mods);
    TGridCoord dragCell(QPoint pos) const;
    void autoScrollStep();
    int sizingColumnAt(QPoint pos) const;

    void paintCell(QPainter& p, int col, int row, const QRect& rect) const;

    std::vector<std::vector<QString>> cols_; // cols_[col][row]
    CellSource source_;
    std::vector<int> colWidths_;
    std::vector<int> rowHeights_;
    int rowCount_ = 0;
    int fixedRows_ = 1;
    int fixedCols_ = 1;
    int defaultColWidth_ = 64;
    int defaultRowHeight_ = 24;
    Options options_ = Options(goFixedVertLine | goFixedHorzLine | goVertLine | goHorzLine);
    int topRow_ = 1;
    TGridCoord current_{1, 1};
    bool layoutPending_ = false;

    TSelectedRows selected_;
    bool selectIgnore_ = false;
    TGridCoord FMouseDownInGridCoord{0, 0};
    TGridCoord FMouseMoveToGridCoord{-1, -1};
    bool FMouseMoveDirectionIsGrowingup = false;
    bool dragging_ = false; // the left button went down on a data row and is still held
    QPoint lastDragPos_;
    Qt::KeyboardModifiers lastDragMods_;
    QTimer autoScroll_;

    int sizingCol_ = -1; // column whose width is being dragged
    int sizingOffset_ = 0;
};

Q_DECLARE_OPERATORS_FOR_FLAGS(TDizStringGrid::Options)

} // namespace korvid
