#include "MediaLibraryReader.h"

#include "ChunkReader.h"
#include "MediaLibraryArtwork.h"
#include "ReadOnlySqlite.h"
#include "SizeText.h"
#include "TiPodError.h"

#include <QHash>
#include <QSet>
#include <QStringList>

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <vector>

namespace korvid {

namespace {

constexpr qsizetype kTitleLimit = 100;
// The tables a load builds may take this many times the LoadBudget of the files' size: a song's
// record and texts are a few hundred bytes where a real library spends a kilobyte and more on
// the item's rows, but a library needs no more than this even with little but the item rows.
constexpr qint64 kBudgetScale = 2;

constexpr qint64 kUnixDatesFrom = 1'000'000'000; // 2032 counted from 2001, 2001 counted from 1970
constexpr double kDaysTo1970 = 25569;            // from 30 Dec 1899
constexpr double kDaysTo2001 = 36892;

int32_t toInt32(qint64 v) {
    return int32_t(
        std::clamp<qint64>(v, std::numeric_limits<int32_t>::min(), std::numeric_limits<int32_t>::max()));
}
int32_t toCount(qint64 v) {
    return std::max(0, toInt32(v));
}

// The device keeps dates in seconds, mostly from 1 Jan 2001, in some rows from 1970; a count large
// enough to be the latter cannot yet be the former.
double daysSince1899(qint64 seconds) {
    if (seconds <= 0)
        return 0;
    return (seconds >= kUnixDatesFrom ? kDaysTo1970 : kDaysTo2001) + double(seconds) / 86400.0;
}

int32_t milliseconds(double ms) {
    if (!std::isfinite(ms) || ms <= 0)
        return 0;
    return ms >= double(std::numeric_limits<int32_t>::max()) ? std::numeric_limits<int32_t>::max()
                                                             : int32_t(ms);
}

// "SELECT a, b FROM t" of the wanted columns that the table has; each column's index, or -1.
class Select {
public:
    Select(ReadOnlySqlite& db, const char* table) : table_(table), have_(db.columns(table)) {}
    // `expression` of the column in its place, when the table has it.
    int add(const char* column, const char* expression = nullptr) {
        if (!have_.contains(column))
            return -1;
        if (!columns_.isEmpty())
            columns_ += ", ";
        columns_ += expression ? expression : column;
        return count_++;
    }
    bool empty() const { return count_ == 0; }
    QByteArray sql() const { return "SELECT " + columns_ + " FROM " + table_; }

private:
    QByteArray table_;
    QSet<QByteArray> have_;
    QByteArray columns_;
    int count_ = 0;
};

qint64 intOr(const ReadOnlySqlite::Statement& st, int column, qint64 fallback = 0) {
    return column < 0 ? fallback : st.int64(column);
}
QString textOr(const ReadOnlySqlite::Statement& st, int column) {
    return column < 0 ? QString() : st.text(column);
}

// What an item's rows name only by key, resolved once the names are read.
struct ItemKeys {
    qint64 artist = 0, album = 0, albumArtist = 0, composer = 0, genre = 0, base = 0, kind = 0;
    qint64 mediaKind = 0, fileSize = 0, added = 0, created = 0;
    QString location;
};

// What one song takes while the library is read: its record, its keys, its place in the index.
constexpr qint64 kSongBytes = qint64(sizeof(TSong) + sizeof(ItemKeys) + sizeof(qint64)) + 64;

// The name tables, each read for the keys the items use.
enum NameTable { Artists, Albums, AlbumArtists, Composers, Genres, Bases, Kinds, NameTableCount };
struct NameSource {
    const char* table;
    const char* key;
    const char* name;
};
constexpr std::array<NameSource, NameTableCount> kNameSources = {{
    {"item_artist", "item_artist_pid", "item_artist"},
    {"album", "album_pid", "album"},
    {"album_artist", "album_artist_pid", "album_artist"},
    {"composer", "composer_pid", "composer"},
    {"genre", "genre_id", "genre"},
    {"base_location", "base_location_id", "path"},
    {"location_kind", "location_kind_id", "kind"},
}};

class Reader {
public:
    Reader(const QString& path, const QString& decimalPoint)
        : db_(path), budget_(db_.inputBytes() * kBudgetScale), decimalPoint_(decimalPoint) {}

