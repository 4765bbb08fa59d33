// The touch's views: the classic database's albums, the camera roll the connecter copied, and
// the photo library database with its journal files, read with SQLite on the local copies.

#include "MainController.h"

#include "PhotoKeys.h"
#include "PhotoLibraryReader.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <sqlite3.h>

namespace photo {

namespace {

constexpr QSize kTouchImage{55, 55}; // camera and library tiles
// A hostile library can describe any number of rows; more than this is not a photo library.
constexpr int kRowLimit = 200000;

// The library database, opened read-only on the connecter's copy. Its journal files lie beside
// it under the matching names, so SQLite applies them as it would on the device.
class LibraryDb {
public:
    explicit LibraryDb(const QString& path) {
        if (!QFileInfo(path).isFile()) {
            error_ = QStringLiteral("no copy of the photo library");
            return;
        }
        const QByteArray name = QFile::encodeName(path);
        if (sqlite3_open_v2(name.constData(), &db_, SQLITE_OPEN_READONLY | SQLITE_OPEN_NOMUTEX, nullptr) !=
            SQLITE_OK) {
            fail();
            return;
        }
        // The copy came from a device: its schema is not trusted to run anything on reading.
        sqlite3_db_config(db_, SQLITE_DBCONFIG_DEFENSIVE, 1, nullptr);
        sqlite3_db_config(db_, SQLITE_DBCONFIG_TRUSTED_SCHEMA, 0, nullptr);
        sqlite3_limit(db_, SQLITE_LIMIT_LENGTH, 1 << 20);
        sqlite3_busy_timeout(db_, 0);
        for (const char* pragma : {"PRAGMA SYNCHRONOUS=NORMAL;", "PRAGMA temp_store = MEMORY;"})
            sqlite3_exec(db_, pragma, nullptr, nullptr, nullptr);
        // The first read shows whether the file is a database at all.
        hasTable(QStringLiteral("sqlite_master"));
    }
    ~LibraryDb() { sqlite3_close(db_); }
    LibraryDb(const LibraryDb&) = delete;
    LibraryDb& operator=(const LibraryDb&) = delete;

    bool ok() const { return error_.isEmpty(); }
    QString error() const { return error_; }

    bool hasTable(const QString& table) {
        if (!db_)
            return false;
        bool found = false;
        query("select [sql] from sqlite_master where [type] = 'table' and lower(name) = ?1",
              {table.toLower()}, [&](sqlite3_stmt*) {
                  found = true;
                  return false;
              });
        return found;
    }

    // Runs `sql` with `values` bound, calling `row` per row until it returns false.
    template <typename Row> bool query(const char* sql, const QStringList& values, Row row) {
        sqlite3_stmt* st = nullptr;
        if (sqlite3_prepare_v2(db_, sql, -1, &st, nullptr) != SQLITE_OK) {
            fail();
            return false;
        }
        int i = 1;
        for (const QString& v : values) {
            const QByteArray text = v.toUtf8();
            sqlite3_bind_text(st, i++, text.constData(), int(text.size()), SQLITE_TRANSIENT);
        }
        int rc = SQLITE_ROW;
        int rows = 0;
        while ((rc = sqlite3_step(st)) == SQLITE_ROW) {
            if (++rows > kRowLimit || !row(st)) {
                rc = SQLITE_DONE;
                break;
            }
        }
        sqlite3_finalize(st);
        if (rc != SQLITE_DONE) {
            fail();
            return false;
        }
        return true;
    }

