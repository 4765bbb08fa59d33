#pragma once

#include <QString>
#include <QVector>

#include <cstdint>

namespace sampleplayer {

// One data object of a track: a string (types 1-14 and others that carry text) or, when
// `rawSize` is set, a non-string object of exactly that many bytes.
struct SampleObject {
    int32_t type = 0;
    QString text;
    int32_t rawSize = -1;

    bool isRaw() const { return rawSize >= 0; }
};

struct SampleTrack {
    int32_t id = 0;
    QVector<SampleObject> objects; // in file order
    qint64 fileSize = -1;          // bytes of the song file; -1 writes no file
    QString diskPath;              // path of the file below the player root as written on disk
    int32_t trackNumber = 0;
    int32_t disc = 0;
    int32_t year = 0;
    // What the player counted, as the database keeps it.
    int32_t rating = 0; // 0-100
    int32_t playCount = 0;
    int32_t skipCount = 0;
    uint32_t lastPlayed = 0; // seconds from 1904 in the player's time, 0 = never
    uint64_t dbid = 0;
    uint32_t artworkLink = 0; // the artwork image the track names; 0: joined by its dbid

    // The text of the first string object of `type`, or an empty string.
    QString text(int32_t type) const;
};

struct SamplePlaylist {
    QString name;
    QVector<int32_t> ids;
    bool master = false;
    int32_t prefsSize = 0x288;          // size of the non-string object behind the name
    bool itemTotalIncludesChild = true; // how the item's total length counts its data object
};

struct MusicSample {
    QVector<SampleTrack> tracks;
    QVector<SamplePlaylist> playlists; // the master playlist first when present
};

struct MusicSampleOptions {
    int songs = 20;
    int playlists = 2;
    uint32_t seed = 1;
    qint64 minFileSize = 4096;
    qint64 maxFileSize = 65536;
    bool files = true;
};

// A deterministic sample: every string field, non-ASCII texts, non-string objects under and
// over 1024 bytes behind the strings, a master playlist and `playlists` user playlists, and
// file names on disk in a case that differs from the database for every tenth song.
MusicSample makeMusicSample(const MusicSampleOptions& options);

// String object types and the fields they fill.
enum StringType : int32_t {
    Title = 1,
    Location = 2,
    Album = 3,
    Artist = 4,
    Genre = 5,
    FileType = 6,
    EQ = 7,
    Comment = 8,
    Category = 9,
    Composer = 12,
    Grouping = 13,
    DescriptionText = 14,
    Podcast15 = 15,
    AlbumArtist = 22,
};

} // namespace sampleplayer
