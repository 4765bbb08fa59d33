// The photo half of TiPod: loading the photo database into albums, images and the mode list.

#include "ChunkReader.h"
#include "iPodcomponent.h"
#include "PhotoRecords.h"
#include "PlayerPathResolver.h"
#include "ThumbnailGeometry.h"
#include "TiPodError.h"

#include <QFile>
#include <QFileInfo>

#include <bitset>

namespace korvid {

using namespace photo;

namespace {

constexpr int kSectionCount = 3;
constexpr int32_t kImageSection = 1;
constexpr int32_t kAlbumSection = 2;
constexpr int32_t kLastSectionType = 3;

} // namespace

void TiPod::PhotoResolverDeleter::operator()(PlayerPathResolver* resolver) const {
    delete resolver;
}

void TiPod::read_photodatabase() {
    // Each load starts a fresh directory cache: the player in the drive may have changed.
    photoResolver_.reset(new PlayerPathResolver);
    loadPhotoDatabase(photoResolver_->resolve(ipodlocation, QStringLiteral("Photos/Photo Database")),
                      PhotoSource::Drive);
}

void TiPod::read_photodatabasefortouch() {
    loadPhotoDatabase(photoLocalFile(QStringLiteral("Pdbp.ant")), PhotoSource::Touch);
}

void TiPod::loadPhotoDatabase(const QString& path, PhotoSource source) {
    if (path.isEmpty() || !QFileInfo(path).isFile())
        return;
    PhotoAlbums.clear();
    PhotoImagesIDList.clear();
    PhotoImagesPOSList.clear();
    photoIndexById_.clear();
    PhotoDatabase.clear();
    PhotomhsdList = {};

    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return;
    PhotoDatabase = file.readAll();
    file.close();

    // Each section is read on its own: a database cut short keeps every album and image that
    // lies before the cut.
    std::bitset<kLastSectionType + 1> met;
    try {
        ChunkReader r(PhotoDatabase);
        r.seek(4);
        qint64 start = r.readInt32();
        r.skip(4); // total length, not needed
        for (int i = 0; i < kSectionCount; ++i) {
            r.seek(start + 4);
            const int32_t header = r.readInt32();
            const int32_t total = r.readInt32();
            const int32_t type = r.readInt32();
            if (type >= 1 && type <= kLastSectionType) {
                PhotomhsdList[size_t(type)] = {total, header, int32_t(start)};
                met.set(size_t(type));
            }
            ChunkReader::requireForward(total, start);
            start += total;
        }
    } catch (const TiPodError&) {
        // The sections met before the bad one are still read.
    }

    if (met[kImageSection]) {
        const TSectionEntry& images = PhotomhsdList[kImageSection];
        PhotoImagesPointer = images.start;
        PhotoImagesHeaderlength = images.headerLength;
        PhotoImagesTotallength = images.totalLength;
    }
    if (met[kAlbumSection]) {
        try {
            readPhotoAlbums(PhotomhsdList[kAlbumSection]);
        } catch (const TiPodError&) {
            // Albums read so far stay.
        }
    } else {
        PhotoAlbumsItems.clear();
    }
    int32_t imageCount = -1;
    if (met[kImageSection]) {
        try {
            imageCount = readPhotoImages(PhotomhsdList[kImageSection]);
        } catch (const TiPodError&) {
            imageCount = -1; // the list was cut short: the first image may not be whole
        }
    }
    // With exactly one image the mode list is left as it was.
    if (source == PhotoSource::Drive && imageCount >= 0 && imageCount != 1)
        buildPhotoModeList();
}

void TiPod::readPhotoAlbums(const TSectionEntry& section) {
    ChunkReader r(PhotoDatabase);
    const qint64 list = qint64(section.start) + section.headerLength;
    r.seek(list + 4);
    const int32_t header = r.readInt32();
    const int32_t count = boundedCount(r.readInt32(), r.size(), list + header);
    PhotoAlbumsItems = QVector<QStringList>(count);
    r.seek(list + header);
    // Items of all albums together can be no more than the bytes can hold.
    qint64 itemBudget = r.size() / kChunkFieldsBytes;
    for (int32_t i = 0; i < count; ++i) {
        const qint64 album = r.position();
        r.skip(4);
        const int32_t albumHeader = r.readInt32();
        const int32_t albumTotal = r.readInt32();
        r.skip(4);
        const int32_t items = r.readInt32();

        const qint64 name = album + albumHeader;
        r.seek(name + 4);
        const int32_t nameHeader = r.readInt32();
        const int32_t nameTotal = r.readInt32();
        r.readUInt16(); // type, not needed
        r.seek(name + nameHeader);
        const int32_t n = r.readInt32();
        r.skip(8);
        PhotoAlbums.append(r.readUtf8(n));
        QStringList& entry = PhotoAlbumsItems[i];
        entry.append(QString::number(i));

        r.seek(name + nameTotal);
        for (int32_t j = 0; j < items; ++j) {
            if (--itemBudget < 0)
                throw TiPodError(QStringLiteral("Too many album items"));
            const qint64 item = r.position();
            r.skip(8);
            const int32_t itemTotal = r.readInt32();
            r.skip(4);
            entry.append(QString::number(r.readInt32()));
            ChunkReader::requireForward(itemTotal, item);
            r.seek(item + itemTotal);
        }
        if (i + 1 < count)
            ChunkReader::requireForward(albumTotal, album);
        r.seek(album + albumTotal);
    }
}

int32_t TiPod::readPhotoImages(const TSectionEntry& section) {
    ChunkReader r(PhotoDatabase);
    const qint64 list = qint64(section.start) + section.headerLength;
    r.seek(list + 4);
    const int32_t header = r.readInt32();
    const int32_t declared = r.readInt32();
    const int32_t count = boundedCount(declared, r.size(), list + header);
    r.seek(list + header);
    for (int32_t i = 0; i < count; ++i) {
        const qint64 image = r.position();
        r.skip(8);
        const int32_t total = r.readInt32();
        r.skip(4);
        const int32_t id = r.readInt32();
        PhotoImagesIDList.append(QString::number(id));
        PhotoImagesPOSList.append(QString::number(image));
        if (!photoIndexById_.contains(id)) // a lookup finds the first image of an identifier
            photoIndexById_.insert(id, int(PhotoImagesIDList.size() - 1));
        if (i + 1 < count)
            ChunkReader::requireForward(total, image);
        r.seek(image + total);
    }
    return declared;
}

void TiPod::buildPhotoModeList() {
    if (PhotoImagesPOSList.isEmpty())
        return;
    try {
        ChunkReader r(PhotoDatabase);
        forEachImageChild(r, PhotoImagesPOSList.constFirst().toLongLong(),
                          [&](int32_t type, qint64 child, int32_t header) {
                              if (type == kFullResolutionChild)
                                  PhotoHadOriResolutiom = true;
                              const PictureRecord rec = readPictureRecord(r, child + header);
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
