#pragma once

#include "PhotoDbWriter.h"

#include <QByteArray>
#include <QImage>
#include <QMap>
#include <QString>
#include <QVector>

#include <cstdint>

namespace sampleplayer {

// One stored picture of an image: its record, its bytes in the store, and what a reader must
// decode from it (the part of the stored box that the mode's layout shows, before quantising).
struct EncodedThumbnail {
    PhotoChild child;
    QByteArray bytes;
    QImage expected;
};

// Fits `picture` into the store of table mode 1 to 20 and encodes it as that store keeps its
// pictures; `planar` picks the 4:2:0 store of mode 1 ("F1067_1.ithmb") over the UYVY one.
EncodedThumbnail encodeThumbnail(const QImage& picture, int mode, bool planar = false);

// The name of the store file of a mode, in colon form (":Thumbs:F1024_1.ithmb").
QString storeName(int mode, bool planar = false);

// Thumbnail files being filled: each picture is appended to its store and gets its offset.
class StoreFiles {
public:
    // Appends the picture's bytes to the store the child names and sets the child's offset.
    void add(EncodedThumbnail& t);
    const QMap<QString, QByteArray>& files() const { return files_; } // key: path below the root

private:
    QMap<QString, QByteArray> files_;
};

// Path below a device's root of a colon-form name: ":Thumbs:F1024_1.ithmb" -> Photos/Thumbs/F1024_1.ithmb.
QString photosPath(const QString& colonName);

struct StoredPicture {
    int32_t imageId = 0;
    int mode = 0;
    QImage expected;
};

struct PhotoSampleOptions {
    int images = 6;
    int cameraPictures = 4;
    uint32_t seed = 1;
};

struct PhotoSample {
    // A player mounted as a drive: every mode of the table, full-resolution files.
    PhotoDbDescription player;
    QMap<QString, QByteArray> playerFiles; // path below the root -> bytes, the database included
    QVector<StoredPicture> playerPictures;
    QVector<int32_t> missingFullResolution; // images whose full-resolution file is not written

    // A phone or touch: its own stores, pictures flagged as full resolution, the camera roll.
    PhotoDbDescription touch;
    QMap<QString, QByteArray> touchFiles; // path below the device's root
    QVector<StoredPicture> touchPictures;
    QVector<QImage> cameraPictures; // 120 x 120, one per slot of the camera roll's store
};

// A deterministic sample: pictures of several shapes (so most stores pad them), albums with
// names in several scripts, and one image whose full-resolution file is missing.
PhotoSample makePhotoSample(const PhotoSampleOptions& options);

// The files the photo connecter fetches from the touch, under its local names.
QMap<QString, QByteArray> touchDataFolderFiles(const PhotoSample& sample);

// Writes each file below `root`, creating folders; throws std::runtime_error on failure.
void writeTree(const QString& root, const QMap<QString, QByteArray>& files);

} // namespace sampleplayer
