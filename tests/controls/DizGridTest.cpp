#include "ControlsFixture.h"
#include "DizGrids.h"

#include <QScrollBar>
#include <QSignalSpy>

using namespace korvid;
using korvid::test::dragTo;
using korvid::test::settle;

namespace {

// One header row and `dataRows` rows of 18 pixels, wide columns, on a shown window.
class GridTest : public korvid::test::ShownWindow {
protected:
    void build(int dataRows) {
        grid = new TDizStringGrid(&window);
        grid->resize(400, 300);
        grid->SetColCount(3);
        grid->SetDefaultRowHeight(18);
        grid->SetDefaultColWidth(100);
        grid->SetRowCount(dataRows + 1);
        for (int r = 1; r <= dataRows; ++r)
            grid->SetCells(1, r, QStringLiteral("row %1").arg(r));
        grid->show();
        settle();
    }
    void SetUp() override {
        ShownWindow::SetUp();
        build(20);
    }

    QPoint at(int row, int col = 1) const { return grid->CellRect(col, row).center(); }
    QWidget* view() const { return grid->viewport(); }
    void press(int row, Qt::KeyboardModifiers mods = Qt::NoModifier) {
        QTest::mousePress(view(), Qt::LeftButton, mods, at(row));
    }
    void release(int row, Qt::KeyboardModifiers mods = Qt::NoModifier) {
        QTest::mouseRelease(view(), Qt::LeftButton, mods, at(row));
    }
    void click(int row, Qt::KeyboardModifiers mods = Qt::NoModifier) {
        press(row, mods);
        release(row, mods);
    }
    QList<int> selection() const { return grid->SelectedRows().toRows(); }

