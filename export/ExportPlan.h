#pragma once

#include "Song.h"
#include "ThumbnailFormats.h"

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QVector>

#include <atomic>
#include <functional>
#include <optional>

namespace korvid {
class TiPod;
} // namespace korvid

namespace korvid::exporting {

// A naming template such as "{artist}/{album}/{track} {title}.{ext}": '/' separates folders,
// {field} stands for a tag of the song.
class NamingTemplate {
public:
    static constexpr const char* kDefault = "{artist}/{album}/{track} {title}.{ext}";

    // Nothing when the text is no usable template; `error` then says why for a person.
    static std::optional<NamingTemplate> parse(const QString& text, QString* error = nullptr);

    // The song's path below the chosen folder, '/' between components, every component cleaned
    // and capped. The path never holds an empty, "." or ".." component.
    QString render(const TSong& song) const;

private:
    struct Piece {
        bool field = false;
        QString text; // literal text, or the field's name
    };
    QVector<QVector<Piece>> components_;
};

// Bytes of one path component at most. File systems allow 255; the rest leaves room for the
// "(n)" of the unique-name rule and the ".part" of a file being written.
constexpr int kMaxComponentBytes = 200;
constexpr int kMaxExtensionBytes = 16;

// One tag made fit to stand in a file name: the suite's clean-name rules, no "/", NUL or other
// control characters, no leading dots or blanks, no trailing blanks or dots, at most `maxBytes`
// bytes of UTF-8 (cut between characters).
QString cleanComponent(const QString& text, int maxBytes = kMaxComponentBytes);

// A playlist's song: the plan's item that holds its file, and its #EXTINF text.
struct PlaylistEntry {
    int item = -1;
    QString extinf; // one line: no control characters, no line or paragraph separators
};

// What the player counted of a song, written into its copy's tags when asked for.
struct SongTags {
    int32_t rating = 0; // 0-100, twenty a star; 0 = not rated
    int32_t playCount = 0;
    int32_t skipCount = 0;
    qint64 lastPlayed = 0; // seconds since 1970 (UTC); 0 = never

    bool operator==(const SongTags&) const = default;
};
// The counts of a song as the player keeps them; lastplayed is the player's own clock, read as
// this computer's local time.
SongTags songTags(const TSong& song);
// A short text that changes whenever the tags would: what the record keeps of a tagged copy.
QString tagSignature(const SongTags& tags);

// A picture the player keeps, to be written as a JPEG file: one in a store that a table of the
// player names (Artwork, Photo), or a picture file of its own (Original: an iPod touch's album
// art, JPEG, PNG or HEIC, read whole; offset and size are not used).
struct StoredPicture {
    enum Table { Artwork, Photo, Original };
    Table table = Artwork;
    QString store; // colon path of the store (or of the picture file) on the player
    qint64 offset = 0;
    qint64 size = 0;
    int32_t formatNumber = 0; // of the store, as the record names it
    QString recordName;       // the record's own name of its store (the photo decoders go by it)
    int verticalPadding = 0;
    int horizontalPadding = 0;

    // The picture a store record names (an artwork picture or a photo thumbnail: the same
    // fields), its store below `folder` on the player.
    template <class Record> static StoredPicture of(Table table, const QString& folder, const Record& record) {
        StoredPicture p;
        p.table = table;
        p.recordName = record.name;
        p.store = folder + (record.name.startsWith(QLatin1Char(':')) ? record.name : QLatin1Char(':') + record.name);
        p.offset = record.offset;
        p.size = record.size;
        p.formatNumber = record.formatNumber;
        p.verticalPadding = record.verticalPadding;
        p.horizontalPadding = record.horizontalPadding;
        return p;
    }
};

// What the export writes: a file read from the player as it is (a song, a photo's original), a
// playlist made from the plan, or a file made from a stored picture (an album's cover, a photo
// kept only as thumbnails). A song the database lists without a file is an item too, so that
// every song is accounted for.
struct ExportItem {
    enum Kind { Song, Playlist, NoFile, Made };
    Kind kind = Song;
    QString key;                          // identifies the item across runs (source and planned target)
    QString target;                       // below the chosen folder, '/' between components; empty for NoFile
    QString source;                       // colon path on the player; empty for a playlist and for NoFile
    QString title;                        // the song's title or the playlist's name, for a person
    QVector<PlaylistEntry> entries;       // a playlist's songs, in its order
    std::optional<SongTags> tags;         // a song's counts, written into its copy
    std::optional<StoredPicture> picture; // what a made file is made from
    // Under a name that a file the export did not write holds, the item is not written at all
    // (an album's cover.jpg): the file there stays and no "(n)" name is made beside it.
    bool keepForeign = false;
    bool isPlaylist() const { return kind == Playlist; }
    bool madeInMemory() const { return kind == Playlist || kind == Made; }
};

struct ExportPlan {
    QVector<ExportItem> items; // songs (with and without a file) first, then covers, then playlists
    int songCount = 0;         // items of kind Song or NoFile
    PlayerFamily family = PlayerFamily::Unknown; // whose stores the pictures come from
};

// The player's album art, for planning the covers.
struct PlayerArtwork {
    PlayerFamily family = PlayerFamily::Unknown; // whose stores the pictures come from
    // The picture a song's art can be written from (`index`: the song's place among the songs
    // planned); nothing when it has none. Asked in plan order, only for songs whose folder has
    // no cover yet.
    std::function<std::optional<StoredPicture>(const TSong& song, qsizetype index)> pictureOf;
};

// The name of an album's cover in its folder.
inline constexpr const char* kCoverName = "cover.jpg";

struct PlanOptions {
    QString templateText = QString::fromLatin1(NamingTemplate::kDefault);
    bool playlists = false;
    bool ratings = false; // write each song's counts into its copy's tags
    // With it, each folder of songs gets the art of its first song that has art as cover.jpg.
    std::optional<PlayerArtwork> artwork;
    // Set from any thread to stop: the plan then ends where it got to.
    const std::atomic<bool>* stop = nullptr;
};

// Plans every song once (a database listing one file twice gets one target), with the art each
// folder of songs' first song with art has as "<folder>/cover.jpg" when asked, and each user
// playlist as "Playlists/<name>.m3u8". No two targets are the same, whatever case they differ
// in, and every target lies below the chosen folder. Throws std::invalid_argument for a bad
// template.
ExportPlan planExport(const QVector<TSong>& songs, const QVector<Tplaylist>& playlists,
                      const PlanOptions& options);
ExportPlan planExport(const TiPod& ipod, const PlanOptions& options);

// A playlist's text, its entries pointing at the files as they are named in the chosen folder:
// `targetOf` gives a song item's target, or an empty text for a song that is not there (left
// out of the list).
QByteArray playlistText(const ExportPlan& plan, const ExportItem& playlist,
                        const std::function<QString(int item)>& targetOf);

} // namespace korvid::exporting
