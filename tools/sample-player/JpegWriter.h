#pragma once

#include <QByteArray>
#include <QImage>

namespace sampleplayer {

// The picture as a baseline JPEG written by libjpeg; throws std::runtime_error on failure. A
// non-empty `exif` block ("Exif\0\0" and its TIFF data) goes into an APP1 marker, as a camera
// writes its orientation there.
QByteArray writeJpeg(const QImage& picture, int quality = 90, const QByteArray& exif = {});

} // namespace sampleplayer
