#include "MediaLibraryArtwork.h"

#include "ChunkReader.h"
#include "MediaLibraryReader.h"
#include "ReadOnlySqlite.h"

#include <QHash>
#include <QSet>
#include <QStringList>

#include <algorithm>
#include <initializer_list>

namespace korvid {

namespace {

// Entity types as the device's own code numbers them when it clears the links of deleted rows
// (item, container, item_artist, genre, album, composer, album_artist): a song's art hangs on its
// item, an album's on the album.
constexpr qint64 kItemEntity = 0;
constexpr qint64 kAlbumEntity = 4;
// The picture of an item or an album (2 would be a video's screenshot).
constexpr qint64 kCoverArtwork = 1;
// Newer layouts keep derived variants of a picture beside it; 0 is the picture itself.
constexpr qint64 kOriginalVariant = 0;

// A row's path is read only this far: anything longer is refused anyway, and a hostile megabyte
// in every row then costs nothing.
constexpr int kPathCharsRead = kMaxArtworkPathChars + 1;

const QString kOriginals = QStringLiteral(":iTunes_Control:iTunes:Artwork:Originals");

// One link of an entity to a token, as an artwork_token row gives it.
struct Candidate {
    int entity;    // the song's index, or the song count + the album's index
    qint64 source; // artwork_source_type: of the entity's tokens the device shows the lowest with a file
    qint64 row;    // ties keep the table's order
    int token;     // index into the tokens met
};

class TablesReader {
public:
    TablesReader(ReadOnlySqlite& db, const std::vector<qint64>& itemPids,
                 const std::vector<qint64>& albumPids, LoadBudget& budget)
        : db_(db), itemPids_(itemPids), albumPids_(albumPids), budget_(budget) {}

    MediaLibraryArtwork read() {
        MediaLibraryArtwork out;
        const qsizetype songs = qsizetype(itemPids_.size());
        budget_.charge(qint64(songs) * qint64(sizeof(SongArtwork)));
        out.songs.resize(songs);
        const QSet<QByteArray> links = db_.columns("artwork_token");
        const QSet<QByteArray> files = db_.columns("artwork");
        out.absent = missing("artwork_token", links, {"artwork_token", "entity_pid", "entity_type"});
        if (out.absent.isEmpty())
            out.absent = missing("artwork", files, {"artwork_token", "relative_path"});
        if (!out.absent.isEmpty())
            return out;
        indexEntities();
        readLinks(links);
        if (candidates_.empty())
            return out;
        readFiles(files);
        std::stable_sort(candidates_.begin(), candidates_.end(), [](const Candidate& a, const Candidate& b) {
            return a.entity != b.entity   ? a.entity < b.entity
                   : a.source != b.source ? a.source < b.source
                                          : a.row < b.row;
        });
        std::vector<ArtworkLink> albumLinks(albums_.size());
        for (const Candidate& c : candidates_) {
            if (chosen(c.entity, out, albumLinks))
                continue; // the device shows the first of the entity's pictures it holds
            const QString& path = paths_[size_t(c.token)];
            if (path.isEmpty())
                continue; // this token's picture is not on the device: the next one may be
            ArtworkLink link{tokens_[size_t(c.token)], path, mediaLibraryArtworkPath(path)};
            budget_.charge(2 * (link.token.size() + link.relativePath.size() + link.devicePath.size()));
            if (c.entity < songs)
                out.songs[c.entity].own = std::move(link);
            else
                albumLinks[size_t(c.entity - songs)] = std::move(link);
        }
        for (qsizetype i = 0; i < songs; ++i) {
            const int album = albums_.value(albumPids_[size_t(i)], -1);
            if (album >= 0)
                out.songs[i].album = albumLinks[size_t(album)];
        }
        return out;
    }

private:
    // Why `table` cannot be read for the art, or nothing when it has the columns.
    QString missing(const char* table, const QSet<QByteArray>& have,
                    std::initializer_list<const char*> wanted) {
        if (!db_.tables().contains(table))
            return QStringLiteral("the music library has no %1 table").arg(QLatin1String(table));
        for (const char* column : wanted)
            if (!have.contains(column))
                return QStringLiteral("the music library's %1 table has no %2 column")
                    .arg(QLatin1String(table), QLatin1String(column));
        return {};
    }

    bool chosen(int entity, const MediaLibraryArtwork& out,
                const std::vector<ArtworkLink>& albumLinks) const {
        const qsizetype songs = qsizetype(itemPids_.size());
        return entity < songs ? out.songs[entity].own.linked() : albumLinks[size_t(entity - songs)].linked();
    }

