#include "PhotoPictures.h"

#include <QBuffer>
#include <QColor>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <cmath>
#include <stdexcept>

namespace sampleplayer {

namespace {

// Segments a..g of a digit, as boxes in a 4 x 7 grid of the cell.
void drawDigit(QPainter& p, int digit, const QRectF& cell) {
    static const char* const kSegments[10] = {"abcdef", "bc",     "abdeg", "abcdg",   "bcfg",
                                              "acdfg",  "acdefg", "abc",   "abcdefg", "abcdfg"};
    const qreal u = cell.width() / 4;
    // Segments overlap at the corners so that the digits read as solid strokes.
    const qreal l = cell.left(), t = cell.top();
    const QRectF boxes[7] = {
        {l, t, 4 * u, u},                 // a
        {l + 3 * u, t, u, 4 * u},         // b
        {l + 3 * u, t + 3 * u, u, 4 * u}, // c
        {l, t + 6 * u, 4 * u, u},         // d
        {l, t + 3 * u, u, 4 * u},         // e
        {l, t, u, 4 * u},                 // f
        {l, t + 3 * u, 4 * u, u},         // g
    };
    QPainterPath strokes;
    strokes.setFillRule(Qt::WindingFill);
    for (const char* s = kSegments[digit % 10]; *s; ++s)
        strokes.addRect(boxes[*s - 'a']);
    p.drawPath(strokes.simplified()); // one outline around the whole digit
}

uint8_t clampByte(double v) {
    return uint8_t(std::clamp(std::lround(v), 0L, 255L));
}

struct Ycc {
    double y, cb, cr;
};

// Studio-range luma and chroma of one pixel.
Ycc toYcc(const uchar* rgb) {
    const double r = rgb[0], g = rgb[1], b = rgb[2];
    return {16 + (65.738 * r + 129.057 * g + 25.064 * b) / 256,
            128 + (-37.945 * r - 74.494 * g + 112.439 * b) / 256,
            128 + (112.439 * r - 94.154 * g - 18.285 * b) / 256};
}

} // namespace

QImage samplePicture(int number, int width, int height, uint32_t seed) {
    QImage img(width, height, QImage::Format_RGB888);
    const int hue = int((seed * 47u + uint32_t(number) * 71u) % 360u);
    QLinearGradient gradient(0, 0, width, height);
    gradient.setColorAt(0, QColor::fromHsv(hue, 200, 250));
    gradient.setColorAt(1, QColor::fromHsv((hue + 150) % 360, 230, 90));
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    p.fillRect(img.rect(), gradient);
    const qreal s = std::min(width, height);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(230, 30, 30));
    p.drawEllipse(QRectF(s * 0.05, s * 0.05, s * 0.3, s * 0.3));
    p.setBrush(QColor(30, 200, 40));
    p.drawRect(QRectF(width - s * 0.35, s * 0.05, s * 0.3, s * 0.3));
    p.setBrush(QColor(40, 60, 230));
    QPainterPath triangle;
    triangle.moveTo(s * 0.05, height - s * 0.05);
    triangle.lineTo(s * 0.35, height - s * 0.05);
    triangle.lineTo(s * 0.2, height - s * 0.35);
    triangle.closeSubpath();
    p.drawPath(triangle);

    const QString digits = QString::number(number);
    const qreal cellW = s * 0.16, cellH = cellW * 7 / 4, gap = cellW * 0.3;
    const qreal totalW = digits.size() * cellW + (digits.size() - 1) * gap;
    qreal x = (width - totalW) / 2;
    p.setBrush(Qt::white);
    p.setPen(QPen(Qt::black, std::max<qreal>(1, s / 150)));
    for (QChar c : digits) {
        drawDigit(p, c.digitValue(), QRectF(x, (height - cellH) / 2, cellW, cellH));
        x += cellW + gap;
    }
    p.end();
    return img;
}

Placement placeInBox(const QSize& picture, int boxWidth, int boxHeight) {
    const double scale = std::min(double(boxWidth) / picture.width(), double(boxHeight) / picture.height());
    const int w = std::clamp(int(std::lround(picture.width() * scale)), 1, boxWidth);
    const int h = std::clamp(int(std::lround(picture.height() * scale)), 1, boxHeight);
    Placement p;
    p.horizontalPadding = (boxWidth - w) / 2;
    p.verticalPadding = (boxHeight - h) / 2;
    // The content fills the box less two equal bars, so the reader's cut lands on it exactly.
    p.contentWidth = boxWidth - 2 * p.horizontalPadding;
    p.contentHeight = boxHeight - 2 * p.verticalPadding;
    return p;
}

