#pragma once

// The music library an iPod touch keeps from iOS 5 on (MediaLibrary.sqlitedb), written as the
// device writes it in three layouts: its rows in WAL mode, the last changes left in the -wal
// journal, songs on the device beside songs that are not (cloud-only, streamed), user playlists
// beside the lists the device keeps for itself. Written from the layouts' public descriptions,
// with no code of the suite's reader.

#include "MusicSample.h"

#include <QByteArray>
#include <QImage>
#include <QString>
#include <QVector>

#include <cstdint>

namespace sampleplayer {

enum class MediaLayout {
    Ios6,  // iOS 5-6: everything of an item in item_extra, playlists packed in container_items
    Ios9,  // iOS 8-9: item_playback and item_store split off, playlists as container_item rows
    Ios15, // iOS 13-15 and later: date_added in item, no location_kind, more of everything
};
// "ios6", "ios9", "ios15"; false for any other name.
bool mediaLayoutFromName(const QString& name, MediaLayout& layout);

struct MediaItem {
    qint64 pid = 0;
    int source = -1; // the track of MediaLibrarySample::source it was made from
    QString title, artist, album, albumArtist, genre, composer, comment, grouping, eq;
    int track = 0, disc = 0, year = 0;
    double durationMs = 0;
    qint64 fileSize = 0;
    int mediaKind = 1; // the player's media type bits: 1 music, 0x20 music video, 4 podcast, ...
    int rating = 0;    // 0-100
    int plays = 0, skips = 0;
    qint64 added = 0;              // seconds from 1 Jan 2001
    qint64 played = 0;             // seconds from 1 Jan 2001, 0: never
    QString basePath;              // empty: no base location (the item is not on the device)
    QString location;              // empty: no file (streamed, cloud-only)
    bool journalOnly = false;      // inserted after the last checkpoint: only in the -wal
    bool deletedInJournal = false; // in the main file, deleted in the -wal
    QString journalTitle;          // set: the main file holds `title`, the -wal changes it to this

    bool onDevice() const { return !basePath.isEmpty() && !location.isEmpty(); }
    // The title a reader of the whole library (journal applied) sees.
    QString finalTitle() const { return journalTitle.isEmpty() ? title : journalTitle; }
};

struct MediaPlaylist {
    qint64 pid = 0;
    QString name;
    QVector<qint64> items; // in playlist order; may name items the library does not hold
    bool journalOnly = false;
};

// Album art of the layouts from iOS 9 on: a token linked to an item (entity type 0) or to an album
// (entity type 4; the writer gives albums their keys, so the album is named here), and the
// picture file the token names below iTunes_Control/iTunes/Artwork/Originals.
struct MediaArtwork {
    QString token;
    int entityType = 0; // 0: the item `itemPid`; 4: the album named `album`
    qint64 itemPid = 0;
    QString album;
    int sourceType = 300; // where the device has it from: 300 a computer's sync, 200 the cloud
    QString relativePath; // as the artwork row names it; empty: the picture is not on the device
    QByteArray file;      // the bytes at that path; empty: the row names a file that is not there
    QImage shown;         // what the picture shows
};

struct MediaLibrarySample {
    MusicSample source; // the texts and song files the items were made from
    QVector<MediaItem> items;
    QVector<MediaPlaylist> playlists; // user playlists only
    qint64 libraryPid = 0;            // the library's own list of every item
    QVector<MediaArtwork> artwork;    // written by the layouts from iOS 9 on
};

// A deterministic library from the music sample of `options` (non-ASCII texts included): every
// seventh item has no base location and every thirteenth no location (neither is on the device);
// some items are podcasts, music videos, audiobooks; with 8 songs or more the last three items and
// one playlist are only in the journal, the second item is deleted there and the third renamed.
// Its albums on the device (in the order their first items come) have art by turns: the album's
// own JPEG (beside a cloud token whose picture is not on the device), a JPEG of the album's last
// item only, none, the album's own PNG, and the album's own whose file is missing.
MediaLibrarySample makeMediaLibrarySample(const MusicSampleOptions& options);

// Writes `path`, `path`-wal and `path`-shm as the device holds them while in use. Throws
// std::runtime_error.
void writeMediaLibrary(const QString& path, const MediaLibrarySample& sample, MediaLayout layout);

// The song files of the items on the device (deleted ones left out), below the device root.
void writeMediaFiles(const QString& root, const MediaLibrarySample& sample);
// The album art pictures the sample's artwork rows name, below the device root (for the layouts
// from iOS 9 on, which have the rows).
void writeArtworkFiles(const QString& root, const MediaLibrarySample& sample);

} // namespace sampleplayer
