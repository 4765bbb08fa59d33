#pragma once

#include "Song.h"

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QVector>

#include <atomic>
#include <functional>
#include <optional>

namespace korvid {
class TiPod;
}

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

// What the export writes: a song file read from the player, or a playlist made from the plan. A
// song the database lists without a file is an item too, so that every song is accounted for.
struct ExportItem {
    enum Kind { Song, Playlist, NoFile };
    Kind kind = Song;
    QString key;                    // identifies the item across runs (source and planned target)
    QString target;                 // below the chosen folder, '/' between components; empty for NoFile
    QString source;                 // colon path on the player; empty for a playlist and for NoFile
    QString title;                  // the song's title or the playlist's name, for a person
    QVector<PlaylistEntry> entries; // a playlist's songs, in its order
    bool isPlaylist() const { return kind == Playlist; }
};

struct ExportPlan {
    QVector<ExportItem> items; // songs (with and without a file) first, then playlists
    int songCount = 0;         // items of kind Song or NoFile
};

struct PlanOptions {
    QString templateText = QString::fromLatin1(NamingTemplate::kDefault);
    bool playlists = false;
    // Set from any thread to stop: the plan then ends where it got to.
    const std::atomic<bool>* stop = nullptr;
};

// Plans every song once (a database listing one file twice gets one target) and each user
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
