#pragma once

#include <QByteArray>
#include <QImage>

namespace sampleplayer {

// The picture as a baseline JPEG written by libjpeg; throws std::runtime_error on failure.
QByteArray writeJpeg(const QImage& picture, int quality = 90);

} // namespace sampleplayer
