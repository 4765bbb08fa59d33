#include "PictureFiles.h"

#include "ArtworkDatabase.h"
#include "ImageEncoding.h"
#include "PictureDecoder.h"
#include "ThumbnailFormats.h"

#include <xxhash.h>

namespace korvid::exporting {

namespace {

// Raised whenever a decoder comes to show a picture otherwise: files made before are made again.
constexpr uint64_t kDecodeVersion = 1;

bool decodeArtwork(const StoredPicture& p, const QByteArray& bytes, PlayerFamily family, QImage& bitmap,
                   QString&) {
    ArtworkPicture picture;
    picture.name = p.recordName;
    picture.formatNumber = p.formatNumber;
    picture.size = int32_t(p.size);
    picture.verticalPadding = p.verticalPadding;
    picture.horizontalPadding = p.horizontalPadding;
    return decodeArtworkPicture(picture, bytes, family, bitmap);
}

bool decodePhoto(const StoredPicture& p, const QByteArray& bytes, PlayerFamily family, QImage& bitmap,
                 QString&) {
    return decodePhotoPicture(bytes, p.recordName, int32_t(p.size), p.verticalPadding, p.horizontalPadding,
                              family, bitmap);
}

// A whole picture file, by its own header: JPEG, PNG or HEIC, the pixel count bounded.
bool decodeOriginal(const StoredPicture&, const QByteArray& bytes, PlayerFamily, QImage& bitmap,
                    QString& why) {
    bitmap = picture::decodePicture(bytes, QSize(), &why);
    return !bitmap.isNull();
}

// A decoder leaves `why` empty when it has nothing more to say than that it cannot decode.
using Decoder = bool (*)(const StoredPicture&, const QByteArray&, PlayerFamily, QImage&, QString& why);
struct DecoderEntry {
    StoredPicture::Table table;
    Decoder decode;
};
constexpr DecoderEntry kDecoders[] = {
    {StoredPicture::Artwork, decodeArtwork},
    {StoredPicture::Photo, decodePhoto},
    {StoredPicture::Original, decodeOriginal},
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
    if (picture.table == StoredPicture::Original) {
        qint64 size = 0, modified = 0;
        if (!source.stat(picture.store, size, modified)) {
            error = QStringLiteral("not found on the player");
            return false;
        }
        if (size > kMaxOriginalBytes) {
            error = QStringLiteral("the picture is larger than %1 MiB").arg(kMaxOriginalBytes >> 20);
            return false;
        }
        out.bytes = source.readWhole(picture.store, kMaxOriginalBytes, error);
    } else {
        out.bytes = source.readRange(picture.store, picture.offset, picture.size, error);
        if (out.bytes.size() != picture.size)
            out.bytes.clear();
    }
    if (out.bytes.isEmpty()) {
        if (error.isEmpty())
            error = QStringLiteral("the picture is empty");
        return false;
    }
    out.size = out.bytes.size();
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
    QString why;
    if (!decode || !decode(picture, bytes, family, bitmap, why) || bitmap.isNull()) {
        error = why.isEmpty() ? QStringLiteral("the stored picture is of no kind this program decodes")
                              : QStringLiteral("the picture cannot be decoded: ") + why;
        return false;
    }
    return true;
}

QByteArray makePictureFile(const StoredPicture& picture, const QByteArray& bytes, PlayerFamily family,
                           QString& error) {
    QImage bitmap;
    if (!decodeStoredPicture(picture, bytes, family, bitmap, error))
        return {};
    if (picture.table == StoredPicture::Original && picture::formatOf(bytes) == picture::Format::Jpeg)
        return bytes;
    QByteArray jpeg;
    if (!photo::detail::encodeJpeg(bitmap, kJpegQuality, jpeg, error))
        return {};
    return jpeg;
}

} // namespace korvid::exporting
