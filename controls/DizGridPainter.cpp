// The grid's painter: the rows in view, the scrolling columns and then the fixed ones, each cell
// coloured by the selection.

#include "DizGridInternal.h"
#include "DizGrids.h"

#include <QPainter>
#include <QPaintEvent>
#include <QScrollBar>

#include <limits>
#include <vector>

namespace korvid {

using grid::kLine;

namespace {

const QColor kDataLine(226, 230, 236);
const QColor kFixedLine(196, 201, 209);

// A row in view and where it starts.
struct Band {
    int row, y;
};

// Adds the rows `from` to `to` - 1 that show, laid from `y` down until `bottom`.
void addBands(std::vector<Band>& bands, const std::vector<int>& heights, int from, int to, int y,
              int bottom) {
    for (int r = from; r < to && y < bottom; ++r)
        if (heights[r] > 0) {
            bands.push_back({r, y});
            y += heights[r] + kLine;
        }
}

} // namespace

QColor TDizStringGrid::SelectedColor() {
    return QColor(75, 149, 229);
}
QColor TDizStringGrid::EvenRowColor() {
    return QColor(242, 245, 249);
}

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
    std::vector<Band> rows;
    addBands(rows, rowHeights_, 0, fixedRows_, 0, std::numeric_limits<int>::max());
    addBands(rows, rowHeights_, topRow_, rowCount_, fh, height);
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
