#pragma once

#include <QByteArray>
#include <QImage>

#include <cstdint>

namespace sampleplayer {

// A picture a person recognises in a screenshot: a two-colour gradient, a circle, a square and
// a triangle in fixed places, and `number` in large segment digits at the centre. RGB888.
QImage samplePicture(int number, int width, int height, uint32_t seed);

// Where a picture lands in a store's W x H box: scaled to fit, with equal bars either side.
struct Placement {
    int contentWidth = 0;
    int contentHeight = 0;
    int verticalPadding = 0;   // rows of bar above (and at least below) the content
    int horizontalPadding = 0; // columns of bar left (and at least right) of the content
};
Placement placeInBox(const QSize& picture, int boxWidth, int boxHeight);

// The picture scaled to the placement and drawn on black at (left, top) of a w x h box.
QImage boxedPicture(const QImage& picture, const Placement& p, int w, int h, int left, int top);

// The picture as a PNG file's bytes; throws std::runtime_error when it cannot be written.
QByteArray pngBytes(const QImage& picture);

// Pixel encodings of a box, each into `totalSize` bytes (the rest zero).
QByteArray encodeRgb565(const QImage& box, int rowBytes, bool bigEndian, int totalSize);
QByteArray encodeRgb555(const QImage& box, int rowBytes, int totalSize);
// UYVY with the even lines in the first half of the rows and the odd lines in the second.
QByteArray encodeUyvyInterlaced(const QImage& box, int totalSize);
// Planar 4:2:0: the luma plane, then the Cb and the Cr planes at half size.
QByteArray encodePlanar420(const QImage& box, int totalSize);

} // namespace sampleplayer
