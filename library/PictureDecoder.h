#pragma once

// Camera-roll pictures of an iPod touch (HEIC, JPEG, PNG) decoded into upright 24-bit images:
// small for a tile, whole for an export. The pictures come from the device, so every size is
// checked before anything is allocated for it, and a picture that cannot be decoded fails alone
// with a reason for a person. Safe to call from any thread; nothing is shared between calls.
//
//     QString why;
//     const QImage tile = picture::tileImage(path, QSize(99, 99), &why);  // on a worker thread
//     if (tile.isNull())
//         showBlankTile(why);

#include <QByteArrayView>
#include <QImage>
#include <QSize>
#include <QString>

namespace korvid::picture {

// A picture whose header claims more than this is refused before its pixels are decoded: 64
// million pixels is more than any camera of such a device takes (12 to 48 megapixels).
constexpr qint64 kMaxPixels = qint64(1) << 26;
// No side may be longer than this, whatever the area.
constexpr int kMaxSide = 1 << 15;
// A picture file larger than this is not read at all.
constexpr qint64 kMaxFileBytes = qint64(256) << 20;

enum class Format { Unknown, Heif, Jpeg, Png };

// The format by the first bytes (at least 12), not by the file name.
Format formatOf(QByteArrayView head);

// The picture fitted inside `box` (aspect kept, never larger than the picture), upright. A HEIC
// gives its embedded thumbnail when that covers the box, a JPEG is decoded at the smallest
// scale that covers it. A null image when it cannot be decoded; `error` then says why.
QImage tileImage(const QString& path, QSize box, QString* error = nullptr);
// The whole picture, upright.
QImage fullImage(const QString& path, QString* error = nullptr);

// The same from bytes in memory; an empty `box` asks for the whole picture.
QImage decodePicture(QByteArrayView bytes, QSize box, QString* error = nullptr);

// `image` fitted inside `box` with its aspect kept; never made larger.
QImage fitInside(const QImage& image, QSize box);

} // namespace korvid::picture
