#pragma once

#include <QByteArray>
#include <QImage>

namespace sampleplayer {

// `stored` as a HEIC file written by libheif's HEVC encoder, as a camera writes one: the
// picture, a thumbnail that fits a `thumbnailBox` square (none when 0 or the picture is no
// larger), the turn `orientation` (Exif numbering, 1 to 8) as the file's irot/imir, and an Exif
// block that says the same orientation. Throws std::runtime_error when libheif cannot encode.
QByteArray writeHeic(const QImage& stored, int orientation = 1, int thumbnailBox = 320, int quality = 60);

// Whether this libheif can encode HEVC at all.
bool canWriteHeic();

// An Exif block ("Exif\0\0", a little-endian TIFF header and one directory) holding only the
// orientation.
QByteArray exifWithOrientation(int orientation);

} // namespace sampleplayer