    TDizStringGrid* grid = nullptr;
};

TEST_F(GridTest, ShiftClickAddsTheRangeAfterTheAnchorInOrder) {
    click(5);
    click(2, Qt::ShiftModifier);
    EXPECT_EQ(selection(), QList<int>({5, 2, 3, 4}));
    EXPECT_EQ(grid->SelectedRows().toStringList(), QStringList({"5", "2", "3", "4"}));
    // Rows selected before a Shift-click stay; a Ctrl-click moves the anchor too.
    click(9, Qt::ControlModifier);
    click(6, Qt::ShiftModifier);
    EXPECT_EQ(selection(), QList<int>({5, 2, 3, 4, 9, 6, 7, 8}));
}

TEST_F(GridTest, PlainClickReplacesTheSelectionAndCtrlClickToggles) {
    click(3);
    click(7);
    EXPECT_EQ(selection(), QList<int>({7}));
    click(4, Qt::ControlModifier);
    click(7, Qt::ControlModifier);
    EXPECT_EQ(selection(), QList<int>({4}));
}

TEST_F(GridTest, PlainDragSelectsExactlyTheSpanFromThePressedRow) {
    press(5);
    dragTo(view(), at(6));
    dragTo(view(), at(8));
    EXPECT_EQ(selection(), QList<int>({5, 6, 7, 8}));
    dragTo(view(), at(7));
    dragTo(view(), at(6));
    release(6);
    EXPECT_EQ(selection(), QList<int>({5, 6}));
    // Upwards from the same press row.
    press(5);
    dragTo(view(), at(3));
    EXPECT_EQ(selection(), QList<int>({3, 4, 5}));
    // Back onto the pressed row: only that row remains.
    dragTo(view(), at(5));
    release(5);
    EXPECT_EQ(selection(), QList<int>({5}));
}

TEST_F(GridTest, CtrlDragTogglesEachRowCrossedOnceAndTurningBackUndoes) {
    const auto ctrl = Qt::ControlModifier;
    press(3, ctrl);
    dragTo(view(), at(4), ctrl);
    dragTo(view(), at(5), ctrl);
    dragTo(view(), at(6), ctrl);
    EXPECT_EQ(selection(), QList<int>({3, 4, 5, 6}));
    dragTo(view(), at(5), ctrl);
    EXPECT_EQ(selection(), QList<int>({3, 4}));
    dragTo(view(), at(4), ctrl);
    release(4, ctrl);
    EXPECT_EQ(selection(), QList<int>({3}));
}

TEST_F(GridTest, CtrlDragThatJumpsRowsTogglesEveryRowBetween) {
    click(4);
    press(2, Qt::ControlModifier);
    dragTo(view(), at(6), Qt::ControlModifier);
    release(6, Qt::ControlModifier);
    // 4 was selected and is crossed: toggled off; 2 toggled on by the press.
    EXPECT_EQ(selection(), QList<int>({2, 3, 5, 6}));
}

TEST_F(GridTest, PressesThatDoNotSelect) {
    click(4);
    // Header row, right button, and everything while SelectIgnore is set.
    QTest::mouseClick(view(), Qt::LeftButton, Qt::NoModifier, at(0));
    QTest::mouseClick(view(), Qt::RightButton, Qt::NoModifier, at(7));
    grid->SetSelectIgnore(true);
    click(8);
    press(9);
    dragTo(view(), at(12));
    release(12);
    EXPECT_EQ(selection(), QList<int>({4}));
    // Calls still work while gestures are ignored.
    grid->selectRow(10, true);
    EXPECT_EQ(selection(), QList<int>({4, 10}));
}

TEST_F(GridTest, DraggingOutOfTheGridStopsAtTheRowsInView) {
    grid->SetTopRow(5);
    settle();
    press(7);
    dragTo(view(), QPoint(50, view()->height() + 40));
    const int last = selection().last();
    EXPECT_EQ(selection().first(), 7);
    EXPECT_GE(last, grid->TopRow() + grid->VisibleRowCount() - 1);
    EXPECT_LE(last, grid->TopRow() + grid->VisibleRowCount());
    dragTo(view(), QPoint(50, -30));
    EXPECT_EQ(selection(), QList<int>({5, 6, 7}));
    release(7);
}

TEST_F(GridTest, SelectionCalls) {
    grid->selectRow(0, true); // a header row is never selected
    grid->selectRow(3, true);
    grid->selectRow(3, true);
    grid->selectRow(25, true); // past the last row
    EXPECT_EQ(selection(), QList<int>({3}));
    grid->selectRows({0, 6}, {0, 4}, true);
    EXPECT_EQ(selection(), QList<int>({3, 4, 5, 6}));
    grid->selectRows({0, 5}, {0, 3}, false);
    EXPECT_EQ(selection(), QList<int>({6}));
    grid->selectRowsToogle({0, 6}, {0, 8}, false); // the start row is skipped
    EXPECT_EQ(selection(), QList<int>({6, 7, 8}));
    grid->selectRowsToogle({0, 8}, {0, 7}, true);
    EXPECT_EQ(selection(), QList<int>({6}));
    EXPECT_TRUE(grid->IsRowSelected(6));
    EXPECT_FALSE(grid->IsRowSelected(7));
    grid->selectRowsClear();
    EXPECT_EQ(grid->SelectedRows().Count(), 0);
}

TEST_F(GridTest, SelectRowOnAHeaderRowRepaintsWithoutChange) {
    korvid::test::PaintCounter paints(view());
    settle();
    const int before = paints.count;
    grid->selectRow(0, true);
    settle();
    EXPECT_EQ(grid->SelectedRows().Count(), 0);
    EXPECT_GT(paints.count, before);
}

TEST_F(GridTest, SelectRowsAllSelectsEveryDataRowAndReportsOnce) {
    build(10);
    grid->selectRow(4, true);
    QSignalSpy all(grid, &TDizStringGrid::OnAllSelect);
    grid->selectRowsAll();
    QList<int> expected;
    for (int r = 1; r <= 10; ++r)
        expected.append(r);
    EXPECT_EQ(selection(), expected);
    ASSERT_EQ(all.count(), 1);
    EXPECT_EQ(all.at(0).at(0).value<QObject*>(), grid);
}

TEST_F(GridTest, CategoryListWithoutFixedRowsSelectsItsFirstRowToo) {
    grid->SetFixedRows(0);
    grid->SetColWidths(0, 0);
    grid->SetCells(1, 0, QStringLiteral("All ..."));
    settle();
    EXPECT_EQ(grid->TopRow(), 0);
    click(0);
    EXPECT_EQ(selection(), QList<int>({0}));
    grid->selectRowsAll();
    EXPECT_EQ(grid->SelectedRows().Count(), 21);
    EXPECT_EQ(selection().first(), 0);
}

TEST_F(GridTest, ClearLeavesOneEmptyDataRowAndNoSelection) {
    grid->selectRowsAll();
    grid->Clear();
    EXPECT_EQ(grid->RowCount(), 2);
    EXPECT_EQ(grid->Cells(1, 1), QString());
    EXPECT_EQ(grid->SelectedRows().Count(), 0);
}

TEST_F(GridTest, EachWheelEventScrollsOneRow) {
    build(60);
    for (int delta : {120, 360, 15}) {
        grid->SetTopRow(8);
        QWheelEvent down(QPointF(at(9)), view()->mapToGlobal(QPointF(at(9))), QPoint(), QPoint(0, -delta),
                         Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
        QApplication::sendEvent(view(), &down);
        EXPECT_EQ(grid->TopRow(), 9) << delta;
        QWheelEvent up(QPointF(at(9)), view()->mapToGlobal(QPointF(at(9))), QPoint(), QPoint(0, delta),
                       Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
        QApplication::sendEvent(view(), &up);
        EXPECT_EQ(grid->TopRow(), 8) << delta;
    }
}

TEST_F(GridTest, ZeroWidthColumnIsHiddenFromPaintingAndTheMouse) {
    grid->SetColWidths(1, 0);
    settle();
    EXPECT_TRUE(grid->CellRect(1, 3).isEmpty());
    const QRect col2 = grid->CellRect(2, 3);
    EXPECT_EQ(col2.left(), grid->CellRect(0, 3).right() + 2); // right after column 0 and its line
    EXPECT_EQ(grid->MouseCoord(col2.center()), (TGridCoord{2, 3}));
}

TEST_F(GridTest, RowsArePaintedInTheirSelectionAndStripeColours) {
    grid->selectRow(3, true);
    settle();
    const QImage image = view()->grab().toImage();
    auto colourAt = [&](int row) {
        return QColor(image.pixel(grid->CellRect(2, row).topLeft() + QPoint(60, 2)));
    };
    EXPECT_EQ(colourAt(3), TDizStringGrid::SelectedColor());
    EXPECT_EQ(colourAt(5), QColor(Qt::white));
    EXPECT_EQ(colourAt(4), TDizStringGrid::EvenRowColor());
}

TEST_F(GridTest, FillingOneRowAtATimeKeepsTheScrollRangeRight) {
    grid->Clear();
    for (int r = 1; r <= 500; ++r) {
        grid->SetRowCount(r + 1);
        grid->SetCells(1, r, QString::number(r));
    }
    settle();
    grid->SetTopRow(10000);
    EXPECT_EQ(grid->TopRow() + grid->VisibleRowCount() - 1, 500);
    EXPECT_EQ(grid->verticalScrollBar()->maximum(), grid->TopRow() - grid->FixedRows());
}

} // namespace
