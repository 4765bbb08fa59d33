// The tile placing and the tile view: where tiles lie and which one a point hits, a view that
// asks for the tiles in view only, pictures kept in proportion, the selection frame, presses.

#include "ControlsFixture.h"
#include "DizTileView.h"
#include "TileGrid.h"

#include <QSignalSpy>

#include <set>

namespace korvid::test {
namespace {

TEST(TileGrid, PlacesRowsByTheAreasWidth) {
    struct Case {
        QSize image;
        int width;
        int perRow;
    };
    // The last tile of a row ends at most 6 before the area's right edge.
    for (const Case& k : {Case{{50, 41}, 472, 7}, Case{{130, 88}, 472, 3}, Case{{130, 88}, 444, 3},
                          Case{{130, 88}, 443, 2}, Case{{55, 55}, 40, 1}}) {
        const TileGrid g = TileGrid::forImageArea(k.image, k.width);
        EXPECT_EQ(g.perRow, k.perRow) << k.width;
        const QRect last = g.rect(g.perRow - 1);
        EXPECT_TRUE(g.perRow == 1 || last.left() + last.width() <= k.width - 6) << k.width;
    }
    const TileGrid g = TileGrid::forImageArea({50, 41}, 472);
    EXPECT_EQ(g.rect(0), QRect(10, 10, 56, 47));
    EXPECT_EQ(g.rect(8), QRect(76, 67, 56, 47));
    EXPECT_EQ(g.contentHeight(8), 10 + 57 + 47 + 10);
    EXPECT_EQ(g.contentHeight(0), 0);
}

TEST(TileGrid, APointHitsATileStrictlyInside) {
    const TileGrid g = TileGrid::forImageArea({50, 41}, 472);
    const int n = 10;
    EXPECT_EQ(g.indexAt(QPoint(11, 11), n), 0);
    EXPECT_EQ(g.indexAt(QPoint(10, 30), n), -1); // on the left edge
    EXPECT_EQ(g.indexAt(QPoint(66, 30), n), -1); // on the right edge (left + width)
    EXPECT_EQ(g.indexAt(QPoint(70, 30), n), -1); // in the gap
    EXPECT_EQ(g.indexAt(QPoint(100, 80), n), 8);
    EXPECT_EQ(g.indexAt(QPoint(200, 80), n), -1); // past the last tile
    EXPECT_EQ(g.indexAt(QPoint(-5, -5), n), -1);
    // The rows that reach into a band of the content.
    EXPECT_EQ(g.rowsIn(0, 9, n), std::make_pair(0, -1));
    EXPECT_EQ(g.rowsIn(0, 10, n), std::make_pair(0, 0));
    EXPECT_EQ(g.rowsIn(57, 68, n), std::make_pair(1, 1)); // the gap under row 0, then row 1
    EXPECT_EQ(g.rowsIn(56, 1000, n), std::make_pair(0, 1));
}

// A source that hands out a wide picture and remembers which tiles were asked for.
class WideSource : public TDizTileView::Source {
public:
    QImage TilePicture(int index) override {
        asked.insert(index);
        QImage p(40, 10, QImage::Format_RGB32);
        p.fill(Qt::blue);
        return p;
    }
    bool TileSelected(int index) const override { return selected.count(index) > 0; }
    bool TileUnreadable(int) const override { return false; }
    void TilesInView(int first, int last) override { inView = {first, last}; }

    std::set<int> asked;
    std::set<int> selected;
    std::pair<int, int> inView{-1, -1};
};

class TileViewTest : public ShownWindow {
protected:
    void SetUp() override {
        ShownWindow::SetUp();
        view = new TDizTileView(&window);
        view->setGeometry(0, 0, 300, 200);
        view->SetSource(&source);
        view->show();
    }
    QImage shot() { return view->viewport()->grab().toImage(); }

    WideSource source;
    TDizTileView* view = nullptr;
};

TEST_F(TileViewTest, AHundredThousandTilesCostTheScreenInView) {
    view->SetTiles(100000, TileGrid::forImageArea({50, 50}, view->AreaWidth()));
    settle();
    view->viewport()->repaint();
    ASSERT_FALSE(source.asked.empty());
    EXPECT_LE(source.asked.size(), 20u);
    EXPECT_EQ(*source.asked.begin(), 0);
    EXPECT_EQ(source.inView.first, 0);
    EXPECT_EQ(source.inView.second, *source.asked.rbegin());
    // Far down, only the tiles there are asked for.
    source.asked.clear();
    view->SetPosition(view->Grid().rect(50000).top());
    view->viewport()->repaint();
    ASSERT_FALSE(source.asked.empty());
    EXPECT_LE(*source.asked.begin(), 50000);
    EXPECT_GE(*source.asked.begin(), 50000 - 2 * view->Grid().perRow);
    EXPECT_LE(source.asked.size(), 25u);
}

TEST_F(TileViewTest, PicturesKeepTheirProportionsAndSelectedTilesAreFramed) {
    view->SetTiles(2, TileGrid::forImageArea({50, 50}, view->AreaWidth()));
    source.selected = {1};
    settle();
    const QImage s = shot();
    const QRect tile = view->TileRect(0);
    // A 4:1 picture in a square area: 50 x 12 across the middle, the tile's colour above it.
    const QPoint centre = tile.center();
    EXPECT_EQ(QColor(s.pixel(centre)), QColor(Qt::blue));
    EXPECT_EQ(QColor(s.pixel(centre.x(), tile.top() + 8)), TDizTileView::TileColor());
    EXPECT_EQ(QColor(s.pixel(centre.x(), tile.bottom() - 8)), TDizTileView::TileColor());
    // The unselected tile has no frame, the selected one a red one.
    EXPECT_NE(QColor(s.pixel(tile.left() + 1, centre.y())), TDizTileView::FrameColor());
    const QRect second = view->TileRect(1);
    EXPECT_EQ(QColor(s.pixel(second.left() + 1, second.center().y())), TDizTileView::FrameColor());
}

TEST_F(TileViewTest, PressesAndScrollsAreReportedInTheViewportsCoordinates) {
    view->SetTiles(200, TileGrid::forImageArea({50, 50}, view->AreaWidth()));
    settle();
    QSignalSpy down(view, &TDizTileView::OnMouseDown);
    QSignalSpy up(view, &TDizTileView::OnMouseUp);
    QSignalSpy scrolled(view, &TDizTileView::OnVScroll);
    view->ScrollLines(2);
    EXPECT_EQ(view->Position(), 32);
    ASSERT_EQ(scrolled.size(), 1);
    EXPECT_EQ(scrolled[0][1].toInt(), 32);
    EXPECT_EQ(view->TileRect(0).top(), 10 - 32);
    QTest::mouseClick(view->viewport(), Qt::LeftButton, Qt::ShiftModifier, QPoint(20, 30));
    ASSERT_EQ(down.size(), 1);
    ASSERT_EQ(up.size(), 1);
    EXPECT_EQ(down[0][2].value<Qt::KeyboardModifiers>(), Qt::ShiftModifier);
    EXPECT_EQ(QPoint(down[0][3].toInt(), down[0][4].toInt()), QPoint(20, 30));
    // The last row can be scrolled fully into view, and no further.
    view->SetPosition(1 << 30);
    EXPECT_EQ(view->Position() + view->viewport()->height(), view->Grid().contentHeight(200));
}

} // namespace
} // namespace korvid::test
