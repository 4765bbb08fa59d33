#include "PictureFiles.h"

#include "ArtworkDatabase.h"
#include "ImageEncoding.h"
#include "ThumbnailFormats.h"

#include <xxhash.h>

namespace korvid::exporting {

namespace {

// Raised whenever a decoder comes to show a picture otherwise: files made before are made again.
constexpr uint64_t kDecodeVersion = 1;

bool decodeArtwork(const StoredPicture& p, const QByteArray& bytes, PlayerFamily family, QImage& bitmap) {
    ArtworkPicture picture;
    picture.name = p.recordName;
    picture.formatNumber = p.formatNumber;
    picture.size = int32_t(p.size);
    picture.verticalPadding = p.verticalPadding;
    picture.horizontalPadding = p.horizontalPadding;
    return decodeArtworkPicture(picture, bytes, family, bitmap);
}

bool decodePhoto(const StoredPicture& p, const QByteArray& bytes, PlayerFamily family, QImage& bitmap) {
    return decodePhotoPicture(bytes, p.recordName, int32_t(p.size), p.verticalPadding, p.horizontalPadding,
                              family, bitmap);
}

using Decoder = bool (*)(const StoredPicture&, const QByteArray&, PlayerFamily, QImage&);
struct DecoderEntry {
    StoredPicture::Table table;
    Decoder decode;
};
constexpr DecoderEntry kDecoders[] = {
    {StoredPicture::Artwork, decodeArtwork},
    {StoredPicture::Photo, decodePhoto},
};

Decoder decoderOf(StoredPicture::Table table) {
    for (const DecoderEntry& e : kDecoders)
        if (e.table == table)
            return e.decode;
    return nullptr;
}

} // namespace

bool readStoredPicture(ExportSource& source, const StoredPicture& picture, PlayerFamily family,
                       PictureSource& out, QString& error) {
    out.bytes = source.readRange(picture.store, picture.offset, picture.size, error);
    if (out.bytes.size() != picture.size || picture.size <= 0) {
        if (error.isEmpty())
            error = QStringLiteral("the picture is empty");
        return false;
    }
    out.size = picture.size;
    // How the bytes are decoded is part of what the file is made from.
    const QByteArray how = QStringLiteral("%1 %2 %3 %4 %5 %6 %7")
                               .arg(kDecodeVersion)
                               .arg(int(picture.table))
                               .arg(picture.formatNumber)
                               .arg(picture.recordName)
                               .arg(picture.verticalPadding)
                               .arg(picture.horizontalPadding)
                               .arg(int(family))
                               .toUtf8();
    out.fingerprint = qint64(XXH3_64bits_withSeed(out.bytes.constData(), size_t(out.bytes.size()),
                                                  XXH3_64bits(how.constData(), size_t(how.size()))));
    return true;
}

bool decodeStoredPicture(const StoredPicture& picture, const QByteArray& bytes, PlayerFamily family,
                         QImage& bitmap, QString& error) {
    const Decoder decode = decoderOf(picture.table);
    if (!decode || !decode(picture, bytes, family, bitmap) || bitmap.isNull()) {
        error = QStringLiteral("the stored picture is of no kind this program decodes");
        return false;
    }
    return true;
}

QByteArray makePictureFile(const StoredPicture& picture, const QByteArray& bytes, PlayerFamily family,
                           QString& error) {
    QImage bitmap;
    if (!decodeStoredPicture(picture, bytes, family, bitmap, error))
        return {};
    QByteArray jpeg;
    if (!photo::detail::encodeJpeg(bitmap, kJpegQuality, jpeg, error))
        return {};
    return jpeg;
}

} // namespace korvid::exporting