    MediaLibraryContent read() {
        if (!db_.tables().contains("item"))
            throw TiPodError(QStringLiteral("Not a music library: it has no item table"));
        readItems();
        readExtra();
        readStats();
        readPlayback();
        collectWanted();
        std::array<QHash<qint64, QString>, NameTableCount> names;
        for (int t = 0; t < NameTableCount; ++t)
            names[t] = readNames(kNameSources[t], wanted_[t]);
        finishSongs(names);
        readPlaylists();
        return std::move(out_);
    }

    // The art of each song, in the songs' order: the items are read as read() reads them.
    MediaLibraryArtwork readArtwork() {
        if (!db_.tables().contains("item"))
            throw TiPodError(QStringLiteral("Not a music library: it has no item table"));
        readItems();
        std::vector<qint64> albums;
        albums.reserve(keys_.size());
        for (const ItemKeys& k : keys_)
            albums.push_back(k.album);
        return detail::readArtworkTables(db_, pids_, albums, budget_);
    }

private:
    int indexOf(qint64 pid) const { return index_.value(pid, -1); }

    // Calls `row` with the statement and the song for the first row of each item `s` names; rows
    // of keys that are no item, and later rows of a key, are passed over.
    template <typename Row> void eachItemRow(const Select& s, int pid, Row row) {
        auto st = db_.prepare(s.sql().constData());
        std::vector<bool> seen(size_t(out_.songs.size()));
        int next = 0;
        while (st.step()) {
            const qint64 key = st.int64(pid);
            // These tables keep the items' order, so the item after the last one met is the likely one.
            const int i = size_t(next) < pids_.size() && pids_[size_t(next)] == key ? next : indexOf(key);
            if (i < 0 || seen[size_t(i)])
                continue;
            seen[size_t(i)] = true;
            next = i + 1;
            row(st, i);
        }
    }

    // Room for the songs the item table holds, as far as the budget would let them be read.
    void reserveSongs() {
        auto count = db_.prepare("SELECT count(*) FROM item");
        const qint64 rows = count.step() ? count.int64(0) : 0;
        const qint64 room = std::clamp<qint64>(rows, 0, budget_.left() / kSongBytes);
        out_.songs.reserve(room);
        keys_.reserve(size_t(room));
        pids_.reserve(size_t(room));
        index_.reserve(room);
    }

    void readItems() {
        Select s(db_, "item");
        const int pid = s.add("item_pid");
        if (pid < 0)
            throw TiPodError(QStringLiteral("Not a music library: its items have no item_pid"));
        const int artist = s.add("item_artist_pid"), album = s.add("album_pid"),
                  albumArtist = s.add("album_artist_pid"), composer = s.add("composer_pid"),
                  genre = s.add("genre_id"), track = s.add("track_number"), disc = s.add("disc_number"),
                  base = s.add("base_location_id"), kind = s.add("location_kind_id"),
                  added = s.add("date_added");
        hasBase_ = base >= 0;
        reserveSongs();
        auto st = db_.prepare(s.sql().constData());
        while (st.step()) {
            const qint64 id = st.int64(pid);
            const qsizetype known = index_.size();
            int& slot = index_[id];
            if (index_.size() == known)
                continue; // a key met twice: the first row counts
            budget_.charge(kSongBytes);
            slot = int(out_.songs.size());
            pids_.push_back(id);
            TSong song;
            song.songid = int32_t(out_.songs.size() + 1);
            song.tracknumber = toCount(intOr(st, track));
            song.discnumber = toCount(intOr(st, disc));
            ItemKeys k;
            k.artist = intOr(st, artist);
            k.album = intOr(st, album);
            k.albumArtist = intOr(st, albumArtist);
            k.composer = intOr(st, composer);
            k.genre = intOr(st, genre);
            k.base = intOr(st, base);
            k.kind = intOr(st, kind);
            k.added = intOr(st, added);
            out_.songs.append(song);
            keys_.push_back(std::move(k));
        }
    }

