// The export's naming and plan against tags and paths a player may hold: every target stays
// below the chosen folder in plain components of bounded length, no two targets meet on a
// case-folding file system, and every playlist entry names a planned song file.

#include "ExportPlan.h"

#include <QDir>
#include <QSet>
#include <QString>
#include <QStringList>

#include <cstddef>
#include <cstdint>
#include <cstdlib>

namespace {

using namespace korvid::exporting;

constexpr int kMaxSongs = 24;
constexpr int kFieldsPerSong = 9;
// A component's cap leaves room for the unique rule's "(n)"; the file system allows 255 bytes.
constexpr int kMaxNameBytes = 255;

void require(bool condition) {
    if (!condition)
        std::abort();
}

int numberOf(QStringView field) {
    bool ok = false;
    const int n = field.toInt(&ok);
    return ok ? n : (field.isEmpty() ? 0 : int(field[0].unicode()) - 0x30);
}

void requirePlainComponent(const QString& name) {
    require(!name.isEmpty() && name != QLatin1String(".") && name != QLatin1String(".."));
    const QByteArray bytes = name.toUtf8();
    require(bytes.size() <= kMaxNameBytes);
    // No lone surrogate half: the name is the same text after a trip through UTF-8.
    require(QString::fromUtf8(bytes) == name);
    for (const char c : bytes)
        require(uchar(c) >= 0x20 && c != 0x7F && c != '/');
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // UTF-16 as the database stores tags, any code unit allowed; U+FFFF separates the fields:
    // the template, then per song title, artist, album artist, album, genre, colon path,
    // track, disc, year.
    const QString input = QString::fromUtf16(reinterpret_cast<const char16_t*>(data), qsizetype(size / 2));
    const QList<QStringView> fields = QStringView(input).split(QChar(0xFFFF));
    if (fields.isEmpty())
        return 0;

    PlanOptions options;
    options.playlists = true;
    QString why;
    const auto naming = NamingTemplate::parse(fields[0].toString(), &why);
    if (naming)
        options.templateText = fields[0].toString();
    else
        require(!why.isEmpty()); // a refusal always says why

    QVector<korvid::TSong> songs;
    korvid::Tplaylist everything{QStringLiteral("All of them"), {}};
    for (qsizetype f = 1; f + kFieldsPerSong <= fields.size() && songs.size() < kMaxSongs;
         f += kFieldsPerSong) {
        korvid::TSong s;
        s.title = fields[f].toString();
        s.artist = fields[f + 1].toString();
        s.albumartist = fields[f + 2].toString();
        s.album = fields[f + 3].toString();
        s.Genre = fields[f + 4].toString();
        s.filename = fields[f + 5].toString();
        s.tracknumber = numberOf(fields[f + 6]);
        s.discnumber = numberOf(fields[f + 7]);
        s.year = numberOf(fields[f + 8]);
        s.songid = int32_t(100 + songs.size());
        songs.append(s);
        everything.songs.append(s.songid);
        for (const QString& tag : {s.title, s.artist, s.album}) {
            const QString clean = cleanComponent(tag);
            require(clean.toUtf8().size() <= kMaxComponentBytes && !clean.contains(QLatin1Char('/')) &&
                    !clean.startsWith(QLatin1Char('.')));
        }
    }
    everything.songs.append(99999); // a song the database does not hold
    korvid::Tplaylist named{fields.size() > 1 ? fields[1].toString() : QString(), everything.songs};

    const ExportPlan plan = planExport(songs, {everything, named}, options);
    QSet<QString> folded;
    QSet<QString> songTargets;
    const QString dest = QStringLiteral("/fuzz/dest");
    int songItems = 0;
    for (const ExportItem& item : plan.items) {
        if (item.kind != ExportItem::Playlist)
            ++songItems;
        if (item.kind == ExportItem::NoFile) {
            require(item.target.isEmpty() && item.source.isEmpty());
            continue;
        }
        require(!item.target.startsWith(QLatin1Char('/')));
        for (const QString& component : item.target.split(QLatin1Char('/')))
            requirePlainComponent(component);
        require(QDir::cleanPath(dest + QLatin1Char('/') + item.target).startsWith(dest + QLatin1Char('/')));
        const QString key = item.target.toCaseFolded();
        require(!folded.contains(key));
        folded.insert(key);
        if (item.kind == ExportItem::Song)
            songTargets.insert(item.target);
    }
    require(plan.songCount == songItems);
    for (const ExportItem& item : plan.items) {
        if (!item.isPlaylist())
            continue;
        const QByteArray text = playlistText(plan, item, [&plan](int i) { return plan.items[i].target; });
        const QList<QByteArray> lines = text.split('\n');
        require(lines.value(0) == "#EXTM3U");
        for (const QByteArray& line : lines) {
            // One line each: no separator a reader could break a line at.
            require(!QString::fromUtf8(line).contains(QChar(0x2028)) &&
                    !QString::fromUtf8(line).contains(QChar(0x2029)));
            if (line.isEmpty() || line.startsWith('#'))
                continue;
            // Entries are relative to the playlist's folder and name a planned song file.
            require(line.startsWith("../"));
            require(songTargets.contains(QString::fromUtf8(line.mid(3))));
        }
    }
    return 0;
}
