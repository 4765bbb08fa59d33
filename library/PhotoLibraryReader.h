#pragma once

// The photo library database of an iPod touch (PhotoData/Photos.sqlite, the connecter's local
// copy with its journal beside it), read-only with ReadOnlySqlite. Three layouts are known:
// the oldest keeps its pictures in a table "Photo"; later systems in the generic-asset table
// ZGENERICASSET; from iOS 14 on the same rows are in ZASSET. Which columns a table has is read
// from the file; a column that is not there reads as not given.
//
//     PhotoLibraryReader library(copy);              // throws TiPodError
//     if (library.hasAssetTable())
//         for (const PhotoLibraryAsset& a : library.assets())
//             show(a.directory + u'/' + a.filename);

#include "ReadOnlySqlite.h"

#include <QDateTime>
#include <QList>
#include <QString>

#include <memory>
#include <optional>

namespace korvid {

struct PhotoLibraryAsset {
    QString directory; // below the media root: "DCIM/100APPLE"
    QString filename;  // "IMG_0001.HEIC"
    QString title;     // the "Photo" table's title (the others have none)
    qint64 savedAssetType = 0;
    // The slot of the 120 x 120 store; none when the value is not a decimal number.
    std::optional<int> thumbnailIndex;
    // 0 a photo, 1 a video, -1 not given.
    int kind = -1;
    int width = 0;
    int height = 0;
    QDateTime created; // invalid when not given
};

enum class PhotoAssetTable { None, GenericAsset, Asset };

class PhotoLibraryReader {
public:
    // A library that has more rows than this is read up to here.
    static constexpr int kRowLimit = 200000;

    explicit PhotoLibraryReader(const QString& path);
    ~PhotoLibraryReader();

    bool hasPhotoTable() const;
    // The generic-asset table where the file has it, else the newer asset table.
    PhotoAssetTable assetTable() const;
    bool hasAssetTable() const { return assetTable() != PhotoAssetTable::None; }

    // Rows in the table's order. Throw TiPodError when the file cannot be read.
    QList<PhotoLibraryAsset> photoTableRows();
    QList<PhotoLibraryAsset> assets();

private:
    std::unique_ptr<ReadOnlySqlite> db_;
};

// A thumbnail index as the rows keep it: decimal text (or a number) of at least 0.
std::optional<int> photoThumbnailIndex(const QString& text);

} // namespace korvid