    void readExtra() {
        if (!db_.tables().contains("item_extra"))
            return;
        Select s(db_, "item_extra");
        const int pid = s.add("item_pid");
        if (pid < 0)
            return;
        // Only the part of a title that is kept is made into text: a column's default value is
        // the same megabyte for every row that lacks the column, whatever the file's size.
        const int title = s.add("title", "substr(title, 1, 100)"), location = s.add("location"),
                  size = s.add("file_size"), time = s.add("total_time_ms"), year = s.add("year"),
                  mediaKind = s.add("media_kind"), comment = s.add("comment"), grouping = s.add("grouping"),
                  eq = s.add("eq_preset"), kind = s.add("location_kind_id"), created = s.add("date_created");
        eachItemRow(s, pid, [&](const ReadOnlySqlite::Statement& st, int i) {
            TSong& song = out_.songs[i];
            ItemKeys& k = keys_[size_t(i)];
            song.title = textOr(st, title);
            if (song.title.size() > kTitleLimit)
                song.title.truncate(kTitleLimit);
            song.Comment = textOr(st, comment);
            song.Grouping = textOr(st, grouping);
            song.EQSetting = textOr(st, eq);
            song.year = toCount(intOr(st, year));
            song.durationms = milliseconds(time < 0 ? 0 : st.real(time));
            k.location = textOr(st, location);
            k.fileSize = intOr(st, size);
            k.mediaKind = intOr(st, mediaKind);
            k.created = intOr(st, created);
            if (kind >= 0)
                k.kind = st.int64(kind);
            budget_.charge(2 * (song.title.size() + song.Comment.size() + song.Grouping.size() +
                                song.EQSetting.size() + k.location.size()));
        });
    }

    void readStats() {
        if (!db_.tables().contains("item_stats"))
            return;
        Select s(db_, "item_stats");
        const int pid = s.add("item_pid");
        if (pid < 0)
            return;
        const int rating = s.add("user_rating"), plays = s.add("play_count_user"),
                  skips = s.add("skip_count_user"), played = s.add("date_played");
        eachItemRow(s, pid, [&](const ReadOnlySqlite::Statement& st, int i) {
            TSong& song = out_.songs[i];
            song.rating = std::clamp<int32_t>(toInt32(intOr(st, rating)), 0, 100);
            song.playcount = toCount(intOr(st, plays));
            song.skipcount = toCount(intOr(st, skips));
            song.lastplayed = daysSince1899(intOr(st, played));
        });
    }

    // Where later layouts keep the equaliser setting.
    void readPlayback() {
        if (!db_.tables().contains("item_playback"))
            return;
        Select s(db_, "item_playback");
        const int pid = s.add("item_pid");
        const int eq = s.add("eq_preset");
        if (pid < 0 || eq < 0)
            return;
        eachItemRow(s, pid, [&](const ReadOnlySqlite::Statement& st, int i) {
            TSong& song = out_.songs[i];
            if (song.EQSetting.isEmpty()) {
                song.EQSetting = st.text(eq);
                budget_.charge(2 * song.EQSetting.size());
            }
        });
    }

