#pragma once

// The files the export makes from pictures the player keeps in its stores: an album's cover
// (cover.jpg), a photo that the player keeps only as thumbnails. The stored bytes are read from
// the source, decoded by the decoder of their store's table and written by libjpeg-turbo.
//
// A decoder for another kind of picture (a HEIC original decoded with libheif, say) is one more
// StoredPicture::Table value and one more entry in kDecoders (PictureFiles.cpp); nothing else of
// the export changes.

#include "ExportPlan.h"
#include "ExportSource.h"

#include <QByteArray>
#include <QImage>
#include <QString>

namespace korvid::exporting {

inline constexpr int kJpegQuality = 92;
// A picture file of the player's own (StoredPicture::Original) larger than this is not read: an
// album's art is a few hundred KiB, and a picture of the most pixels the decoder takes is less.
inline constexpr qint64 kMaxOriginalBytes = qint64(32) << 20;

// A stored picture as read from the player, and what the record keeps of it: its size and a
// fingerprint of its bytes and of how they are decoded (a file made from other bytes, or decoded
// otherwise, is made again).
struct PictureSource {
    QByteArray bytes;
    qint64 size = 0;
    qint64 fingerprint = 0;
};

// False with `error` set when the player does not hold the picture.
bool readStoredPicture(ExportSource& source, const StoredPicture& picture, PlayerFamily family,
                       PictureSource& out, QString& error);

// The picture decoded (paddings cut off, turned upright). False with `error` set when no decoder
// knows it.
bool decodeStoredPicture(const StoredPicture& picture, const QByteArray& bytes, PlayerFamily family,
                         QImage& bitmap, QString& error);

// A JPEG file of the picture, or empty with `error` set. A picture file of the player's own
// that is a JPEG and decodes is that file as it is: a second lossy pass would only lose detail.
QByteArray makePictureFile(const StoredPicture& picture, const QByteArray& bytes, PlayerFamily family,
                           QString& error);

} // namespace korvid::exporting
