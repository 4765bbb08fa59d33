#pragma once

// Where the tiles of a tile view lie: rows of equal tiles from a first place, as many to a row as
// fit the area's width. Plain arithmetic (no widgets), shared by the view that paints the tiles
// and the window logic that answers clicks and drags on them.

#include <QPoint>
#include <QRect>
#include <QSize>

#include <algorithm>

namespace korvid {

struct TileGrid {
    QPoint first{10, 10}; // the first tile's top left
    QSize tile;           // a tile's size, its border included
    QSize step;           // from one tile to the next in a row, and from one row to the next
    int perRow = 1;

    // The photo window's placing: tiles of the image area plus a border of 3 on every side, a
    // gap of 10 between them, and a row ends where the next tile would pass the area's width
    // less 6.
    static TileGrid forImageArea(QSize image, int areaWidth) {
        TileGrid g;
        g.tile = image + QSize(6, 6);
        g.step = g.tile + QSize(10, 10);
        const int room = areaWidth - 6 - g.first.x() - g.tile.width();
        g.perRow = 1 + (room > 0 && g.step.width() > 0 ? room / g.step.width() : 0);
        return g;
    }

    bool isValid() const { return tile.width() > 0 && tile.height() > 0 && perRow > 0; }

    QRect rect(int index) const {
        return QRect(first.x() + (index % perRow) * step.width(),
                     first.y() + (index / perRow) * step.height(), tile.width(), tile.height());
    }

    int rowCount(int count) const { return count <= 0 ? 0 : (count + perRow - 1) / perRow; }

    // The height of content holding `count` tiles, with the first place's margin below the last row.
    int contentHeight(int count) const {
        const int rows = rowCount(count);
        return rows == 0 ? 0 : first.y() + (rows - 1) * step.height() + tile.height() + first.y();
    }

    // The rows that reach into the band y0..y1 (content coordinates), as a first and last row;
    // last < first when none does.
    std::pair<int, int> rowsIn(int y0, int y1, int count) const {
        const int rows = rowCount(count);
        if (rows == 0 || step.height() <= 0)
            return {0, -1};
        const int low = std::max(0, floorDiv(y0 - first.y() - tile.height(), step.height()) + 1);
        const int high = std::min(rows - 1, floorDiv(y1 - first.y(), step.height()));
        return {low, high};
    }

    // The tile a point lies strictly inside (a point on a tile's edge is in none), or -1.
    int indexAt(QPoint p, int count) const {
        if (!isValid())
            return -1;
        const int col = floorDiv(p.x() - first.x(), step.width());
        const int row = floorDiv(p.y() - first.y(), step.height());
        if (col < 0 || col >= perRow || row < 0)
            return -1;
        const int index = row * perRow + col;
        if (index >= count)
            return -1;
        const QRect r = rect(index);
        const bool inside = r.left() < p.x() && p.x() < r.left() + r.width() && r.top() < p.y() &&
                            p.y() < r.top() + r.height();
        return inside ? index : -1;
    }

    static int floorDiv(int a, int b) {
        const int q = a / b;
        return (a % b != 0 && (a < 0) != (b < 0)) ? q - 1 : q;
    }
};

} // namespace korvid
