// Any bytes as an iPod touch's music library, taken two ways. Bytes that begin as an SQLite file
// are the library itself with its journal behind it (cut where the file's header says the
// database ends): the reader meets damaged pages, schemas and journals. Any other bytes are SQL
// that a setup connection runs on a fresh library, able only to make and fill tables in that one
// file: the reader meets every layout, type and value a schema allows, which mutated pages
// rarely reach.

#include "iPodcomponent.h"
#include "MediaLibraryReader.h"
#include "TiPodError.h"

#include <QByteArray>
#include <QFile>
#include <QFileInfo>
#include <QStringList>
#include <QTemporaryDir>

#include <sqlite3.h>

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace {

constexpr qint64 kMaxLibraryBytes = 16 << 20;

uint32_t bigEndian(const uint8_t* p, int n) {
    uint32_t v = 0;
    for (int i = 0; i < n; ++i)
        v = v << 8 | p[i];
    return v;
}

// Where the database ends and its journal begins.
size_t databaseLength(const uint8_t* data, size_t size) {
    if (size < 100)
        return size;
    uint32_t page = bigEndian(data + 16, 2);
    if (page == 1)
        page = 65536;
    const uint64_t length = uint64_t(page) * bigEndian(data + 28, 4);
    return length >= 512 && length <= size ? size_t(length) : size;
}

bool write(const QString& path, const char* data, size_t size) {
    QFile f(path);
    return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(data, qint64(size)) == qint64(size);
}

int allowMaking(void*, int action, const char*, const char*, const char*, const char*) {
    switch (action) {
    case SQLITE_PRAGMA:
    case SQLITE_ATTACH:
    case SQLITE_DETACH:
        return SQLITE_DENY;
    default:
        return SQLITE_OK;
    }
}

int stopLongScripts(void* steps) {
    return ++*static_cast<int*>(steps) > 5000;
}

// Runs the script on a fresh file; false when it is no use as a library.
bool makeLibrary(const QString& path, const uint8_t* data, size_t size) {
    QByteArray sql(reinterpret_cast<const char*>(data), qsizetype(size));
    // VACUUM INTO writes a file anywhere, and no action code lets the authorizer refuse it.
    if (sql.toLower().contains("vacuum"))
        return false;
    sqlite3* db = nullptr;
    if (sqlite3_open(QFile::encodeName(path).constData(), &db) != SQLITE_OK) {
        sqlite3_close(db);
        return false;
    }
    int steps = 0;
    // Nothing here needs to survive a crash: no syncs, no journal on disk.
    sqlite3_exec(db, "PRAGMA synchronous=OFF; PRAGMA journal_mode=MEMORY;", nullptr, nullptr, nullptr);
    sqlite3_db_config(db, SQLITE_DBCONFIG_DEFENSIVE, 1, nullptr);
    sqlite3_limit(db, SQLITE_LIMIT_LENGTH, 8 << 20);
    sqlite3_progress_handler(db, 1000, stopLongScripts, &steps);
    sqlite3_set_authorizer(db, allowMaking, nullptr);
    sqlite3_exec(db, sql.constData(), nullptr, nullptr, nullptr);
    sqlite3_close(db);
    return QFileInfo(path).size() <= kMaxLibraryBytes;
}

// A device path never leads out of the music folders, nor climbs inside them.
bool inMusicFolders(const QString& path) {
    if (path.isEmpty())
        return true;
    if (path.contains(QStringLiteral(":..:")) || path.endsWith(QStringLiteral(":..")))
        return false;
    for (const char* folder :
         {":iTunes_Control:Music:", ":Purchases:", ":Podcasts:", ":CloudAssets:", ":LoFiCloudAssets:"})
        if (path.startsWith(QLatin1String(folder)))
            return true;
    return false;
}

// A picture's device path lies below the Originals folder, in at most four plain names.
bool inArtworkFolder(const QString& path) {
    static const QString kOriginals = QStringLiteral(":iTunes_Control:iTunes:Artwork:Originals:");
    if (path.isEmpty())
        return true;
    if (!path.startsWith(kOriginals))
        return false;
    const QStringList names = path.mid(kOriginals.size()).split(QLatin1Char(':'));
    if (names.size() > korvid::kMaxArtworkPathParts)
        return false;
    for (const QString& name : names)
        if (name.isEmpty() || name == QLatin1String(".") || name == QLatin1String("..") ||
            name.contains(QLatin1Char('/')))
            return false;
    return true;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static QTemporaryDir dir;
    static const QString folder = dir.path() + QLatin1Char('/');
    static const QString library = folder + QLatin1String(korvid::TiPod::kMediaLibraryCopy);
    for (const char* suffix : {"", "-wal", "-shm", "-journal"})
        QFile::remove(library + QLatin1String(suffix));

    static const char kHeader[] = "SQLite format 3";
    if (size >= sizeof kHeader && std::memcmp(data, kHeader, sizeof kHeader) == 0) {
        const size_t length = databaseLength(data, size);
        if (!write(library, reinterpret_cast<const char*>(data), length))
            return 0;
        if (length < size && !write(library + QStringLiteral("-wal"),
                                    reinterpret_cast<const char*>(data + length), size - length))
            return 0;
    } else if (!makeLibrary(library, data, size)) {
        return 0;
    }

    korvid::TiPod ipod;
    ipod.setProcessInstalledPath(folder);
    try {
        ipod.loadmedialibraryfortouch();
    } catch (const korvid::TiPodError&) {
    }
    size_t sum = 0;
    for (const korvid::TSong& s : ipod.Songs) {
        sum += size_t(s.title.size() + s.filename.size() + s.album.size() + s.Filetype.size());
        if (!inMusicFolders(s.filename))
            __builtin_trap();
    }
    for (const korvid::Tplaylist& p : ipod.playlists)
        sum += size_t(p.songs.size());
    // The album art: one entry per song the load found, and no picture outside the artwork folder.
    try {
        const korvid::MediaLibraryArtwork art = korvid::readMediaLibraryArtwork(library);
        if (!ipod.Songs.isEmpty() && art.absent.isEmpty() && art.songs.size() != ipod.Songs.size())
            __builtin_trap();
        for (const korvid::SongArtwork& song : art.songs)
            for (const korvid::ArtworkLink* link : {&song.own, &song.album}) {
                sum += size_t(link->relativePath.size());
                if (!inArtworkFolder(link->devicePath))
                    __builtin_trap();
            }
    } catch (const korvid::TiPodError&) {
    }
    asm volatile("" : : "g"(sum) : "memory"); // keep the reads above
    return 0;
}
