#pragma once

#include <QByteArray>
#include <QImage>
#include <QString>

namespace photo::detail {

// The whole file's bytes, or false with `error` set.
bool encodeJpeg(const QImage& bitmap, int quality, QByteArray& out, QString& error);
bool encodeBmp(const QImage& bitmap, QByteArray& out, QString& error);

} // namespace photo::detail
