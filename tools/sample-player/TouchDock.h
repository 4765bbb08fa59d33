#pragma once

#include "MediaLibraryWriter.h"
#include "MusicSample.h"

#include <QSize>
#include <QString>
#include <QVector>

namespace sampleplayer {

// A sample whose songs live where an iPod touch keeps them (iTunes_Control/Music/...).
MusicSample makeTouchSample(const MusicSampleOptions& options);

struct TouchDockOptions {
    bool compressed = true;  // also iTunesCDB beside iTunesDB
    int readDelayMs = 0;     // the touch's simulated link: a pause before every read
    bool photos = true;      // the touch's photo content (below)
    int cameraPictures = 4;  // camera-roll pictures, at least 4 (one of each layout and original kind)
    int originalWidth = 640; // camera originals are originalWidth x 3/4 of it
    int modernCamera = 6;    // camera-roll items of the iOS 15 touch (writeModernTouchPhotos)
    // iPod touches of iOS 5 and later beside the others, each keeping its music in its own
    // library (MediaLibrary.sqlitedb) made from `modernSongs`; see writeModernTouch.
    QList<MediaLayout> modern;
    MusicSampleOptions modernSongs = defaultModernSongs();

    static MusicSampleOptions defaultModernSongs() {
        MusicSampleOptions o;
        o.songs = 12;
        o.playlists = 2;
        o.seed = 9;
        o.minFileSize = 1000;
        o.maxFileSize = 300000;
        return o;
    }
};

// What the touch's photo content holds, for tests to compare against.
struct TouchPhotoLibraryRow {
    QString directory;
    QString filename;
    int savedAssetType = 0;
    int thumbnailIndex = 0;
    bool inJournalOnly = false; // written after the last checkpoint: only in Photos.sqlite-wal
};
struct TouchCameraPicture {
    QString folder;    // 100APPLE
    QString thumbnail; // device path of the camera-roll thumbnail, below the root
    QString original;  // device path of the original, below the root
};
struct TouchPhotos {
    QVector<TouchCameraPicture> camera;
    QVector<TouchPhotoLibraryRow> library;
};

// The photo content of an iPod touch below `root`: the classic Photo Database with its stores
// (F3009_1 and F3039_1 among them) and originals, the 120 x 120 store, a Photos.sqlite in WAL mode
// whose last rows are only in its -wal file, and a camera roll in both layouts (thumbnails under
// DCIM/100APPLE and its .MISC folder, and under PhotoData/100APPLE) with JPG, PNG and MOV
// originals.
// The classic database's sample that writeTouchPhotos puts on the touch (its pictures are what
// a reader of the touch's stores must decode).
struct PhotoSample;
PhotoSample touchPhotoSample();
TouchPhotos writeTouchPhotos(const QString& root, const TouchDockOptions& options);

// A camera-roll item of a newer touch (iOS 11 and later): no thumbnail file beside it.
struct ModernCameraItem {
    QString path;        // below the root: DCIM/100APPLE/IMG_0001.HEIC
    int orientation = 1; // Exif numbering: how the stored pixels are turned to show upright
    bool video = false;
    // Upright size of a picture; upright it shows samplePicture(number, shown, seed 13).
    QSize shown;
};
struct ModernLibraryRow {
    QString directory;
    QString filename;
    int kind = 0; // 0 photo, 1 video
    int savedAssetType = 0;
    int thumbnailIndex = -1;
    int orientation = 1;
    QSize size;
    double created = 0; // seconds from 2001
    bool inJournalOnly = false;
};
struct ModernTouchPhotos {
    QVector<ModernCameraItem> camera;
    QVector<ModernLibraryRow> library;
};

// The photo content of an iPod touch on iOS 14-15 below `root`: a camera roll under DCIM/100APPLE
// of `cameraItems` items without thumbnail files (HEIC pictures encoded with libheif, some turned
// by their irot as a camera held upright writes them, JPEG pictures with their Exif orientation,
// a movie every sixth), pictures synced from a computer, and PhotoData/Photos.sqlite in WAL mode
// with the asset table ZASSET (the last camera row and the synced rows only in its -wal). No
// 120 x 120 store, no classic Photo Database. Originals are originalWidth x 3/4 of it.
ModernTouchPhotos writeModernTouchPhotos(const QString& root, int cameraItems, int originalWidth);

// Device folder names in the dock.
inline const QString kDockTouch = QStringLiteral("iPod-touch");
inline const QString kDockPhone = QStringLiteral("iPhone");
inline const QString kDockUnpaired = QStringLiteral("iPod-unpaired");
inline const QString kDockRecovery = QStringLiteral("iPod-recovery");

// The dock folder name of the modern touch of `layout` ("iPod-touch-ios9", ...) and the library
// writeTouchDock gives it.
QString modernTouchName(MediaLayout layout);
MediaLibrarySample modernTouchSample(const TouchDockOptions& options, MediaLayout layout);
// A modern iPod touch below `root`: iTunes_Control/iTunes/MediaLibrary.sqlitedb with its journal
// files, the song files of the items on the device, and with `staleDatabase` also the iTunesCDB
// and iTunesDB a sync program left there long ago (three songs that are no longer there).
void writeModernTouch(const QString& root, const MediaLibrarySample& sample, MediaLayout layout,
                      bool staleDatabase);

// A dock folder for the simulated device backend: an iPod touch holding `sample` (database and
// song files), and three devices a connecter must leave alone, each with a plain database and
// two songs: an iPhone, an iPod touch that is not paired, and one in recovery mode; and the
// modern touches `options` asks for (the iOS 9 one with a stale database beside its library).
// Each device folder has its "<name>.ini" beside it.
void writeTouchDock(const QString& dir, const MusicSample& sample, const TouchDockOptions& options);

} // namespace sampleplayer