    void indexEntities() {
        items_.reserve(qsizetype(itemPids_.size()));
        for (size_t i = 0; i < itemPids_.size(); ++i)
            items_.insert(itemPids_[i], int(i));
        for (qint64 album : albumPids_)
            if (album != 0 && !albums_.contains(album))
                albums_.insert(album, int(albums_.size()));
        budget_.charge(qint64(items_.size() + albums_.size()) * 32);
    }

    // The links of the songs' items and albums to their cover tokens.
    void readLinks(const QSet<QByteArray>& columns) {
        QByteArray sql = "SELECT entity_type, entity_pid, artwork_token";
        const bool source = columns.contains("artwork_source_type");
        const bool type = columns.contains("artwork_type");
        const bool variant = columns.contains("artwork_variant_type");
        sql += source ? ", artwork_source_type" : ", 0";
        sql += type ? ", artwork_type" : ", 1";
        sql += variant ? ", artwork_variant_type" : ", 0";
        sql += " FROM artwork_token";
        auto st = db_.prepare(sql.constData());
        const int songs = int(itemPids_.size());
        for (qint64 row = 0; st.step(); ++row) {
            if (st.int64(4) != kCoverArtwork || st.int64(5) != kOriginalVariant)
                continue;
            const qint64 kind = st.int64(0), pid = st.int64(1);
            int entity = -1;
            if (kind == kItemEntity)
                entity = items_.value(pid, -1);
            else if (kind == kAlbumEntity && pid != 0)
                entity = albums_.contains(pid) ? songs + albums_.value(pid) : -1;
            if (entity < 0)
                continue;
            budget_.charge(qint64(sizeof(Candidate)));
            candidates_.push_back({entity, st.int64(3), row, tokenIndex(st.text(2))});
        }
    }

    int tokenIndex(const QString& token) {
        const auto it = tokenIndex_.constFind(token);
        if (it != tokenIndex_.constEnd())
            return *it;
        budget_.charge(64 + 4 * token.size());
        tokens_.push_back(token);
        paths_.emplace_back();
        tokenIndex_.insert(token, int(tokens_.size() - 1));
        return int(tokens_.size() - 1);
    }

    // Each linked token's file: the first row of the token that names one.
    void readFiles(const QSet<QByteArray>& columns) {
        QByteArray sql =
            "SELECT artwork_token, substr(relative_path, 1, " + QByteArray::number(kPathCharsRead) + ")";
        sql += columns.contains("artwork_variant_type") ? ", artwork_variant_type" : ", 0";
        sql += " FROM artwork";
        auto st = db_.prepare(sql.constData());
        while (st.step()) {
            if (st.int64(2) != kOriginalVariant)
                continue;
            const auto it = tokenIndex_.constFind(st.text(0));
            if (it == tokenIndex_.constEnd() || !paths_[size_t(*it)].isEmpty())
                continue;
            paths_[size_t(*it)] = st.text(1);
            budget_.charge(2 * paths_[size_t(*it)].size());
        }
    }

    ReadOnlySqlite& db_;
    const std::vector<qint64>& itemPids_;
    const std::vector<qint64>& albumPids_;
    LoadBudget& budget_;
    QHash<qint64, int> items_;  // item_pid -> song
    QHash<qint64, int> albums_; // album_pid -> album
    std::vector<Candidate> candidates_;
    QHash<QString, int> tokenIndex_;
    std::vector<QString> tokens_;
    std::vector<QString> paths_; // per token: its file below the Originals folder, if any
};

} // namespace

QString mediaLibraryArtworkPath(const QString& relativePath) {
    if (relativePath.isEmpty() || relativePath.size() > kMaxArtworkPathChars)
        return {};
    const QStringList parts = relativePath.split(u'/');
    if (parts.size() > kMaxArtworkPathParts)
        return {};
    for (const QString& part : parts)
        if (part.isEmpty() || !isPlainDeviceName(part))
            return {}; // an absolute path starts with an empty name
    return kOriginals + u':' + parts.join(u':');
}

namespace detail {

MediaLibraryArtwork readArtworkTables(ReadOnlySqlite& db, const std::vector<qint64>& itemPids,
                                      const std::vector<qint64>& albumPids, LoadBudget& budget) {
    return TablesReader(db, itemPids, albumPids, budget).read();
}

} // namespace detail

} // namespace korvid
