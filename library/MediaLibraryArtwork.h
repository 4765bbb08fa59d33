#pragma once

// The album art an iPod touch keeps in its own library from iOS 9 on: the artwork_token table
// links a song (entity type 0, by its item_pid) or an album (entity type 4, by its album_pid) to a
// token, and the artwork table names each token's picture file by a path below
// iTunes_Control/iTunes/Artwork/Originals (an empty path: the picture is not on the device).
// Those paths come from the device: only a short relative path of plain names is ever turned
// into a path on it.
//
//     const MediaLibraryArtwork art = readMediaLibraryArtwork(copy);  // throws TiPodError
//     for (const ArtworkLink& link : {art.songs[i].own, art.songs[i].album})
//         if (!link.devicePath.isEmpty())
//             read(link.devicePath);

#include <QString>
#include <QStringView>
#include <QVector>

#include <cstdint>
#include <vector>

namespace korvid {

class LoadBudget;
class ReadOnlySqlite;

// Where a song or its album has its art. All empty when the library links none that has a file.
struct ArtworkLink {
    QString token;
    QString relativePath; // as the library names the file, below the Originals folder
    QString devicePath;   // colon path of the picture on the device; empty when the name is refused

    bool linked() const { return !relativePath.isEmpty(); }
    bool operator==(const ArtworkLink&) const = default;
};

struct SongArtwork {
    ArtworkLink own;   // the song's own art (entity type 0)
    ArtworkLink album; // its album's (entity type 4)
};

struct MediaLibraryArtwork {
    QVector<SongArtwork> songs; // one per song, in the order readMediaLibrary lists them
    // Why the library holds no art in this form (an older layout without the tables); empty
    // when it does.
    QString absent;
};

// The device path (":iTunes_Control:iTunes:Artwork:Originals:ab:cd...") of the picture an
// artwork row names; empty unless the name is a relative path of at most kMaxArtworkPathParts
// plain names ("." and "..", empty names, ':', '\' and control characters refused) and at most
// kMaxArtworkPathChars long.
inline constexpr int kMaxArtworkPathParts = 4;
inline constexpr int kMaxArtworkPathChars = 255;
QString mediaLibraryArtworkPath(const QString& relativePath);

namespace detail {

// The art of each song whose item_pid and album_pid are given (the reader's own item scan), from
// an open library. Memory is charged to `budget`.
MediaLibraryArtwork readArtworkTables(ReadOnlySqlite& db, const std::vector<qint64>& itemPids,
                                      const std::vector<qint64>& albumPids, LoadBudget& budget);

} // namespace detail

} // namespace korvid