    // Only the names some item uses are kept, each once: every song that uses it shares the text.
    QHash<qint64, QString> readNames(const NameSource& source, const QSet<qint64>& wanted) {
        QHash<qint64, QString> names;
        if (wanted.isEmpty() || !db_.tables().contains(source.table))
            return names;
        Select s(db_, source.table);
        const int key = s.add(source.key);
        const int name = s.add(source.name);
        if (key < 0 || name < 0)
            return names;
        auto st = db_.prepare(s.sql().constData());
        while (st.step()) {
            const qint64 id = st.int64(key);
            if (!wanted.contains(id) || names.contains(id))
                continue;
            const QString text = st.text(name);
            budget_.charge(64 + 2 * text.size());
            names.insert(id, text);
        }
        return names;
    }

    void collectWanted() {
        for (const ItemKeys& k : keys_) {
            for (auto [table, key] : {std::pair{Artists, k.artist},
                                      {Albums, k.album},
                                      {AlbumArtists, k.albumArtist},
                                      {Composers, k.composer},
                                      {Genres, k.genre},
                                      {Bases, k.base},
                                      {Kinds, k.kind}})
                if (key != 0)
                    wanted_[table].insert(key);
        }
    }

    void finishSongs(const std::array<QHash<qint64, QString>, NameTableCount>& names) {
        for (qsizetype i = 0; i < out_.songs.size(); ++i) {
            TSong& song = out_.songs[i];
            ItemKeys& k = keys_[size_t(i)];
            song.artist = names[Artists].value(k.artist);
            song.album = names[Albums].value(k.album);
            song.albumartist = names[AlbumArtists].value(k.albumArtist);
            song.Composer = names[Composers].value(k.composer);
            song.Genre = names[Genres].value(k.genre);
            song.Filetype = mediaKindText(k.mediaKind);
            if (song.Filetype.isEmpty())
                song.Filetype = names[Kinds].value(k.kind);
            // An item with no base location is not on the device, whatever its location says.
            const auto base = names[Bases].constFind(k.base);
            if (!hasBase_ || base != names[Bases].constEnd())
                song.filename = mediaLibraryDevicePath(hasBase_ ? *base : QString(), k.location);
            if (!song.filename.isEmpty() && k.fileSize > 0)
                song.filesize = songSizeText(k.fileSize, decimalPoint_);
            song.dateadded = daysSince1899(k.added > 0 ? k.added : k.created);
            budget_.charge(2 * (song.filename.size() + song.filesize.size()));
        }
        keys_.clear();
        keys_.shrink_to_fit();
    }

    // ---- playlists ----

    struct Member {
        qint64 order;
        qint64 row; // the row's place in its table: ties keep the table's order
        int32_t songid;
    };

    void readPlaylists() {
        if (!db_.tables().contains("container"))
            return;
        Select s(db_, "container");
        const int pid = s.add("container_pid"), name = s.add("name"), kind = s.add("distinguished_kind"),
                  hidden = s.add("is_hidden"), folder = s.add("smart_is_folder");
        if (pid < 0)
            return;
        const qint64 master = libraryListPid();
        bool hasMaster = false;
        QHash<qint64, int> playlistOf;
        auto st = db_.prepare(s.sql().constData());
        while (st.step()) {
            const qint64 id = st.int64(pid);
            if (id == master && master != 0) {
                hasMaster = true;
                continue;
            }
            // Lists the device keeps for itself (purchases, recently played, ...), hidden ones and
            // folders are no user playlists.
            if (intOr(st, kind) != 0 || intOr(st, hidden) != 0 || intOr(st, folder) != 0 ||
                playlistOf.contains(id))
                continue;
            Tplaylist list;
            list.name = textOr(st, name);
            budget_.charge(64 + 2 * list.name.size());
            playlistOf.insert(id, int(out_.playlists.size()));
            out_.playlists.append(list);
        }
        std::vector<std::vector<Member>> members(size_t(out_.playlists.size()));
        if (!readItemRows(playlistOf, members))
            if (!readPackedLists(playlistOf, members))
                readOldItemRows(playlistOf, members);
        for (size_t p = 0; p < members.size(); ++p) {
            std::stable_sort(members[p].begin(), members[p].end(), [](const Member& a, const Member& b) {
                return a.order != b.order ? a.order < b.order : a.row < b.row;
            });
            QVector<int32_t>& songs = out_.playlists[qsizetype(p)].songs;
            songs.reserve(qsizetype(members[p].size()));
            for (const Member& m : members[p])
                songs.append(m.songid);
        }
        out_.playlistcount = toInt32(out_.playlists.size() + (hasMaster ? 1 : 0));
    }

