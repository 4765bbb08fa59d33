#include "FormSkin.h"

#include <QLinearGradient>
#include <QPainter>
#include <QWidget>
#include <QWindow>

namespace suite {

QRegion roundedRegion(const QSize& size, int ellipse) {
    const int w = size.width(), h = size.height();
    const int e = std::min({ellipse, w, h});
    const int r = e / 2;
    QRegion region(r, 0, w - 2 * r, h);
    region += QRegion(0, r, w, h - 2 * r);
    region += QRegion(0, 0, e, e, QRegion::Ellipse);
    region += QRegion(w - e, 0, e, e, QRegion::Ellipse);
    region += QRegion(0, h - e, e, e, QRegion::Ellipse);
    region += QRegion(w - e, h - e, e, e, QRegion::Ellipse);
    return region;
}

void paintWindowFace(QPainter& p, const QSize& size, int titleHeight, int footHeight) {
    const QRect all(QPoint(0, 0), size);
    p.fillRect(all, skin::kBody);

    QLinearGradient title(0, 0, 0, titleHeight);
    title.setColorAt(0, skin::kTitleTop);
    title.setColorAt(1, skin::kTitleBottom);
    p.fillRect(QRect(0, 0, size.width(), titleHeight), title);
    // A thin accent under the title strip.
    p.fillRect(QRect(0, titleHeight, size.width(), 2), QColor(75, 149, 229));

    if (footHeight > 0) {
        const QRect foot(0, size.height() - footHeight, size.width(), footHeight);
        QLinearGradient g(0, foot.top(), 0, foot.bottom());
        g.setColorAt(0, QColor(226, 231, 238));
        g.setColorAt(1, QColor(214, 220, 229));
        p.fillRect(foot, g);
        p.fillRect(QRect(0, foot.top(), size.width(), 1), skin::kBodyEdge);
    }
    // The outline, drawn inside the region so the rounded corners keep an edge.
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(QColor(23, 32, 45), 1));
    p.setBrush(Qt::NoBrush);
    const qreal radius = skin::kCornerEllipse / 2.0;
    p.drawRoundedRect(QRectF(all).adjusted(0.5, 0.5, -0.5, -0.5), radius, radius);
    p.setRenderHint(QPainter::Antialiasing, false);
}

void paintCard(QPainter& p, const QRect& rect) {
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(skin::kBodyEdge, 1));
    p.setBrush(skin::kCard);
    p.drawRoundedRect(QRectF(rect).adjusted(0.5, 0.5, -0.5, -0.5), 6, 6);
    p.restore();
}

void paintBadge(QPainter& p, const QRect& rect, const QString& symbol, qreal pointSize) {
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(75, 149, 229));
    const qreal radius = std::min(rect.width(), rect.height()) / 4.4;
    p.drawRoundedRect(rect, radius, radius);
    p.setPen(Qt::white);
    QFont mark = p.font();
    mark.setPointSizeF(pointSize);
    mark.setBold(true);
    p.setFont(mark);
    p.drawText(rect, Qt::AlignCenter, symbol);
    p.restore();
}

void styleTab(QWidget* tab, bool chosen) {
    QFont f = tab->font();
    f.setBold(chosen);
    tab->setFont(f);
    QPalette pal = tab->palette();
    pal.setColor(QPalette::ButtonText, chosen ? QColor(Qt::black) : skin::kTabOtherText);
    tab->setPalette(pal);
}

void CardPanel::paintEvent(QPaintEvent*) {
    QPainter p(this);
    paintCard(p, rect());
}

bool startWindowMove(QWidget* window) {
    QWindow* handle = window ? window->window()->windowHandle() : nullptr;
    return handle && handle->startSystemMove();
}

} // namespace suite
