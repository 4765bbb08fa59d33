#include "DizGridInternal.h"
#include "DizGrids.h"

#include <QPainter>
#include <QPaintEvent>
#include <QScrollBar>

#include <vector>

namespace korvid {

using grid::kLine;

namespace {

const QColor kDataLine(226, 230, 236);
const QColor kFixedLine(196, 201, 209);

} // namespace

QColor TDizStringGrid::SelectedColor() {
    return QColor(75, 149, 229);
}
QColor TDizStringGrid::EvenRowColor() {
    return QColor(242, 245, 249);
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