    // The library's own list of every item, which is no user playlist.
    qint64 libraryListPid() {
        if (!db_.tables().contains("db_info"))
            return 0;
        Select s(db_, "db_info");
        const int master = s.add("primary_container_pid");
        if (master < 0)
            return 0;
        auto st = db_.prepare(s.sql().constData());
        return st.step() ? st.int64(master) : 0;
    }

    void addMember(std::vector<Member>& list, qint64 order, qint64 row, qint64 itemPid) {
        const int i = indexOf(itemPid);
        if (i < 0)
            return; // an item the library does not hold
        budget_.charge(qint64(sizeof(Member)) + 4);
        list.push_back({order, row, out_.songs[i].songid});
    }

    // iOS 8 on: one row per entry with its position.
    bool readItemRows(const QHash<qint64, int>& playlistOf, std::vector<std::vector<Member>>& members) {
        if (!db_.tables().contains("container_item"))
            return false;
        Select s(db_, "container_item");
        const int container = s.add("container_pid"), item = s.add("item_pid"), position = s.add("position");
        if (container < 0 || item < 0)
            return false;
        auto st = db_.prepare(s.sql().constData());
        for (qint64 row = 0; st.step(); ++row) {
            const int p = playlistOf.value(st.int64(container), -1);
            if (p >= 0)
                addMember(members[size_t(p)], intOr(st, position), row, st.int64(item));
        }
        return true;
    }

    // iOS 5-6: each list's items packed as 64-bit keys, little-endian on the devices; the order
    // under which more of them are items of the library wins.
    bool readPackedLists(const QHash<qint64, int>& playlistOf, std::vector<std::vector<Member>>& members) {
        if (!db_.tables().contains("container_items"))
            return false;
        Select s(db_, "container_items");
        const int container = s.add("container_pid"), data = s.add("item_pid_data");
        if (container < 0 || data < 0)
            return false;
        // One list at a time: the library's own list holds every item and is never read.
        auto st = db_.prepare((s.sql() + " WHERE container_pid = ?1").constData());
        for (auto it = playlistOf.constBegin(); it != playlistOf.constEnd(); ++it) {
            st.bind(1, it.key());
            while (st.step()) {
                const QByteArray packed = st.blob(data);
                const qsizetype n = packed.size() / 8;
                std::vector<qint64> little(static_cast<size_t>(n)), big(static_cast<size_t>(n));
                int knownLittle = 0, knownBig = 0;
                for (qsizetype j = 0; j < n; ++j) {
                    quint64 le = 0, be = 0;
                    for (int b = 0; b < 8; ++b) {
                        le |= quint64(uchar(packed[j * 8 + b])) << (8 * b);
                        be = be << 8 | uchar(packed[j * 8 + b]);
                    }
                    little[size_t(j)] = qint64(le);
                    big[size_t(j)] = qint64(be);
                    knownLittle += index_.contains(qint64(le));
                    knownBig += index_.contains(qint64(be));
                }
                const std::vector<qint64>& keys = knownBig > knownLittle ? big : little;
                std::vector<Member>& list = members[size_t(it.value())];
                for (size_t j = 0; j < keys.size(); ++j)
                    addMember(list, qint64(list.size()), 0, keys[j]);
            }
        }
        return true;
    }

