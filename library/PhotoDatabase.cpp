// The photo half of TiPod: loading the photo database into albums, images and the mode list.

#include "ChunkReader.h"
#include "FileIsReady.h"
#include "iPodcomponent.h"
#include "PhotoRecords.h"
#include "PlayerPathResolver.h"
#include "ThumbnailGeometry.h"
#include "TiPodError.h"

#include <unistd.h>

namespace korvid {

using namespace photo;

void TiPod::PhotoResolverDeleter::operator()(PlayerPathResolver* resolver) const {
    delete resolver;
}

void TiPod::read_photodatabase() {
    // Each load starts a fresh directory cache: the player in the drive may have changed.
    photoResolver_.reset(new PlayerPathResolver);
    loadPhotoDatabase(photoResolver_->openFile(ipodlocation, QStringLiteral("Photos/Photo Database")),
                      PhotoSource::Drive);
    readPhotoPlayerFamily();
}

void TiPod::read_photodatabasefortouch() {
    photoFamily_ = PlayerFamily::Unknown; // the copies are a phone's, whose stores keep the size table
    const QString path = photoLocalFile(QStringLiteral("Pdbp.ant"));
    loadPhotoDatabase(path.isEmpty() ? -1 : openRegularFile(path), PhotoSource::Touch);
}

void TiPod::sharePhotoDatabase(const TiPod& from) {
    PhotoHadOriResolutiom = from.PhotoHadOriResolutiom;
    PhotoAlbumsItems = from.PhotoAlbumsItems;
    PhotoModeList = from.PhotoModeList;
    PhotoAlbums = from.PhotoAlbums;
    PhotoImagesPointer = from.PhotoImagesPointer;
    PhotoImagesHeaderlength = from.PhotoImagesHeaderlength;
    PhotoImagesTotallength = from.PhotoImagesTotallength;
    PhotomhsdList = from.PhotomhsdList;
    PhotoDatabase = from.PhotoDatabase;
    PhotoImagesIDList = from.PhotoImagesIDList;
    PhotoImagesPOSList = from.PhotoImagesPOSList;
    photoIndexById_ = from.photoIndexById_;
    photoFamily_ = from.photoFamily_;
    ipodlocation = from.ipodlocation;
    FProcessInstalledPath = from.FProcessInstalledPath;
    photoResolver_.reset(new PlayerPathResolver);
}

void TiPod::loadPhotoDatabase(int fd, PhotoSource source) {
    if (fd < 0)
        return;
    struct Close {
        int fd;
        ~Close() { ::close(fd); }
    } close{fd};
    PhotoAlbums.clear();
    PhotoImagesIDList.clear();
    PhotoImagesPOSList.clear();
    photoIndexById_.clear();
    PhotoDatabase.clear();
    PhotomhsdList = {};
    try {
        PhotoDatabase = readWholeFile(fd, QStringLiteral("Photo Database"));
    } catch (const std::exception&) {
        return; // unreadable, too large or out of memory: nothing was loaded
    }

    // Each section is read on its own: a database cut short keeps every album and image that
    // lies before the cut.
    const Sections sections = photo::walkSections(PhotoDatabase);
    for (int32_t type = 1; type <= kLastSectionType; ++type)
        if (sections.met[size_t(type)]) {
            const Section& s = sections.at[size_t(type)];
            PhotomhsdList[size_t(type)] = {s.totalLength, s.headerLength, s.start};
        }
    const auto& met = sections.met;

    if (met[kImageSection]) {
        const TSectionEntry& images = PhotomhsdList[kImageSection];
        PhotoImagesPointer = images.start;
        PhotoImagesHeaderlength = images.headerLength;
        PhotoImagesTotallength = images.totalLength;
    }
    // Out of memory or over the budget ends a list like any bad byte: what was read stays.
    LoadBudget budget(PhotoDatabase.size());
    if (met[kAlbumSection]) {
        try {
            readPhotoAlbums(PhotomhsdList[kAlbumSection], budget);
        } catch (const std::exception&) {
            // Albums read so far stay.
        }
    } else {
        PhotoAlbumsItems.clear();
    }
    int32_t imageCount = -1;
    if (met[kImageSection]) {
        try {
            imageCount = readPhotoImages(PhotomhsdList[kImageSection], budget);
        } catch (const std::exception&) {
            imageCount = -1; // the list was cut short: the first image may not be whole
        }
    }
    // With exactly one image the mode list is left as it was.
    if (source == PhotoSource::Drive && imageCount >= 0 && imageCount != 1)
        buildPhotoModeList();
}

// Memory one list entry of decimal text costs, whatever its digits.
constexpr qint64 kNumberTextBytes = qint64(sizeof(QString)) + 32;

void TiPod::readPhotoAlbums(const TSectionEntry& section, LoadBudget& budget) {
    ChunkReader r(PhotoDatabase, &budget);
    const qint64 list = qint64(section.start) + section.headerLength;
    r.seek(list + 4);
    const int32_t header = r.readInt32();
    // Every album needs its own fields, so the table sized here costs no more than its bytes.
    const int32_t count = boundedCount(r.readInt32(), r.size(), list + header);
    r.charge(qint64(count) * qint64(sizeof(QStringList)));
    PhotoAlbumsItems = QVector<QStringList>(count);
    r.seek(list + header);
    for (int32_t i = 0; i < count; ++i) {
        const qint64 album = r.position();
        r.skip(4);
        const int32_t albumHeader = r.readInt32();
        const int32_t albumTotal = r.readInt32();
        r.skip(4);
        const int32_t items = r.readInt32();
        // The name and items lie inside the album: albums cannot share one long name or item run.
        ChunkReader::requireLength(albumTotal, album, kChunkFieldsBytes);
        const qint64 end = album + albumTotal;

        const qint64 name = album + albumHeader;
        ChunkReader::requireInside(album, end, name, kChildFieldsBytes);
        r.seek(name + 4);
        const int32_t nameHeader = r.readInt32();
        const int32_t nameTotal = r.readInt32();
        r.readUInt16(); // type, not needed
        r.seek(name + nameHeader);
        const int32_t n = r.readInt32();
        r.skip(8);
        ChunkReader::requireInside(album, end, r.position(), n);
        PhotoAlbums.append(r.readUtf8(n));
        QStringList& entry = PhotoAlbumsItems[i];
        r.charge(kNumberTextBytes);
        entry.append(QString::number(i));

        r.seek(name + nameTotal);
        for (int32_t j = 0; j < items; ++j) {
            const qint64 item = r.position();
            ChunkReader::requireInside(album, end, item, kChunkFieldsBytes);
            r.skip(8);
            const int32_t itemTotal = r.readInt32();
            r.skip(4);
            const int32_t id = r.readInt32();
            ChunkReader::requireLength(itemTotal, item, kChunkFieldsBytes);
            r.charge(kNumberTextBytes);
            entry.append(QString::number(id));
            r.seek(item + itemTotal);
        }
        r.seek(end);
    }
}

int32_t TiPod::readPhotoImages(const TSectionEntry& section, LoadBudget& budget) {
    ChunkReader r(PhotoDatabase, &budget);
    return forEachImage(r, {section.totalLength, section.headerLength, section.start},
                        [&](qint64 image, int32_t id) {
                            // Two texts and an index entry per image.
                            r.charge(2 * kNumberTextBytes + 32);
                            PhotoImagesIDList.append(QString::number(id));
                            PhotoImagesPOSList.append(QString::number(image));
                            // A lookup finds the first image of an identifier.
                            if (!photoIndexById_.contains(id))
                                photoIndexById_.insert(id, int(PhotoImagesIDList.size() - 1));
                        });
}

void TiPod::buildPhotoModeList() {
    if (PhotoImagesPOSList.isEmpty())
        return;
    try {
        ChunkReader r(PhotoDatabase);
        forEachImageChild(r, PhotoImagesPOSList.constFirst().toLongLong(),
                          [&](int32_t type, qint64 child, int32_t header, qint64 childEnd) {
                              if (type == kFullResolutionChild)
                                  PhotoHadOriResolutiom = true;
                              const PictureRecord rec = readPictureRecord(r, child + header, childEnd);
                              const ThumbnailGeometry* g = geometryOfSize(rec.size);
                              const QString mode = QString::number(g ? g->mode : 0);
                              if (!PhotoModeList.contains(mode))
                                  PhotoModeList.append(mode);
                              return false;
                          });
    } catch (const TiPodError&) {
        // The modes met before the bad child stay.
    }
}

} // namespace korvid
