// The touch's views: the classic database's albums, the camera roll the connecter copied, and
// the photo library database with its journal files, read with SQLite on the local copies.

#include "MainController.h"

#include "PhotoKeys.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <sqlite3.h>

namespace photo {

namespace {

constexpr int kTouchImage = 55; // camera and library tiles
constexpr int kTouchLargeAlbum = 99;
constexpr int kTouchSmallAlbum = 55;
constexpr int kTileBorder = 6;
constexpr int kFirstLeft = 10;
constexpr int kFirstTop = 10;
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

void MainController::addTouchTile(const QString& key, const QImage& picture, int& left, int& top,
                                  int imageWidth, int imageHeight, int step, bool paintNow) {
    const int tileWidth = imageWidth + kTileBorder;
    const int tileHeight = imageHeight + kTileBorder;
    const QRect rect(left, top, tileWidth, tileHeight);
    tiles_.push_back({key, rect, false});
    view_.addTile(key, int(tiles_.size()), rect, picture, paintNow);
    left += tileWidth + step;
    if (left + tileWidth > view_.tileAreaWidth() - kTileBorder) {
        left = kFirstLeft;
        top += tileHeight + step;
    }
}

bool MainController::addStoreTiles(const QList<std::pair<QString, int>>& rows, int generation,
                                   QString* failure) {
    int left = kFirstLeft;
    int top = kFirstTop;
    for (const auto& [key, index] : rows) {
        view_.serveEvents();
        if (generation != loadGeneration_ || closing_)
            return false;
        QImage bitmap;
        try {
            iPod_->ReadImageFrom_120x120(index, bitmap);
        } catch (const std::exception& e) {
            *failure = QString::fromLocal8Bit(e.what());
            break; // a failing read ends the load
        }
        addTouchTile(key, bitmap, left, top, kTouchImage, kTouchImage, 10, false);
    }
    return true;
}

void MainController::LoadTouchAlbumTiles() {
    const int generation = ++loadGeneration_;
    clearTiles();
    if (!Connected)
        return;
    if (ReceivedFiles[1]) {
        LibraryDb db(InstalledPath + QStringLiteral("pdsq.ant"));
        if (db.ok() && db.hasTable(QStringLiteral("ZGENERICASSET"))) {
            LoadLibraryAssetTiles(true);
            return;
        }
    }
    const int album = view_.selectedAlbum();
    if (album < 0 || album >= iPod_->PhotoAlbumsItems.size()) {
        ShowNotifier(QStringLiteral("No image in your iPhone Photo Library"));
        view_.setAlbumList({QStringLiteral("Click 'Camera Roll' to get camera photo")}, false);
        Q_EMIT tilesLoaded();
        return;
    }
    const QStringList items = iPod_->PhotoAlbumsItems[album];
    const QString name = iPod_->PhotoAlbums.value(album);
    const int size = ViewCategory == 1 ? kTouchLargeAlbum : kTouchSmallAlbum;
    const int painted = ViewCategory == 1 ? 36 : 50;
    int left = kFirstLeft;
    int top = kFirstTop;
    int shown = 0;
    for (int k = 1; k < items.size(); ++k) {
        view_.serveEvents();
        if (generation != loadGeneration_ || closing_)
            return;
        bool ok = false;
        const int id = items[k].toInt(&ok);
        QImage bitmap;
        if (ok) {
            int mode = 1;
            try {
                iPod_->ReadImageFrom_F3009_1(id, mode, bitmap);
            } catch (const std::exception& e) {
                CreateAccessLog(QStringLiteral("LoadTouchAlbumTiles:") + QString::fromLocal8Bit(e.what()));
            }
        }
        if (bitmap.isNull())
            continue;
        ++shown;
        // Tiles keep the store's picture whole; the tile stretches it into its square.
        addTouchTile(QString::number(id), bitmap, left, top, size, size, 16 - kTileBorder, shown < painted);
    }
    ShowNotifier(QStringLiteral("%1 photos in album %2").arg(shown).arg(name));
    Q_EMIT tilesLoaded();
}

void MainController::LoadCameraTiles() {
    const int generation = ++loadGeneration_;
    clearTiles();
    if (!Connected)
        return;
    int left = kFirstLeft;
    int top = kFirstTop;
    const int step = 10;
    QString failure;
    if (!ReceivedFiles[1] || ReceivedFiles[5] || ReceivedFiles[7]) {
        const QDir dir(CameraFolder);
        // Sorted by name: the order a folder lists in differs between file systems.
        const QStringList files = dir.entryList(QDir::Files | QDir::Hidden, QDir::Name);
        if (files.isEmpty()) {
            ShowNotifier(QStringLiteral("No Image In Your iPod Camera."));
            view_.setAlbumList({QStringLiteral("No Image In Your iPod Camera.")}, false);
            Q_EMIT tilesLoaded();
            return;
        }
        for (const QString& file : files) {
            view_.serveEvents();
            if (generation != loadGeneration_ || closing_)
                return;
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
            const QImage picture(dir.filePath(jpg));
            addTouchTile(keys::cameraKey(jpg.left(jpg.size() - 4)), picture, left, top, kTouchImage,
                         kTouchImage, step, false);
        }
    } else {
        LibraryDb db(InstalledPath + QStringLiteral("pdsq.ant"));
        if (!db.ok()) {
            failure = db.error();
        } else if (db.hasTable(QStringLiteral("Photo"))) {
            QList<std::pair<QString, int>> rows;
            db.query("Select title,directory,filename,thumbnailIndex from Photo", {}, [&](sqlite3_stmt* st) {
                const auto index =
                    thumbnailIndex(LibraryDb::text(st, LibraryDb::column(st, "thumbnailIndex")));
                if (index)
                    rows.append({keys::photoTableKey(LibraryDb::text(st, LibraryDb::column(st, "directory")),
                                                     LibraryDb::text(st, LibraryDb::column(st, "title"))),
                                 *index});
                return true;
            });
            if (!db.ok())
                failure = db.error();
            if (!addStoreTiles(rows, generation, &failure))
                return;
        } else if (db.hasTable(QStringLiteral("ZGENERICASSET"))) {
            nestedLoad_ = true;
            LoadLibraryAssetTiles(false);
            nestedLoad_ = false;
            if (generation + 1 != loadGeneration_)
                return; // a newer load took over meanwhile
            failure = libraryFailure_;
        } else {
            failure = db.ok() ? QStringLiteral("no photo table in the photo library") : db.error();
        }
    }
    if (!failure.isEmpty()) {
        CreateAccessLog(QStringLiteral("LoadCameraTiles:") + failure);
        ShowNotifier(QStringLiteral("Photo library unreadable: ") + failure);
    } else {
        ShowNotifier(QStringLiteral("Photos in iPod Camera."));
    }
    view_.setAlbumList({}, false);
    Q_EMIT tilesLoaded();
}

void MainController::LoadLibraryAssetTiles(bool synced) {
    const int generation = ++loadGeneration_;
    clearTiles();
    if (!Connected)
        return;
    libraryFailure_.clear();
    LibraryDb db(InstalledPath + QStringLiteral("pdsq.ant"));
    if (!db.ok() || !db.hasTable(QStringLiteral("ZGENERICASSET"))) {
        const QString why = db.ok() ? QStringLiteral("no photo table in the photo library") : db.error();
        CreateAccessLog(QStringLiteral("LoadLibraryAssetTiles:") + why);
        ShowNotifier(QStringLiteral("Photo library unreadable: ") + why);
        libraryFailure_ = why;
        if (!nestedLoad_)
            Q_EMIT tilesLoaded();
        return;
    }
    GenericAssetView = true;
    QList<std::pair<QString, int>> rows;
    db.query("Select Z_PK,ZDIRECTORY,ZFILENAME,ZSAVEDASSETTYPE,ZTHUMBNAILINDEX from ZGENERICASSET", {},
             [&](sqlite3_stmt* st) {
                 const auto index =
                     thumbnailIndex(LibraryDb::text(st, LibraryDb::column(st, "ZTHUMBNAILINDEX")));
                 const int type = sqlite3_column_int(st, LibraryDb::column(st, "ZSAVEDASSETTYPE"));
                 const bool keep = synced ? type == 256 : (type != 0 && type != 256);
                 if (index && keep)
                     rows.append({keys::assetKey(LibraryDb::text(st, LibraryDb::column(st, "ZDIRECTORY")),
                                                 LibraryDb::text(st, LibraryDb::column(st, "ZFILENAME"))),
                                  *index});
                 return true;
             });
    QString failure = db.ok() ? QString() : db.error();
    if (!addStoreTiles(rows, generation, &failure))
        return;
    if (!failure.isEmpty()) {
        CreateAccessLog(QStringLiteral("LoadLibraryAssetTiles:") + failure);
        ShowNotifier(QStringLiteral("Photo library unreadable: ") + failure);
    } else {
        ShowNotifier(QStringLiteral("Photos in iPod."));
    }
    libraryFailure_ = failure;
    view_.setAlbumList({}, false);
    if (!nestedLoad_)
        Q_EMIT tilesLoaded();
}

} // namespace photo
