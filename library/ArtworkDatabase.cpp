#include "ArtworkDatabase.h"

#include "ChunkReader.h"
#include "PhotoRecords.h"
#include "ThumbnailDecoders.h"
#include "TiPodError.h"

namespace korvid {

using namespace photo;

namespace {

constexpr int32_t kThumbnailChild = 2;
constexpr int kSongDbidAt = 20;     // inside an image's fields, 8 bytes
constexpr int kFormatNumberAt = 16; // inside a picture record's fields
constexpr int kUnusablePadding = 1000;

ArtworkPicture readPicture(ChunkReader& r, qint64 start, qint64 childEnd) {
    const PictureRecord rec = readPictureRecord(r, start, childEnd);
    ArtworkPicture p;
    p.verticalPadding = r.readUInt16();
    p.horizontalPadding = r.readUInt16();
    p.height = r.readUInt16();
    p.width = r.readUInt16();
    p.offset = rec.offset;
    p.size = rec.size;
    p.name = readPictureName(r, rec);
    if (rec.headerLength >= kFormatNumberAt + 4) {
        r.seek(rec.start + kFormatNumberAt);
        p.formatNumber = r.readInt32();
    }
    if (p.formatNumber <= 0)
        p.formatNumber = thumbnailFormatNumber(p.name);
    return p;
}

// The image's pictures; damage inside the image ends its own list only, keeping the pictures
// read before it: the walk of the image list goes on by the image's length.
void readPictures(ChunkReader& r, qint64 image, ArtworkImage& out) {
    try {
        forEachImageChild(r, image, [&](int32_t type, qint64 child, int32_t header, qint64 childEnd) {
            if (type != kThumbnailChild)
                return false;
            r.charge(qint64(sizeof(ArtworkPicture)));
            out.pictures.append(readPicture(r, child + header, childEnd));
            return false;
        });
    } catch (const TiPodError&) {
        // The pictures read so far stay.
    }
}

int usable(int padding, int extent) {
    return usablePadding(padding > kUnusablePadding ? 0 : padding, extent);
}

// Pixels a decode of the picture shows; 0 when it cannot be decoded.
qint64 shownPixels(const ArtworkPicture& p, const ThumbnailDecodeChoice& choice) {
    int w = 0, h = 0;
    if (choice.format) {
        w = choice.format->width;
        h = choice.format->height;
    } else if (choice.geometry) {
        w = choice.geometry->width;
        h = choice.geometry->height;
    } else {
        return 0;
    }
    return qint64(w - 2 * usable(p.horizontalPadding, w)) * (h - 2 * usable(p.verticalPadding, h));
}

} // namespace

ArtworkDatabase ArtworkDatabase::parse(const QByteArray& bytes) {
    ArtworkDatabase db;
    const Sections sections = walkSections(bytes);
    if (!sections.met[kImageSection])
        return db;
    LoadBudget budget(bytes.size());
    ChunkReader r(bytes, &budget);
    try {
        forEachImage(r, sections.at[kImageSection], [&](qint64 image, int32_t id) {
            r.charge(qint64(sizeof(ArtworkImage)) + 64);
            ArtworkImage& out = db.images_.emplaceBack();
            out.id = uint32_t(id);
            r.seek(image + 4);
            const int32_t header = r.readInt32();
            if (header >= kSongDbidAt + 8) {
                r.seek(image + kSongDbidAt);
                const uint32_t low = uint32_t(r.readInt32());
                out.songDbid = uint64_t(uint32_t(r.readInt32())) << 32 | low;
            }
            readPictures(r, image, out);
        });
    } catch (const std::exception&) {
        // Damage or the budget ends the list; the images before it stay.
    }
    // The first image of an identifier or a dbid is the one found, as the player's software
    // finds it.
    for (int i = 0; i < db.images_.size(); ++i) {
        const ArtworkImage& image = db.images_[i];
        if (!db.byId_.contains(image.id))
            db.byId_.insert(image.id, i);
        if (image.songDbid != 0 && !db.byDbid_.contains(image.songDbid))
            db.byDbid_.insert(image.songDbid, i);
    }
    return db;
}

const ArtworkImage* ArtworkDatabase::imageOf(const TSong& song) const {
    if (song.artworkid != 0) {
        const auto it = byId_.constFind(song.artworkid);
        return it == byId_.constEnd() ? nullptr : &images_[*it];
    }
    if (song.dbid == 0)
        return nullptr;
    const auto it = byDbid_.constFind(song.dbid);
    return it == byDbid_.constEnd() ? nullptr : &images_[*it];
}

ThumbnailDecodeChoice chooseArtworkDecode(const ArtworkPicture& picture, PlayerFamily family) {
    ThumbnailDecodeChoice choice;
    const ThumbnailFormat* f = findArtworkFormat(picture.formatNumber, family);
    if (f && (picture.size == f->pictureBytes() || picture.size == f->slotBytes))
        choice.format = f;
    else
        choice.geometry = geometryOfSize(picture.size);
    return choice;
}

const ArtworkPicture* largestArtworkPicture(const ArtworkImage& image, PlayerFamily family) {
    const ArtworkPicture* best = nullptr;
    qint64 most = 0;
    for (const ArtworkPicture& p : image.pictures) {
        const qint64 pixels = shownPixels(p, chooseArtworkDecode(p, family));
        if (pixels > most) {
            most = pixels;
            best = &p;
        }
    }
    return best;
}

bool decodeArtworkPicture(const ArtworkPicture& picture, const QByteArray& bytes, PlayerFamily family,
                          QImage& bitmap) {
    const ThumbnailDecodeChoice choice = chooseArtworkDecode(picture, family);
    if (choice.format) {
        const ThumbnailFormat& f = *choice.format;
        return decodeFormatPicture(bytes, f, usable(picture.verticalPadding, f.height),
                                   usable(picture.horizontalPadding, f.width), bitmap);
    }
    if (!choice.geometry)
        return false;
    const ThumbnailGeometry& g = *choice.geometry;
    return decodePicture(bytes, g, usable(picture.verticalPadding, g.height),
                         usable(picture.horizontalPadding, g.width), false, bitmap);
}

} // namespace korvid
