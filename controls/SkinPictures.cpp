/*
 * Loads skin strips from resources, cuts them into frames, and paints a frame stretched to any
 * size while keeping its edges: nine pieces for DrawStretchedBorders, three horizontal ones for
 * DrawThreeSlice. SkinPicture caches each strip by name, SkinFrame cuts it into equal frames, and
 * the draw functions stretch one frame.
 */
#include "SkinPictures.h"

#include <QHash>
#include <QPainter>

#include <algorithm>

namespace korvid {

QImage SkinPicture(const QString& name) {
    // Painting asks for the same few strips over and over; decode each once per program.
    static QHash<QString, QImage> cache;
    auto it = cache.find(name);
    if (it == cache.end())
        it = cache.insert(name, QImage(QStringLiteral(":/skins/") + name + QStringLiteral(".png")));
    return it.value();
}

QImage SkinFrame(const QImage& strip, int frames, int index) {
    if (strip.isNull() || frames < 1 || index < 0 || index >= frames)
        return {};
    // Frames are equal slices; a width that does not divide leaves its last pixels unused.
    const int width = strip.width() / frames;
    return strip.copy(index * width, 0, width, strip.height());
}

namespace {

// Splits a length into (start part, stretched middle, end part) for a source of `size` pixels
// whose middle pixel sits at size / 2.
struct Slices {
    int srcStart, srcEnd; // lengths of the kept parts in the source
    int dstStart, dstEnd; // their lengths in the target
    int middle;           // target length filled by the middle line
};

Slices slice(int size, int target) {
    const int start = size / 2;
    const int end = size - start - 1;
    // A 9-pixel source keeps 4 pixels on each side and stretches pixel 4; into 75 pixels the
    // middle fills 67.
    Slices s{start, end, start, end, target - start - end};
    if (s.middle < 0) {
        // When the target is too short, the ends are cut to share it: 9 into 5 gives 2, 3 and no
        // middle.
        s.dstStart = std::min(start, target / 2);
        s.dstEnd = std::min(end, target - s.dstStart);
        s.middle = target - s.dstStart - s.dstEnd;
    }
    return s;
}

} // namespace

void DrawStretchedBorders(QPainter& painter, const QImage& frame, const QRect& target) {
    if (frame.isNull() || target.isEmpty())
        return;
    const Slices h = slice(frame.width(), target.width());
    const Slices v = slice(frame.height(), target.height());
    // A cut end is taken from the source's outer edge, so shrunk corners lose their inner pixels.
    const int sx[3] = {0, h.srcStart, frame.width() - h.dstEnd};
    const int sw[3] = {h.dstStart, 1, h.dstEnd};
    const int dx[3] = {target.left(), target.left() + h.dstStart, target.left() + h.dstStart + h.middle};
    const int dw[3] = {h.dstStart, h.middle, h.dstEnd};
    const int sy[3] = {0, v.srcStart, frame.height() - v.dstEnd};
    const int sh[3] = {v.dstStart, 1, v.dstEnd};
    const int dy[3] = {target.top(), target.top() + v.dstStart, target.top() + v.dstStart + v.middle};
    const int dh[3] = {v.dstStart, v.middle, v.dstEnd};
    for (int row = 0; row < 3; ++row)
        for (int col = 0; col < 3; ++col)
            if (dw[col] > 0 && dh[row] > 0 && sw[col] > 0 && sh[row] > 0)
                painter.drawImage(QRect(dx[col], dy[row], dw[col], dh[row]), frame,
                                  QRect(sx[col], sy[row], sw[col], sh[row]));
}

void DrawThreeSlice(QPainter& painter, const QImage& frame, const QRect& target, int cap) {
    if (frame.isNull() || target.isEmpty())
        return;
    // Each cap is limited by `cap`, half the frame and the target: cap 4, frame 20, target 100
    // give caps of 4 and a 92-pixel middle stretched from the frame's 12 middle pixels.
    const int left = std::min({cap, frame.width() / 2, target.width() / 2});
    const int right = std::min({cap, frame.width() - left - 1, target.width() - left});
    const int middle = target.width() - left - right;
    const int h = target.height();
    painter.drawImage(QRect(target.left(), target.top(), left, h), frame, QRect(0, 0, left, frame.height()));
    if (middle > 0)
        painter.drawImage(QRect(target.left() + left, target.top(), middle, h), frame,
                          QRect(left, 0, std::max(1, frame.width() - left - right), frame.height()));
    painter.drawImage(QRect(target.right() - right + 1, target.top(), right, h), frame,
                      QRect(frame.width() - right, 0, right, frame.height()));
}

} // namespace korvid
