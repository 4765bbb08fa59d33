#pragma once

// The per-format decoders behind PictureDecoder.h. Each returns the picture upright, fitted so
// that it covers `box` where it can do that cheaply (an empty box: whole), or a null image with
// the reason in `error`.

#include <QByteArrayView>
#include <QImage>
#include <QSize>
#include <QString>

namespace korvid::picture::detail {

// The source of a HEIF file: its bytes are read as libheif asks for them.
struct HeifSource {
    virtual ~HeifSource() = default;
    virtual qint64 size() const = 0;
    // Exactly `n` bytes at `at`, or false.
    virtual bool read(qint64 at, void* into, qint64 n) const = 0;
};

QImage decodeHeif(const HeifSource& source, QSize box, QString* error);
QImage decodeJpeg(QByteArrayView bytes, QSize box, QString* error);
QImage decodePng(QByteArrayView bytes, QSize box, QString* error);

// Whether a picture of w x h may be decoded; `error` says why not.
bool sizeAllowed(qint64 width, qint64 height, QString* error);

} // namespace korvid::picture::detail