    static int column(sqlite3_stmt* st, const char* name) {
        for (int c = 0; c < sqlite3_column_count(st); ++c)
            if (qstricmp(sqlite3_column_name(st, c), name) == 0)
                return c;
        return -1;
    }
    static QString text(sqlite3_stmt* st, int c) {
        const auto* p = reinterpret_cast<const char*>(sqlite3_column_text(st, c));
        return p ? QString::fromUtf8(p, sqlite3_column_bytes(st, c)) : QString();
    }

private:
    void fail() {
        if (error_.isEmpty())
            error_ = QString::fromUtf8(db_ ? sqlite3_errmsg(db_) : "out of memory");
    }
    sqlite3* db_ = nullptr;
    QString error_;
};

// A thumbnail index as the rows keep it: decimal text, else the row is dropped.
std::optional<int> thumbnailIndex(const QString& text) {
    bool ok = false;
    const int n = text.toInt(&ok);
    return ok && n >= 0 ? std::optional<int>(n) : std::nullopt;
}

bool plainLocalName(const QString& name) {
    for (QChar c : name)
        if (c.unicode() < 0x20 || c == u'\\' || c == u'/')
            return false;
    return true;
}

} // namespace

bool MainController::libraryAssetTiles(TileSet& tiles, bool synced, QString* failure, int* unreadable) {
    QList<korvid::PhotoLibraryAsset> rows;
    korvid::PhotoAssetTable table = korvid::PhotoAssetTable::None;
    try {
        korvid::PhotoLibraryReader library(InstalledPath + QStringLiteral("pdsq.ant"));
        table = library.assetTable();
        if (table == korvid::PhotoAssetTable::None) {
            *failure = QStringLiteral("no photo table in the photo library");
            return false;
        }
        rows = library.assets();
    } catch (const std::exception& e) {
        *failure = QString::fromLocal8Bit(e.what());
        return table != korvid::PhotoAssetTable::None;
    }
    GenericAssetView = true;
    tiles.reset(TileSource::StoreSlot, kTouchImage, view_.tileAreaWidth());
    // A slot past the store's end cannot be read: that row is left out and counted.
    const int slots = iPod_->cameraStoreSlots();
    for (const korvid::PhotoLibraryAsset& row : rows) {
        const qint64 type = row.savedAssetType;
        if (synced ? type != 256 : (type == 0 || type == 256))
            continue;
        const QString key = keys::assetKey(row.directory, row.filename);
        if (row.thumbnailIndex && *row.thumbnailIndex < slots) {
            tiles.append(key, *row.thumbnailIndex);
            continue;
        }
        // Libraries of iOS 14 and later come without the store: the picture the connecter
        // copied shows instead (number -1).
        const QString copy = localPictureOf(row.directory, row.filename);
        if (!copy.isEmpty())
            tiles.append(key, -1, copy);
        else if (row.thumbnailIndex || table == korvid::PhotoAssetTable::Asset)
            ++*unreadable;
    }
    return true;
}

QString MainController::localPictureOf(const QString& directory, const QString& filename) const {
    // The connecter's names: the folder below DCIM (or below the synced pictures' folder),
    // "SLASH", the file's own name.
    if (!ReceivedFiles[8] || filename.isEmpty())
        return {};
    const struct {
        QLatin1String device;
        QLatin1String local;
    } places[] = {{QLatin1String("DCIM/"), QLatin1String("pictures/")},
                  {QLatin1String("PhotoData/Sync/"), QLatin1String("synced/")}};
    for (const auto& place : places) {
        if (!directory.startsWith(place.device))
            continue;
        const QString folder = directory.mid(place.device.size());
        const QString name = folder + QStringLiteral("SLASH") + filename;
        if (folder.isEmpty() || !plainLocalName(name))
            return {};
        const QString path = CameraFolder + place.local + name;
        return QFileInfo(path).isFile() ? path : QString();
    }
    return {};
}

namespace {

// The final text of a view of the touch's pictures.
QString viewCaption(const QString& failure, int unreadable, int shown, const QString& place,
                    const QString& done) {
    if (!failure.isEmpty())
        return QStringLiteral("Photo library unreadable: ") + failure;
    if (unreadable > 0)
        return QStringLiteral("%1 of %2 photos unreadable in %3")
            .arg(unreadable)
            .arg(unreadable + shown)
            .arg(place);
    return done;
}

} // namespace

void MainController::LoadTouchAlbumTiles() {
    TileSet& tiles = albumTiles_;
    clearTiles(tiles, TileSource::TouchAlbum, albumImageArea());
    if (!Connected)
        return;
    if (ReceivedFiles[1]) {
        LibraryDb db(InstalledPath + QStringLiteral("pdsq.ant"));
        if (db.ok() &&
            (db.hasTable(QStringLiteral("ZGENERICASSET")) || db.hasTable(QStringLiteral("ZASSET")))) {
            LoadLibraryAssetTiles(true);
            return;
        }
    }
    const int album = view_.selectedAlbum();
    albumShown_ = album;
    albumTilesBuilt_ = true;
    if (album < 0 || album >= iPod_->PhotoAlbumsItems.size()) {
        tiles.caption = QStringLiteral("No image in your iPhone Photo Library");
        ShowNotifier(tiles.caption);
        view_.setAlbumList({QStringLiteral("Click 'Camera Roll' to get camera photo")}, -1);
        Q_EMIT tilesLoaded();
        return;
    }
    const QStringList& items = iPod_->PhotoAlbumsItems[album];
    for (qsizetype k = 1; k < items.size(); ++k) {
        bool ok = false;
        const int id = items[k].toInt(&ok);
        if (ok)
            tiles.append(items[k], id);
    }
    tiles.place = iPod_->PhotoAlbums.value(album);
    tiles.caption = QStringLiteral("%1 photos in album %2").arg(tiles.count()).arg(tiles.place);
    showTiles(tiles);
    ShowNotifier(tiles.caption);
    Q_EMIT tilesLoaded();
}

void MainController::LoadCameraTiles() {
    TileSet& tiles = cameraTiles_;
    clearTiles(tiles, TileSource::CameraFile, kTouchImage);
    if (!Connected)
        return;
    auto noCamera = [&] {
        tiles.caption = QStringLiteral("No Image In Your iPod Camera.");
        ShowNotifier(tiles.caption);
        view_.setAlbumList({tiles.caption}, -1);
        Q_EMIT tilesLoaded();
    };
    if (DriveMode) {
        // A player on a drive has no camera roll; what lies in the camera folder is a touch's.
        noCamera();
        return;
    }
    QString failure;
    int unreadable = 0;
    // A library with its 120 x 120 store describes the camera roll; without the store (iOS 14
    // and later) the camera files the connecter copied do.
    const bool wholePictures = ReceivedFiles[8] && !ReceivedFiles[2];
    if (!ReceivedFiles[1] || ReceivedFiles[5] || ReceivedFiles[7] || wholePictures) {
        const QDir dir(CameraFolder);
        // Sorted by name: the order a folder lists in differs between file systems.
        const QStringList files = dir.entryList(QDir::Files | QDir::Hidden, QDir::Name);
        // Camera files without a thumbnail file (pictures and movies of newer devices).
        const QDir pictures(CameraFolder + QStringLiteral("pictures"));
        const QStringList whole =
            ReceivedFiles[8] ? pictures.entryList(QDir::Files | QDir::Hidden, QDir::Name) : QStringList();
        if (files.isEmpty() && whole.isEmpty()) {
            noCamera();
            return;
        }
        // (local name, key, file): thumbnails and whole pictures in one order of names.
        std::vector<std::tuple<QString, QString, QString>> found;
        for (const QString& file : files) {
            if (!plainLocalName(file)) {
                CreateAccessLog(QStringLiteral("LoadCameraTiles:skipped the camera file ") +
                                file.toHtmlEscaped());
                continue;
            }
            QString jpg;
            if (file.endsWith(QLatin1String(".THM"))) {
                const QString renamed = file.left(file.size() - 4) + QStringLiteral(".JPG");
                // An existing ".JPG" of that name makes the rename fail: no tile for the ".THM".
                if (QFileInfo::exists(dir.filePath(renamed)) ||
                    !QFile::rename(dir.filePath(file), dir.filePath(renamed)))
                    continue;
                jpg = renamed;
            } else if (file.endsWith(QLatin1String(".JPG"))) {
                jpg = file;
            } else {
                continue;
            }
            const QString base = jpg.left(jpg.size() - 4);
            found.emplace_back(base, keys::cameraKey(base), dir.filePath(jpg));
        }
        for (const QString& file : whole) {
            if (!plainLocalName(file)) {
                CreateAccessLog(QStringLiteral("LoadCameraTiles:skipped the camera file ") +
                                file.toHtmlEscaped());
                continue;
            }
            // The key keeps the extension: the device's name is asked for exactly.
            found.emplace_back(file, keys::cameraKey(file), pictures.filePath(file));
        }
        std::stable_sort(found.begin(), found.end(),
                         [](const auto& a, const auto& b) { return std::get<0>(a) < std::get<0>(b); });
        for (const auto& [name, key, path] : found)
            tiles.append(key, 0, path);
    } else {
        LibraryDb db(InstalledPath + QStringLiteral("pdsq.ant"));
        if (!db.ok()) {
            failure = db.error();
        } else if (db.hasTable(QStringLiteral("Photo"))) {
            tiles.reset(TileSource::StoreSlot, kTouchImage, view_.tileAreaWidth());
            const int slots = iPod_->cameraStoreSlots();
            db.query("Select title,directory,filename,thumbnailIndex from Photo", {}, [&](sqlite3_stmt* st) {
                const auto index =
                    thumbnailIndex(LibraryDb::text(st, LibraryDb::column(st, "thumbnailIndex")));
                if (!index)
                    return true;
                if (*index >= slots)
                    ++unreadable;
                else
                    tiles.append(keys::photoTableKey(LibraryDb::text(st, LibraryDb::column(st, "directory")),
                                                     LibraryDb::text(st, LibraryDb::column(st, "title"))),
                                 *index);
                return true;
            });
            if (!db.ok())
                failure = db.error();
        } else if (db.hasTable(QStringLiteral("ZGENERICASSET")) || db.hasTable(QStringLiteral("ZASSET"))) {
            libraryAssetTiles(tiles, false, &failure, &unreadable);
        } else {
            failure = QStringLiteral("no photo table in the photo library");
        }
    }
    if (!failure.isEmpty())
        CreateAccessLog(QStringLiteral("LoadCameraTiles:") + failure);
    tiles.place = QStringLiteral("iPod Camera");
    tiles.caption = viewCaption(failure, unreadable, tiles.count(), tiles.place,
                                QStringLiteral("Photos in iPod Camera."));
    showTiles(tiles);
    ShowNotifier(tiles.caption);
    view_.setAlbumList({}, -1);
    Q_EMIT tilesLoaded();
}

void MainController::LoadLibraryAssetTiles(bool synced) {
    // The synced photos are the albums tab's tiles; the others the camera tab's.
    TileSet& tiles = synced ? albumTiles_ : cameraTiles_;
    clearTiles(tiles, TileSource::StoreSlot, kTouchImage);
    if (!Connected)
        return;
    QString failure;
    int unreadable = 0;
    libraryAssetTiles(tiles, synced, &failure, &unreadable);
    if (!failure.isEmpty())
        CreateAccessLog(QStringLiteral("LoadLibraryAssetTiles:") + failure);
    if (synced) {
        albumTilesBuilt_ = true;
        albumShown_ = -1;
    }
    tiles.place = QStringLiteral("iPod");
    tiles.caption =
        viewCaption(failure, unreadable, tiles.count(), tiles.place, QStringLiteral("Photos in iPod."));
    showTiles(tiles);
    ShowNotifier(tiles.caption);
    view_.setAlbumList({}, -1);
    Q_EMIT tilesLoaded();
}

} // namespace photo
