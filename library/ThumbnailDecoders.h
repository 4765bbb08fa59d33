#pragma once

#include "ThumbnailGeometry.h"

#include <QByteArray>
#include <QImage>

#include <cstdint>

namespace korvid {

struct Rgb {
    uint8_t red = 0;
    uint8_t green = 0;
    uint8_t blue = 0;

    bool operator==(const Rgb&) const = default;
};

// The pixel expansions of the thumbnail stores.
Rgb expand565(uint16_t v);
Rgb expand555(uint16_t v);

// Rounds to the nearest integer, ties to even, and clamps to 0..255.
uint8_t ClampToByte(double value);

// Luma and chroma to red, green, blue as the stores define it: computed in extended precision,
// each channel through ClampToByte. The decoders reach the same bytes with integer arithmetic.
Rgb ycbcrToRgb(int y, int cb, int cr);

// The format every decoded bitmap has: 24 bits per pixel, blue, green, red in memory.
constexpr QImage::Format kBitmapFormat = QImage::Format_BGR888;

// Gives `bitmap` the bitmap format and w x h pixels. What lies inside both the old and the new
// size is kept; new pixels are white. A size below 1 in either direction leaves a null image.
void setBitmapSize(QImage& bitmap, int w, int h);

// A padding as the decoders apply it: one that would leave a negative extent counts as 0.
int usablePadding(int padding, int extent);

// Decodes one stored picture (the record's bytes, `picture`) into `bitmap`, sized as its layout
// gives: cropped layouts and mode 1 (W - 2 x hp) by (H - 2 x vp), sequential layouts W by
// (H - 2 x vp). `planar` selects the 4:2:0 form of mode 1. Paddings must already be usable.
// Returns false, leaving the bitmap alone, when `picture` is shorter than the table's size.
bool decodePicture(const QByteArray& picture, const ThumbnailGeometry& g, int vp, int hp, bool planar,
                   QImage& bitmap);

// As decodePicture for a 5-6-5 layout, with the cropped frame turned a quarter clockwise on the
// way (stored row vp becomes the bitmap's last column): (H - 2 x vp) by (W - 2 x hp).
bool decodeTurned565(const QByteArray& picture, const ThumbnailGeometry& g, int vp, int hp, QImage& bitmap);

// Decodes `rows` rows of `width` 5-5-5 pixels into the bitmap's columns 0.. from rows that
// start `rowLength` bytes apart at `data`. The caller has sized the bitmap and checked the bytes.
void decodeRows555(const uchar* data, int width, int rows, int rowLength, QImage& bitmap);

} // namespace korvid