QImage boxedPicture(const QImage& picture, const Placement& p, int w, int h, int left, int top) {
    QImage box(w, h, QImage::Format_RGB888);
    box.fill(Qt::black);
    const QImage scaled =
        picture.scaled(p.contentWidth, p.contentHeight, Qt::IgnoreAspectRatio, Qt::SmoothTransformation)
            .convertToFormat(QImage::Format_RGB888);
    QPainter painter(&box);
    painter.drawImage(left, top, scaled);
    return box;
}

QByteArray encodeRgb565(const QImage& box, int rowBytes, bool bigEndian, int totalSize) {
    QByteArray out(totalSize, '\0');
    for (int y = 0; y < box.height() && qint64(y + 1) * rowBytes <= totalSize; ++y) {
        const uchar* src = box.constScanLine(y);
        char* dst = out.data() + qsizetype(y) * rowBytes;
        for (int x = 0; x < box.width() && 2 * x + 1 < rowBytes; ++x, src += 3) {
            const uint16_t v = uint16_t((src[0] >> 3) << 11 | (src[1] >> 2) << 5 | src[2] >> 3);
            dst[2 * x] = char(bigEndian ? v >> 8 : v & 0xFF);
            dst[2 * x + 1] = char(bigEndian ? v & 0xFF : v >> 8);
        }
    }
    return out;
}

QByteArray encodeRgb555(const QImage& box, int rowBytes, int totalSize) {
    QByteArray out(totalSize, '\0');
    for (int y = 0; y < box.height() && qint64(y + 1) * rowBytes <= totalSize; ++y) {
        const uchar* src = box.constScanLine(y);
        char* dst = out.data() + qsizetype(y) * rowBytes;
        for (int x = 0; x < box.width() && 2 * x + 1 < rowBytes; ++x, src += 3) {
            // The phone keeps the top bit set.
            const uint16_t v = uint16_t(0x8000 | (src[0] >> 3) << 10 | (src[1] >> 3) << 5 | src[2] >> 3);
            dst[2 * x] = char(v & 0xFF);
            dst[2 * x + 1] = char(v >> 8);
        }
    }
    return out;
}

QByteArray encodeUyvyInterlaced(const QImage& box, int totalSize) {
    QByteArray out(totalSize, '\0');
    const int w = box.width(), h = box.height();
    for (int line = 0; line < h; ++line) {
        const int stored = line % 2 == 0 ? line / 2 : h / 2 + line / 2;
        const uchar* src = box.constScanLine(line);
        auto* dst = reinterpret_cast<uchar*>(out.data()) + qsizetype(stored) * w * 2;
        for (int x = 0; x + 1 < w; x += 2) {
            const Ycc a = toYcc(src + 3 * x), b = toYcc(src + 3 * x + 3);
            dst[2 * x] = clampByte((a.cb + b.cb) / 2);
            dst[2 * x + 1] = clampByte(a.y);
            dst[2 * x + 2] = clampByte((a.cr + b.cr) / 2);
            dst[2 * x + 3] = clampByte(b.y);
        }
    }
    return out;
}

QByteArray encodePlanar420(const QImage& box, int totalSize) {
    QByteArray out(totalSize, '\0');
    const int w = box.width(), h = box.height();
    auto* luma = reinterpret_cast<uchar*>(out.data());
    uchar* cb = luma + qsizetype(w) * h;
    uchar* cr = cb + qsizetype(w / 2) * (h / 2);
    for (int y = 0; y + 1 < h; y += 2) {
        const uchar* top = box.constScanLine(y);
        const uchar* bottom = box.constScanLine(y + 1);
        for (int x = 0; x + 1 < w; x += 2) {
            const Ycc q[4] = {toYcc(top + 3 * x), toYcc(top + 3 * x + 3), toYcc(bottom + 3 * x),
                              toYcc(bottom + 3 * x + 3)};
            luma[qsizetype(y) * w + x] = clampByte(q[0].y);
            luma[qsizetype(y) * w + x + 1] = clampByte(q[1].y);
            luma[qsizetype(y + 1) * w + x] = clampByte(q[2].y);
            luma[qsizetype(y + 1) * w + x + 1] = clampByte(q[3].y);
            cb[qsizetype(y / 2) * (w / 2) + x / 2] = clampByte((q[0].cb + q[1].cb + q[2].cb + q[3].cb) / 4);
            cr[qsizetype(y / 2) * (w / 2) + x / 2] = clampByte((q[0].cr + q[1].cr + q[2].cr + q[3].cr) / 4);
        }
    }
    return out;
}

QByteArray pngBytes(const QImage& picture) {
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    if (!picture.save(&buffer, "PNG"))
        throw std::runtime_error("cannot write a PNG");
    return bytes;
}

} // namespace sampleplayer
