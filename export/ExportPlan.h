#pragma once

#include "Song.h"

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QVector>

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

// What the export writes: a song file read from the player, or a playlist made from the plan.
struct ExportItem {
    QString key;        // identifies the item across runs (source and planned target)
    QString target;     // below the chosen folder, '/' between components
    QString source;     // colon path on the player; empty for a playlist
    QByteArray content; // a playlist's bytes
    bool isPlaylist() const { return source.isEmpty(); }
};

struct ExportPlan {
    QVector<ExportItem> items; // songs first, then playlists
    int songCount = 0;
    QStringList skipped; // songs left out, with the reason, for a person
};

struct PlanOptions {
    QString templateText = QString::fromLatin1(NamingTemplate::kDefault);
    bool playlists = false;
};

// Plans every song once (a database listing one file twice gets one target) and each user
// playlist as "Playlists/<name>.m3u8". No two targets are the same, whatever case they differ
// in, and every target lies below the chosen folder. Throws std::invalid_argument for a bad
// template.
ExportPlan planExport(const QVector<TSong>& songs, const QVector<Tplaylist>& playlists,
                      const PlanOptions& options);
ExportPlan planExport(const TiPod& ipod, const PlanOptions& options);

} // namespace korvid::exporting