    // Before the packed lists: one row per entry with its physical order.
    void readOldItemRows(const QHash<qint64, int>& playlistOf, std::vector<std::vector<Member>>& members) {
        if (!db_.tables().contains("item_to_container"))
            return;
        Select s(db_, "item_to_container");
        const int container = s.add("container_pid"), item = s.add("item_pid"),
                  order = s.add("physical_order");
        if (container < 0 || item < 0)
            return;
        auto st = db_.prepare(s.sql().constData());
        for (qint64 row = 0; st.step(); ++row) {
            const int p = playlistOf.value(st.int64(container), -1);
            if (p >= 0)
                addMember(members[size_t(p)], intOr(st, order), row, st.int64(item));
        }
    }

    ReadOnlySqlite db_;
    LoadBudget budget_;
    QString decimalPoint_;
    MediaLibraryContent out_;
    QHash<qint64, int> index_; // item_pid -> song
    std::vector<ItemKeys> keys_;
    std::vector<qint64> pids_; // each song's item_pid
    std::array<QSet<qint64>, NameTableCount> wanted_;
    bool hasBase_ = false;
};

} // namespace

bool isPlainDeviceName(QStringView part) {
    if (part == u"." || part == u"..")
        return false;
    for (QChar c : part)
        if (c.unicode() < 0x20 || c.unicode() == 0x7f || c == u':' || c == u'\\')
            return false;
    return true;
}

QString mediaLibraryDevicePath(const QString& basePath, const QString& location) {
    if (location.isEmpty())
        return {};
    QString joined = basePath.isEmpty() ? location : basePath + u'/' + location;
    static const QString kMediaRoot = QStringLiteral("/var/mobile/Media/");
    if (joined.startsWith(kMediaRoot))
        joined.remove(0, kMediaRoot.size());
    else if (joined.startsWith(u'/'))
        return {};
    const QStringList parts = joined.split(u'/', Qt::SkipEmptyParts);
    for (const QString& part : parts)
        if (!isPlainDeviceName(part))
            return {};
    static const std::array<QStringList, 5> kMusicFolders = {{
        {QStringLiteral("iTunes_Control"), QStringLiteral("Music")},
        {QStringLiteral("Purchases")},
        {QStringLiteral("Podcasts")},
        {QStringLiteral("CloudAssets")},
        {QStringLiteral("LoFiCloudAssets")},
    }};
    const bool inside =
        std::any_of(kMusicFolders.begin(), kMusicFolders.end(), [&](const QStringList& folder) {
            return parts.size() > folder.size() && std::equal(folder.begin(), folder.end(), parts.begin());
        });
    return inside ? u':' + parts.join(u':') : QString();
}

QString mediaKindText(qint64 kind) {
    struct Kind {
        qint64 bits; // all of them set
        QString text;
    };
    // Most specific first: a music video also carries the audio bit, a video podcast the movie bit.
    static const std::array<Kind, 11> kKinds = {{
        {0x20, QStringLiteral("Music video")},
        {0x40, QStringLiteral("TV show")},
        {qint64(1) << 21, QStringLiteral("iTunes U")},
        {0x06, QStringLiteral("Video podcast")},
        {0x04, QStringLiteral("Podcast")},
        {0x08, QStringLiteral("Audiobook")},
        {0x02, QStringLiteral("Movie")},
        {qint64(1) << 14, QStringLiteral("Ringtone")},
        {qint64(1) << 22, QStringLiteral("Book")},
        {qint64(1) << 23, QStringLiteral("Book")},
        {0x01, QStringLiteral("Music")},
    }};
    for (const Kind& k : kKinds)
        if ((kind & k.bits) == k.bits)
            return k.text;
    return {};
}

MediaLibraryContent readMediaLibrary(const QString& path, const QString& decimalPoint) {
    return asTiPodError([&] { return Reader(path, decimalPoint).read(); });
}

MediaLibraryArtwork readMediaLibraryArtwork(const QString& path) {
    return asTiPodError([&] { return Reader(path, QStringLiteral(".")).readArtwork(); });
}

} // namespace korvid
