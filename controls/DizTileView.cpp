/*
 * Paints a scrolling grid of tiles straight onto the viewport, asking the Source for each tile's
 * picture, unreadable mark and selection while painting, then telling it which tiles were painted.
 * TileGrid places tile i in content coordinates; TileRect shifts that by the scroll bar's value,
 * so the bar's position is the only scroll state. SetTiles must come after the grid is known: it
 * resizes the scroll range first so the requested position is clamped to it. Resizes refresh the
 * range, and scroll changes are forwarded as OnVScroll.
 */
#include "DizTileView.h"

#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>
#include <QStyle>

namespace korvid {

namespace {
constexpr int kBorder = 3; // between a tile's edge and its image area
constexpr int kLine = 16;  // pixels per scrolled line
} // namespace

TDizTileView::TDizTileView(QWidget* parent) : QAbstractScrollArea(parent) {
    // The one-pixel box frame is painted over by event() in borderColor_.
    setFrameStyle(QFrame::Box | QFrame::Plain);
    setLineWidth(1);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    viewport()->setAutoFillBackground(true);
    QPalette pal = viewport()->palette();
    pal.setColor(QPalette::Window, Qt::white);
    viewport()->setPalette(pal);
    verticalScrollBar()->setSingleStep(kLine);
    // Each change of the bar, by wheel, drag, SetPosition or ScrollLines, is forwarded once with
    // the new value.
    connect(verticalScrollBar(), &QScrollBar::valueChanged, this,
            [this](int value) { Q_EMIT OnVScroll(this, value); });
    resize(185, 41);
}

void TDizTileView::SetSource(Source* source) {
    source_ = source;
    viewport()->update();
}

void TDizTileView::SetTiles(int count, const TileGrid& grid, int position) {
    // An invalid grid shows no tiles at all, and a negative count is treated as zero.
    count_ = grid.isValid() ? std::max(0, count) : 0;
    grid_ = grid;
    // The range is set before the value so that setValue clamps `position` to the new content;
    // scrolling to 5000 in a 700-pixel range lands on 700.
    updateScrollBar();
    verticalScrollBar()->setValue(position);
    viewport()->update();
}

int TDizTileView::AreaWidth() const {
    // The rows wrap as if the scroll bar were there: they do not move when it appears.
    const int bar = verticalScrollBar()->isVisible() ? 0 : style()->pixelMetric(QStyle::PM_ScrollBarExtent);
    return viewport()->width() - bar;
}

void TDizTileView::UpdateTile(int index) {
    // Indices outside 0..count_-1 are ignored, so an owner can report pictures for tiles that are
    // gone.
    if (index >= 0 && index < count_)
        viewport()->update(TileRect(index));
}

void TDizTileView::UpdateTiles() {
    viewport()->update();
}

QRect TDizTileView::TileRect(int index) const {
    // Grid rects are in content coordinates; at position 120 a tile at y 150 is drawn at y 30.
    return grid_.rect(index).translated(0, -Position());
}

int TDizTileView::Position() const {
    return verticalScrollBar()->value();
}

void TDizTileView::SetPosition(int position) {
    verticalScrollBar()->setValue(position);
}

void TDizTileView::ScrollLines(int lines) {
    QScrollBar* bar = verticalScrollBar();
    // The single step is kLine, so ScrollLines(3) moves 48 pixels, and the bar clamps the result
    // at either end.
    bar->setValue(bar->value() + lines * bar->singleStep());
}

void TDizTileView::SetBorderColor(const QColor& color) {
    borderColor_ = color;
    // The border is painted on the scroll area itself, not the viewport, so this repaints the
    // outer widget.
    update();
}

void TDizTileView::updateScrollBar() {
    QScrollBar* bar = verticalScrollBar();
    const int height = viewport()->height();
    // The range ends where the last row meets the viewport's bottom: 1000 pixels of content in a
    // 300-pixel viewport give 0..700, and content that fits gives 0..0.
    bar->setRange(0, std::max(0, grid_.contentHeight(count_) - height));
    // Kept at least 1 while the viewport has no height yet.
    bar->setPageStep(std::max(1, height));
}

void TDizTileView::resizeEvent(QResizeEvent* event) {
    QAbstractScrollArea::resizeEvent(event);
    updateScrollBar();
}

void TDizTileView::paintEvent(QPaintEvent* event) {
    QPainter p(viewport());
    const int top = Position();
    const QRect dirty = event->rect();
    // The dirty band is turned into content coordinates so that only the rows it touches are
    // visited.
    const auto [firstRow, lastRow] = grid_.rowsIn(top + dirty.top(), top + dirty.bottom(), count_);
    int first = -1;
    int last = -1;
    for (int row = firstRow; row <= lastRow; ++row) {
        for (int col = 0; col < grid_.perRow; ++col) {
            const int index = row * grid_.perRow + col;
            // The last row may be partly filled.
            if (index >= count_)
                break;
            const QRect rect = TileRect(index);
            if (!rect.intersects(dirty))
                continue;
            paintTile(p, index, rect);
            if (first < 0)
                first = index;
            last = index;
        }
    }
    // first and last cover only tiles painted in this pass, so a repaint of one tile reports just
    // that tile.
    if (source_ && first >= 0)
        source_->TilesInView(first, last);
}

void TDizTileView::paintTile(QPainter& p, int index, const QRect& rect) {
    p.fillRect(rect, TileColor());
    const QRect area = rect.adjusted(kBorder, kBorder, -kBorder, -kBorder);
    const QImage picture = source_ ? source_->TilePicture(index) : QImage();
    if (!picture.isNull()) {
        // In proportion: a circle stays a circle whatever the tile's shape.
        const QSize fitted = picture.size().scaled(area.size(), Qt::KeepAspectRatio);
        const QRect target(area.left() + (area.width() - fitted.width()) / 2,
                           area.top() + (area.height() - fitted.height()) / 2, fitted.width(),
                           fitted.height());
        // Pictures that already fit are drawn unscaled, at their own size.
        if (fitted == picture.size())
            p.drawImage(target.topLeft(), picture);
        else
            p.drawImage(target, picture);
    } else if (source_ && source_->TileUnreadable(index)) {
        p.setPen(QPen(QColor(160, 160, 168), 1));
        // Shrunk by one so the one-pixel outline stays inside the image area.
        p.drawRect(area.adjusted(0, 0, -1, -1));
        p.drawLine(area.topLeft(), area.bottomRight());
        p.drawLine(area.topRight(), area.bottomLeft());
    }
    if (source_ && source_->TileSelected(index)) {
        p.setPen(QPen(FrameColor(), 2));
        const int l = rect.left();
        const int t = rect.top();
        const int w = rect.width();
        const int h = rect.height();
        const QPoint line[] = {
            {l + 1, t + 1}, {l + w - 1, t + 1}, {l + w - 1, t + h - 1}, {l + 1, t + h - 1}, {l + 1, t}};
        p.drawPolyline(line, 5);
    }
}

void TDizTileView::mousePressEvent(QMouseEvent* event) {
    const QPoint pos = event->position().toPoint();
    Q_EMIT OnMouseDown(this, event->button(), event->modifiers(), pos.x(), pos.y());
}

void TDizTileView::mouseReleaseEvent(QMouseEvent* event) {
    const QPoint pos = event->position().toPoint();
    Q_EMIT OnMouseUp(this, event->button(), event->modifiers(), pos.x(), pos.y());
}

bool TDizTileView::event(QEvent* event) {
    const bool result = QAbstractScrollArea::event(event);
    if (event->type() == QEvent::Paint) {
        // The base class has painted the frame by now, so the border line lands on top of it.
        QPainter p(this);
        p.setPen(borderColor_);
        p.drawRect(rect().adjusted(0, 0, -1, -1));
    }
    return result;
}

} // namespace korvid
