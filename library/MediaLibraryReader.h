#pragma once

// The music library an iPod touch keeps from iOS 5 on: the SQLite database MediaLibrary.sqlitedb,
// read into the suite's own song and playlist records. Both known layouts are read (iOS 5-6:
// item, item_extra and item_stats with the playlists as packed item lists in container_items;
// iOS 8 on: the same with item_playback and item_store beside them and the playlists' items as
// rows of container_item), and any layout in between or after: only columns the file has are
// asked for. Names come through the item's own keys; an item whose file is not on the device
// (streamed, cloud-only) is listed with no device path, and no device path ever leads outside
// the device's music folders.

#include "MediaLibraryArtwork.h"
#include "Song.h"

#include <QString>
#include <QStringView>
#include <QVector>

#include <cstdint>

namespace korvid {

struct MediaLibraryContent {
    QVector<TSong> songs;         // item order; songid is the 1-based position
    QVector<Tplaylist> playlists; // user playlists, container order, items in position order
    int32_t playlistcount = 0;    // the user playlists and the library's own list, if it has one
};

// Reads the library at `path`, a local copy, with its -wal journal beside it applied; neither
// file is written. `decimalPoint` shapes the size texts as a load of the other forms does.
// Throws TiPodError: a file that is no library, damage SQLite finds, more memory or time than
// the file's size allows.
MediaLibraryContent readMediaLibrary(const QString& path, const QString& decimalPoint);

// The device path, in the database's colon form (":iTunes_Control:Music:F00:ABCD.mp3"), of an item
// whose base location is `basePath` (empty where the layout has none) and whose location is
// `location`; empty when there is no file to name or when the path would lead outside the
// device's music folders (iTunes_Control/Music, Purchases, Podcasts, CloudAssets,
// LoFiCloudAssets), through "." or "..", or through names holding ":", "\" or control
// characters. "/var/mobile/Media/" in front, the device's own media root, is the one absolute
// form taken.
QString mediaLibraryDevicePath(const QString& basePath, const QString& location);

// Whether `name` may stand for one folder or file in a path on the device: not "." or "..", no
// ':', '\' or control characters.
bool isPlainDeviceName(QStringView name);

// The album art of each song of the library at `path` (as readMediaLibrary reads it, in its
// songs' order). Throws TiPodError as readMediaLibrary does; a library without the artwork tables
// is no error (MediaLibraryArtwork::absent says so).
MediaLibraryArtwork readMediaLibraryArtwork(const QString& path);

// What the file-type column shows for an item's media kind (the player's media type bits):
// "Music", "Music video", "Podcast", ...; empty for a kind it does not know.
QString mediaKindText(qint64 mediaKind);

} // namespace korvid
