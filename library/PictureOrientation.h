#pragma once

// The orientation a picture's Exif data gives (1 to 8, as the Exif standard numbers them), and
// what it takes to show the stored pixels upright.

#include <QByteArrayView>
#include <QImage>

namespace korvid::picture {

// The orientation in an Exif block ("Exif\0\0" and a TIFF header, as a JPEG's APP1 holds it),
// or 1 when the block has none or cannot be read. Reads only inside `exif`.
int exifOrientation(QByteArrayView exif);

// True for the orientations that swap width and height (5 to 8).
inline bool swapsSides(int orientation) {
    return orientation >= 5 && orientation <= 8;
}

// `stored` turned and mirrored as `orientation` asks, so that it shows upright.
QImage applyOrientation(const QImage& stored, int orientation);

} // namespace korvid::picture
