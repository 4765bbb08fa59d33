#include "Artwork.h"

#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>

namespace suite {

namespace {

struct Tint {
    QColor top;
    QColor bottom;
};

Tint tintOf(Artwork program) {
    switch (program) {
    case Artwork::Music:
        return {QColor(92, 166, 240), QColor(38, 104, 196)};
    case Artwork::Photo:
        return {QColor(96, 200, 160), QColor(28, 138, 110)};
    case Artwork::Launcher:
        break;
    }
    return {QColor(255, 184, 92), QColor(226, 112, 38)};
}

// A pocket player: a rounded body, a screen, a wheel with its centre button.
QRectF drawPlayer(QPainter& p, const QRectF& body, const QColor& face) {
    const qreal w = body.width();
    p.setPen(QPen(QColor(0, 0, 0, 60), w * 0.02));
    p.setBrush(face);
    p.drawRoundedRect(body, w * 0.14, w * 0.14);
    const QRectF screen(body.left() + w * 0.1, body.top() + w * 0.1, w * 0.8, body.height() * 0.42);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(30, 38, 52));
    p.drawRoundedRect(screen, w * 0.04, w * 0.04);
    const qreal wheel = w * 0.56;
    const QPointF centre(body.center().x(), screen.bottom() + (body.bottom() - screen.bottom()) / 2);
    p.setBrush(QColor(226, 230, 236));
    p.drawEllipse(centre, wheel / 2, wheel / 2);
    p.setBrush(face);
    p.drawEllipse(centre, wheel / 5, wheel / 5);
    return screen;
}

} // namespace

void drawNote(QPainter& p, const QRectF& box) {
    // Two heads joined by a beam, drawn in the box's own units.
    const qreal s = std::min(box.width(), box.height());
    const QPointF o(box.center().x() - s / 2, box.center().y() - s / 2);
    auto at = [&](qreal x, qreal y) {
        return QPointF(o.x() + x * s, o.y() + y * s);
    };
    p.save();
    p.setPen(Qt::NoPen);
    p.setBrush(Qt::white);
    QPainterPath beam;
    beam.moveTo(at(0.36, 0.2));
    beam.lineTo(at(0.84, 0.08));
    beam.lineTo(at(0.84, 0.22));
    beam.lineTo(at(0.36, 0.34));
    beam.closeSubpath();
    p.drawPath(beam);
    p.drawRect(QRectF(at(0.36, 0.2), at(0.43, 0.76)));
    p.drawRect(QRectF(at(0.77, 0.1), at(0.84, 0.66)));
    p.translate(at(0.28, 0.77));
    p.rotate(-20);
    p.drawEllipse(QPointF(0, 0), s * 0.15, s * 0.105);
    p.rotate(20);
    p.translate(at(0.69, 0.67) - at(0.28, 0.77));
    p.rotate(-20);
    p.drawEllipse(QPointF(0, 0), s * 0.15, s * 0.105);
    p.restore();
}

void drawLandscape(QPainter& p, const QRectF& box) {
    // A framed picture of hills under a sun.
    const qreal s = std::min(box.width(), box.height());
    const QRectF frame(box.center().x() - s * 0.46, box.center().y() - s * 0.36, s * 0.92, s * 0.72);
    p.save();
    p.setPen(QPen(Qt::white, s * 0.06));
    p.setBrush(Qt::NoBrush);
    p.drawRoundedRect(frame, s * 0.06, s * 0.06);
    p.setPen(Qt::NoPen);
    p.setBrush(Qt::white);
    p.drawEllipse(QPointF(frame.left() + frame.width() * 0.72, frame.top() + frame.height() * 0.3), s * 0.08,
                  s * 0.08);
    QPainterPath hills;
    hills.moveTo(frame.left() + s * 0.08, frame.bottom() - s * 0.08);
    hills.lineTo(frame.left() + frame.width() * 0.35, frame.top() + frame.height() * 0.38);
    hills.lineTo(frame.left() + frame.width() * 0.58, frame.top() + frame.height() * 0.66);
    hills.lineTo(frame.left() + frame.width() * 0.72, frame.top() + frame.height() * 0.52);
    hills.lineTo(frame.right() - s * 0.08, frame.bottom() - s * 0.08);
    hills.closeSubpath();
    p.drawPath(hills);
    p.restore();
}

QImage programIcon(Artwork program, int pixels) {
    QImage image(pixels, pixels, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    const qreal n = pixels;
    const QRectF tile(n * 0.04, n * 0.04, n * 0.92, n * 0.92);
    const Tint tint = tintOf(program);
    QLinearGradient ground(tile.topLeft(), tile.bottomLeft());
    ground.setColorAt(0, tint.top);
    ground.setColorAt(1, tint.bottom);
    p.setPen(Qt::NoPen);
    p.setBrush(ground);
    p.drawRoundedRect(tile, n * 0.2, n * 0.2);
    const QRectF inner = tile.adjusted(n * 0.18, n * 0.18, -n * 0.18, -n * 0.18);
    switch (program) {
    case Artwork::Music:
        drawNote(p, inner);
        break;
    case Artwork::Photo:
        drawLandscape(p, inner);
        break;
    case Artwork::Launcher: {
        const qreal w = inner.height() * 0.62;
        const QRectF body(inner.center().x() - w / 2, inner.top(), w, inner.height());
        const QRectF screen = drawPlayer(p, body, QColor(245, 247, 250));
        drawNote(p, screen.adjusted(screen.width() * 0.15, screen.height() * 0.1, -screen.width() * 0.15,
                                    -screen.height() * 0.1));
        break;
    }
    }
    return image;
}

QImage choicePicture(Artwork program, const QSize& size) {
    QImage image(size, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF all(QPointF(0, 0), QSizeF(size));
    const Tint tint = tintOf(program);
    QLinearGradient ground(all.topLeft(), all.bottomLeft());
    ground.setColorAt(0, tint.top.lighter(125));
    ground.setColorAt(1, tint.bottom);
    p.setPen(Qt::NoPen);
    p.setBrush(ground);
    p.drawRoundedRect(all.adjusted(1, 1, -1, -1), 14, 14);
    const qreal w = all.width() * 0.46;
    const QRectF body(all.center().x() - w / 2, all.height() * 0.1, w, w * 1.62);
    const QRectF screen = drawPlayer(p, body, QColor(245, 247, 250));
    const QRectF symbol = screen.adjusted(screen.width() * 0.12, screen.height() * 0.08,
                                          -screen.width() * 0.12, -screen.height() * 0.08);
    if (program == Artwork::Photo)
        drawLandscape(p, symbol);
    else
        drawNote(p, symbol);
    return image;
}

} // namespace suite
