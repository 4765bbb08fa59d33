#include "ExportPlan.h"

#include "iPodcomponent.h"
#include "PlannedTargets.h"
#include "SafeFiles.h"

#include <QDateTime>
#include <QHash>
#include <QSet>

#include <cmath>

#include <stdexcept>

namespace korvid::exporting {

namespace {

using detail::TargetSet;

const QStringList kFields = {
    QStringLiteral("artist"), QStringLiteral("albumartist"), QStringLiteral("album"),
    QStringLiteral("track"),  QStringLiteral("disc"),        QStringLiteral("title"),
    QStringLiteral("genre"),  QStringLiteral("year"),        QStringLiteral("ext"),
};

// A byte order mark counts as blank: decoders drop it from the start of a name they read back,
// so a name that began with one would not be found under the name written.
bool isBlank(QChar c) {
    return c.isSpace() || c.category() == QChar::Separator_Space || c.unicode() == 0xFEFF;
}

// Cuts `text` to at most `maxBytes` bytes of UTF-8 without splitting a character.
QString capBytes(const QString& text, int maxBytes) {
    int bytes = 0;
    qsizetype i = 0;
    while (i < text.size()) {
        const bool pair = text[i].isHighSurrogate() && i + 1 < text.size() && text[i + 1].isLowSurrogate();
        const char32_t code = pair ? QChar::surrogateToUcs4(text[i], text[i + 1]) : text[i].unicode();
        const int size = code < 0x80 ? 1 : code < 0x800 ? 2 : code < 0x10000 ? 3 : 4;
        if (bytes + size > maxBytes)
            break;
        bytes += size;
        i += pair ? 2 : 1;
    }
    return text.left(i);
}

// Line and paragraph separators break a line for some readers of playlists and file lists; a
// name or a playlist line never holds one.
QString withoutLineSeparators(QString text) {
    text.removeIf([](QChar c) { return c.unicode() == 0x2028 || c.unicode() == 0x2029; });
    return text;
}

QString plainText(const QString& text) {
    return withoutLineSeparators(plainFileName(CleanFileName(text)));
}

QString trimEdges(QString s) {
    // Leading dots would hide the file (or make "." and ".."); trailing dots and blanks are
    // dropped by some file systems, so two names would meet there.
    qsizetype begin = 0;
    while (begin < s.size() && (s[begin] == QLatin1Char('.') || isBlank(s[begin])))
        ++begin;
    qsizetype end = s.size();
    while (end > begin && (s[end - 1] == QLatin1Char('.') || isBlank(s[end - 1])))
        --end;
    return s.mid(begin, end - begin);
}

QString fieldValue(const TSong& song, const QString& field) {
    if (field == u"artist")
        return song.artist;
    if (field == u"albumartist")
        return song.albumartist.isEmpty() ? song.artist : song.albumartist;
    if (field == u"track")
        return song.tracknumber > 0 ? QStringLiteral("%1").arg(song.tracknumber, 2, 10, QLatin1Char('0'))
                                    : QString();
    if (field == u"disc")
        return song.discnumber > 0 ? QString::number(song.discnumber) : QString();
    if (field == u"year")
        return song.year > 0 ? QString::number(song.year) : QString();
    if (field == u"album")
        return song.album;
    if (field == u"title")
        return song.title;
    if (field == u"genre")
        return song.Genre;
    if (field == u"ext") {
        const qsizetype colon = song.filename.lastIndexOf(QLatin1Char(':'));
        const qsizetype dot = song.filename.lastIndexOf(QLatin1Char('.'));
        return dot > colon ? song.filename.mid(dot + 1) : QString();
    }
    return {};
}

QString fallbackFor(const QString& field) {
    if (field == u"artist" || field == u"albumartist")
        return QStringLiteral("Unknown Artist");
    if (field == u"album")
        return QStringLiteral("Unknown Album");
    if (field == u"title")
        return QStringLiteral("Unknown Title");
    return {};
}

QString relativeFromPlaylists(const QString& target) {
    return QStringLiteral("../") + target;
}

QString extinfText(const TSong& song) {
    const QString text = song.artist.isEmpty() || song.title.isEmpty()
                             ? song.artist + song.title
                             : song.artist + QStringLiteral(" - ") + song.title;
    return withoutLineSeparators(plainFileName(text)); // one line: no control characters, no NUL
}

QString folderPart(const QString& target) {
    const qsizetype slash = target.lastIndexOf(QLatin1Char('/'));
    return slash < 0 ? QString() : target.left(slash + 1);
}

// The cover of each folder of songs: the art of the folder's first song that has art, in the
// plan's order. Covers come after the songs.
void planCovers(ExportPlan& plan, const QVector<TSong>& songs, const QVector<int>& songOfItem,
                const PlayerArtwork& art, TargetSet& targets) {
    QSet<QString> done;
    QVector<ExportItem> covers;
    for (qsizetype i = 0; i < plan.items.size(); ++i) {
        const ExportItem& item = plan.items[i];
        if (item.kind != ExportItem::Song || songOfItem[i] < 0)
            continue;
        const QString folder = folderPart(item.target);
        if (done.contains(folder.toCaseFolded()))
            continue;
        const std::optional<StoredPicture> picture = art.pictureOf(songs[songOfItem[i]], songOfItem[i]);
        if (!picture)
            continue;
        done.insert(folder.toCaseFolded());
        const QString wanted = folder + QLatin1String(kCoverName);
        const QString target = targets.claim(wanted);
        if (target != wanted)
            continue; // a song took the cover's name in that folder
        ExportItem cover;
        cover.kind = ExportItem::Made;
        cover.keepForeign = true;
        cover.title = songs[songOfItem[i]].album;
        cover.target = target;
        cover.key = QStringLiteral("cover\n") + target;
        cover.source = picture->store;
        cover.picture = picture;
        covers.append(cover);
    }
    plan.items += covers;
}

} // namespace

SongTags songTags(const TSong& song) {
    SongTags t;
    t.rating = std::clamp(song.rating, 0, 100);
    t.playCount = std::max(0, song.playcount);
    t.skipCount = std::max(0, song.skipcount);
    if (song.lastplayed > 0 && std::isfinite(song.lastplayed)) {
        // Days since 30 Dec 1899 on the player's clock, taken as this computer's local time.
        const double days = std::floor(song.lastplayed);
        const QDate date = QDate(1899, 12, 30).addDays(qint64(days));
        const QTime time = QTime(0, 0).addMSecs(int(std::lround((song.lastplayed - days) * 86400000.0)));
        const QDateTime local(date, time, Qt::LocalTime);
        if (local.isValid())
            t.lastPlayed = std::max<qint64>(0, local.toSecsSinceEpoch());
    }
    return t;
}

QString tagSignature(const SongTags& t) {
    return QStringLiteral("r%1 p%2 s%3 l%4")
        .arg(t.rating)
        .arg(t.playCount)
        .arg(t.skipCount)
        .arg(t.lastPlayed);
}

std::optional<NamingTemplate> NamingTemplate::parse(const QString& text, QString* error) {
    auto fail = [&](const QString& why) -> std::optional<NamingTemplate> {
        if (error)
            *error = why;
        return std::nullopt;
    };
    if (text.isEmpty())
        return fail(QStringLiteral("the template is empty"));
    if (text.startsWith(QLatin1Char('/')))
        return fail(QStringLiteral("the template must not start with \"/\""));
    NamingTemplate t;
    for (const QString& component : text.split(QLatin1Char('/'))) {
        if (component.isEmpty() || component == u"." || component == u"..")
            return fail(QStringLiteral("the template has an empty, \".\" or \"..\" folder"));
        QVector<Piece> pieces;
        qsizetype i = 0;
        while (i < component.size()) {
            const qsizetype open = component.indexOf(QLatin1Char('{'), i);
            const qsizetype stray = component.indexOf(QLatin1Char('}'), i);
            if (stray >= 0 && (open < 0 || stray < open))
                return fail(QStringLiteral("unmatched \"}\" in the template"));
            if (open < 0) {
                pieces.append({false, component.mid(i)});
                break;
            }
            if (open > i)
                pieces.append({false, component.mid(i, open - i)});
            const qsizetype close = component.indexOf(QLatin1Char('}'), open);
            if (close < 0)
                return fail(QStringLiteral("unmatched \"{\" in the template"));
            const QString name = component.mid(open + 1, close - open - 1);
            if (!kFields.contains(name))
                return fail(QStringLiteral("unknown field {%1}; the fields are {%2}")
                                .arg(name, kFields.join(QStringLiteral("} {"))));
            pieces.append({true, name});
            i = close + 1;
        }
        t.components_.append(pieces);
    }
    return t;
}

QString cleanComponent(const QString& text, int maxBytes) {
    return trimEdges(capBytes(trimEdges(plainText(text)), maxBytes));
}

QString NamingTemplate::render(const TSong& song) const {
    QStringList out;
    for (qsizetype c = 0; c < components_.size(); ++c) {
        const bool last = c + 1 == components_.size();
        QString name;
        QString extension;
        for (qsizetype p = 0; p < components_[c].size(); ++p) {
            const Piece& piece = components_[c][p];
            if (!piece.field) {
                name += plainText(piece.text);
                continue;
            }
            if (piece.text == u"ext") {
                QString ext = cleanComponent(fieldValue(song, piece.text), kMaxExtensionBytes);
                // The extension stays whole when the name before it is cut.
                if (last && p + 1 == components_[c].size() && name.endsWith(QLatin1Char('.'))) {
                    name.chop(1);
                    extension = ext.isEmpty() ? QString() : QLatin1Char('.') + ext;
                } else {
                    name += ext;
                }
                continue;
            }
            QString value = cleanComponent(fieldValue(song, piece.text));
            if (value.isEmpty())
                value = fallbackFor(piece.text);
            name += value;
        }
        const int room = kMaxComponentBytes - int(extension.toUtf8().size());
        name = trimEdges(capBytes(trimEdges(name), room));
        if (name.isEmpty())
            name = last ? QStringLiteral("Unknown Title") : QStringLiteral("Unknown");
        out.append(name + extension);
    }
    return out.join(QLatin1Char('/'));
}

ExportPlan planExport(const QVector<TSong>& songs, const QVector<Tplaylist>& playlists,
                      const PlanOptions& options) {
    QString why;
    const auto naming = NamingTemplate::parse(options.templateText, &why);
    if (!naming)
        throw std::invalid_argument(why.toStdString());

    ExportPlan plan;
    TargetSet targets;
    QHash<QString, int> itemBySource; // a file listed twice is written once
    QHash<int32_t, int> songIndexById;
    QVector<int> itemOfSong(songs.size(), -1);
    QVector<int> songOfItem; // per item: the song it was planned from
    auto stopping = [&options] {
        return options.stop && options.stop->load();
    };
    for (int i = 0; i < songs.size() && !(i % 1024 == 0 && stopping()); ++i) {
        const TSong& song = songs[i];
        songIndexById.insert(song.songid, i);
        ExportItem item;
        item.title = song.title;
        if (song.filename.isEmpty()) {
            item.kind = ExportItem::NoFile;
            plan.items.append(item);
            songOfItem.append(i);
            continue;
        }
        if (auto it = itemBySource.constFind(song.filename); it != itemBySource.constEnd()) {
            itemOfSong[i] = *it;
            continue;
        }
        item.source = song.filename;
        item.target = targets.claim(naming->render(song));
        item.key = item.source + QLatin1Char('\n') + item.target;
        if (options.ratings)
            item.tags = songTags(song);
        itemOfSong[i] = int(plan.items.size());
        itemBySource.insert(song.filename, itemOfSong[i]);
        plan.items.append(item);
        songOfItem.append(i);
    }
    plan.songCount = int(plan.items.size());
    if (options.artwork && options.artwork->pictureOf && !stopping()) {
        plan.family = options.artwork->family;
        planCovers(plan, songs, songOfItem, *options.artwork, targets);
    }

    if (options.playlists && !stopping()) {
        for (const Tplaylist& list : playlists) {
            ExportItem item;
            item.kind = ExportItem::Playlist;
            item.title = list.name;
            for (int32_t id : list.songs) {
                const int song = songIndexById.value(id, -1);
                if (song >= 0 && itemOfSong[song] >= 0)
                    item.entries.append({itemOfSong[song], extinfText(songs[song])});
            }
            QString name = cleanComponent(list.name, kMaxComponentBytes - 6);
            if (name.isEmpty())
                name = QStringLiteral("Playlist");
            item.target = targets.claim(QStringLiteral("Playlists/") + name + QStringLiteral(".m3u8"));
            item.key = QStringLiteral("playlist\n") + item.target;
            plan.items.append(item);
        }
    }
    return plan;
}

QByteArray playlistText(const ExportPlan& plan, const ExportItem& playlist,
                        const std::function<QString(int item)>& targetOf) {
    QByteArray text = "#EXTM3U\n";
    for (const PlaylistEntry& entry : playlist.entries) {
        if (entry.item < 0 || entry.item >= plan.items.size())
            continue;
        const QString target = targetOf(entry.item);
        if (target.isEmpty())
            continue;
        text += "#EXTINF:-1," + entry.extinf.toUtf8() + '\n';
        text += relativeFromPlaylists(target).toUtf8() + '\n';
    }
    return text;
}

ExportPlan planExport(const TiPod& ipod, const PlanOptions& options) {
    return planExport(ipod.Songs, ipod.playlists, options);
}

} // namespace korvid::exporting
