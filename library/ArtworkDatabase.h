#pragma once

// The player's album art: iPod_Control/Artwork/ArtworkDB (iTunes_Control/Artwork on a phone) and
// its stores F<number>_1.ithmb beside it. The database has the Photo Database's layout and is
// read through the same walks; each image lists the pictures the player keeps of one piece of
// art, in several sizes.
//
//     const ArtworkDatabase art = ArtworkDatabase::parse(bytes);
//     if (const ArtworkImage* image = art.imageOf(song))
//         if (const ArtworkPicture* p = largestArtworkPicture(*image, family))
//             decodeArtworkPicture(*p, storeBytes, family, bitmap);

#include "Song.h"
#include "ThumbnailFormats.h"

#include <QByteArray>
#include <QHash>
#include <QImage>
#include <QString>
#include <QVector>

#include <cstdint>

namespace korvid {

// One stored picture of a piece of art, as its record gives it.
struct ArtworkPicture {
    QString name;             // its store in colon form, below the artwork folder: ":F1028_1.ithmb"
    int32_t formatNumber = 0; // the record's own number of its store, else the name's F<number>_
    int32_t offset = 0;       // of the picture in its store
    int32_t size = 0;         // byte size
    int verticalPadding = 0;
    int horizontalPadding = 0;
    int height = 0; // the art's size inside the stored frame, as the record gives it
    int width = 0;
};

struct ArtworkImage {
    uint32_t id = 0;       // what a track's artwork link names
    uint64_t songDbid = 0; // the track that names no link is joined by its dbid
    QVector<ArtworkPicture> pictures;
};

class ArtworkDatabase {
public:
    // Reads the database; damage ends the image list where it lies and the images before it
    // stay. Memory is bounded by a budget of the bytes' size.
    static ArtworkDatabase parse(const QByteArray& bytes);

    const QVector<ArtworkImage>& images() const { return images_; }

    // The art of a track as the player finds it: the image the track's link names (a link that
    // names no image means no art), else the first image that names the track's dbid.
    const ArtworkImage* imageOf(const TSong& song) const;

private:
    QVector<ArtworkImage> images_;
    QHash<uint32_t, int> byId_;
    QHash<uint64_t, int> byDbid_;
};

// How a picture is decoded: by its store's format where the table knows the store for the
// player's family, else by the photo size table; nothing when neither knows its byte size.
ThumbnailDecodeChoice chooseArtworkDecode(const ArtworkPicture& picture, PlayerFamily family);

// The decodable picture of the image with the most pixels; nullptr when none can be decoded.
const ArtworkPicture* largestArtworkPicture(const ArtworkImage& image, PlayerFamily family);

// Decodes a picture from its bytes (`bytes` = the record's size read at its offset): the bars of
// its paddings are cut off. False, leaving the bitmap alone, when it cannot be decoded.
bool decodeArtworkPicture(const ArtworkPicture& picture, const QByteArray& bytes, PlayerFamily family,
                          QImage& bitmap);

} // namespace korvid
