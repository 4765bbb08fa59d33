// The photo content of the sample iPod touch: the classic Photo Database with its stores, the
// camera roll in both thumbnail layouts with its originals, and Photos.sqlite in WAL mode.

#include "HeifWriter.h"
#include "JpegWriter.h"
#include "PhotoPictures.h"
#include "PhotoSample.h"
#include "PlayerTree.h"
#include "TouchDock.h"

#include <QBuffer>
#include <QFile>
#include <QTemporaryDir>
#include <QTransform>
#include <QVariant>

#include <algorithm>
#include <functional>
#include <stdexcept>

#include <sqlite3.h>

namespace sampleplayer {

namespace {

// A statement with bound values; throws on any failure.
void exec(sqlite3* db, const char* sql, const QList<QVariant>& values = {}) {
    sqlite3_stmt* st = nullptr;
    if (sqlite3_prepare_v2(db, sql, -1, &st, nullptr) != SQLITE_OK)
        throw std::runtime_error(sqlite3_errmsg(db));
    int i = 1;
    for (const QVariant& v : values) {
        if (v.typeId() == QMetaType::Int) {
            sqlite3_bind_int(st, i++, v.toInt());
        } else if (v.typeId() == QMetaType::Double) {
            sqlite3_bind_double(st, i++, v.toDouble());
        } else {
            const QByteArray text = v.toString().toUtf8();
            sqlite3_bind_text(st, i++, text.constData(), int(text.size()), SQLITE_TRANSIENT);
        }
    }
    int rc = SQLITE_ROW;
    while (rc == SQLITE_ROW)
        rc = sqlite3_step(st);
    sqlite3_finalize(st);
    if (rc != SQLITE_DONE)
        throw std::runtime_error(sqlite3_errmsg(db));
}

// Photos.sqlite in WAL mode: `fill` writes the rows of before the last checkpoint (false) and of
// after it (true), so a reader that leaves the -wal file behind misses the second. The three
// files are taken while the database is still open (closing it would fold the journal back in).
void writeWalLibrary(const QString& dir, const std::function<void(sqlite3*, bool journal)>& fill) {
    QTemporaryDir work;
    if (!work.isValid())
        throw std::runtime_error("no temporary folder");
    const QByteArray path = QFile::encodeName(work.filePath(QStringLiteral("Photos.sqlite")));
    sqlite3* db = nullptr;
    if (sqlite3_open(path.constData(), &db) != SQLITE_OK) {
        sqlite3_close(db);
        throw std::runtime_error("cannot create Photos.sqlite");
    }
    try {
        exec(db, "PRAGMA journal_mode=WAL");
        exec(db, "PRAGMA wal_autocheckpoint=0");
        for (bool journal : {false, true}) {
            fill(db, journal);
            if (!journal)
                exec(db, "PRAGMA wal_checkpoint(TRUNCATE)");
        }
        for (const char* suffix : {"", "-wal", "-shm"}) {
            const QString from = QFile::decodeName(path) + QLatin1String(suffix);
            QFile f(from);
            if (!f.open(QIODevice::ReadOnly))
                throw std::runtime_error("cannot read back Photos.sqlite");
            writeFile(dir + QStringLiteral("/Photos.sqlite") + QLatin1String(suffix), f.readAll());
        }
    } catch (...) {
        sqlite3_close(db);
        throw;
    }
    sqlite3_close(db);
}

// The generic-asset layout (to iOS 13).
void writePhotoLibrary(const QString& dir, const QVector<TouchPhotoLibraryRow>& rows) {
    writeWalLibrary(dir, [&](sqlite3* db, bool journal) {
        if (!journal) {
            exec(db,
                 "CREATE TABLE ZGENERICASSET (Z_PK INTEGER PRIMARY KEY, Z_ENT INTEGER, ZDIRECTORY VARCHAR, "
                 "ZFILENAME VARCHAR, ZSAVEDASSETTYPE INTEGER, ZTHUMBNAILINDEX INTEGER, ZWIDTH INTEGER)");
            exec(db, "CREATE TABLE ZADDITIONALASSETATTRIBUTES (Z_PK INTEGER PRIMARY KEY, ZASSET INTEGER)");
        }
        const char* insert = "INSERT INTO ZGENERICASSET (Z_ENT, ZDIRECTORY, ZFILENAME, ZSAVEDASSETTYPE, "
                             "ZTHUMBNAILINDEX) VALUES (3, ?, ?, ?, ?)";
        for (const TouchPhotoLibraryRow& r : rows)
            if (r.inJournalOnly == journal)
                exec(db, insert, {r.directory, r.filename, r.savedAssetType, r.thumbnailIndex});
    });
}

// The asset layout of iOS 14 and later: the generic-asset table's rows in ZASSET, with the
// columns public descriptions of the database give (kind, dimensions as shown, creation date in
// seconds from 2001, Exif orientation, type identifier).
void writeAssetLibrary(const QString& dir, const QVector<ModernLibraryRow>& rows) {
    writeWalLibrary(dir, [&](sqlite3* db, bool journal) {
        if (!journal) {
            exec(db, "CREATE TABLE ZASSET (Z_PK INTEGER PRIMARY KEY, Z_ENT INTEGER, Z_OPT INTEGER, "
                     "ZKIND INTEGER, ZKINDSUBTYPE INTEGER, ZSAVEDASSETTYPE INTEGER, ZTHUMBNAILINDEX INTEGER, "
                     "ZORIENTATION INTEGER, ZWIDTH INTEGER, ZHEIGHT INTEGER, ZTRASHEDSTATE INTEGER, "
                     "ZHIDDEN INTEGER, ZADDITIONALATTRIBUTES INTEGER, ZDATECREATED TIMESTAMP, "
                     "ZADDEDDATE TIMESTAMP, ZDIRECTORY VARCHAR, ZFILENAME VARCHAR, "
                     "ZUNIFORMTYPEIDENTIFIER VARCHAR, ZUUID VARCHAR)");
            exec(db, "CREATE TABLE ZADDITIONALASSETATTRIBUTES (Z_PK INTEGER PRIMARY KEY, Z_ENT INTEGER, "
                     "ZASSET INTEGER, ZORIGINALFILENAME VARCHAR, ZORIGINALWIDTH INTEGER, "
                     "ZORIGINALHEIGHT INTEGER)");
            exec(db, "CREATE INDEX ZASSET_ZDIRECTORY ON ZASSET (ZDIRECTORY)");
        }
        const char* insert =
            "INSERT INTO ZASSET (Z_PK, Z_ENT, Z_OPT, ZKIND, ZKINDSUBTYPE, ZSAVEDASSETTYPE, ZTHUMBNAILINDEX, "
            "ZORIENTATION, ZWIDTH, ZHEIGHT, ZTRASHEDSTATE, ZHIDDEN, ZADDITIONALATTRIBUTES, ZDATECREATED, "
            "ZADDEDDATE, ZDIRECTORY, ZFILENAME, ZUNIFORMTYPEIDENTIFIER, ZUUID) "
            "VALUES (?, 3, 1, ?, 0, ?, ?, ?, ?, ?, 0, 0, ?, ?, ?, ?, ?, ?, ?)";
        for (int i = 0; i < rows.size(); ++i) {
            const ModernLibraryRow& r = rows[i];
            if (r.inJournalOnly != journal)
                continue;
            const QString type = r.kind == 1 ? QStringLiteral("com.apple.quicktime-movie")
                                 : r.filename.endsWith(QLatin1String(".HEIC"))
                                     ? QStringLiteral("public.heic")
                                     : QStringLiteral("public.jpeg");
            exec(db, insert,
                 {i + 1, r.kind, r.savedAssetType, r.thumbnailIndex, r.orientation, r.size.width(),
                  r.size.height(), i + 1, r.created, r.created + 5.0, r.directory, r.filename, type,
                  QStringLiteral("5A1E%1-0000-4000-8000-000000000000").arg(i + 1, 4, 10, QLatin1Char('0'))});
            exec(db,
                 "INSERT INTO ZADDITIONALASSETATTRIBUTES (Z_PK, Z_ENT, ZASSET, ZORIGINALFILENAME, "
                 "ZORIGINALWIDTH, ZORIGINALHEIGHT) VALUES (?, 2, ?, ?, ?, ?)",
                 {i + 1, i + 1, r.filename, r.size.width(), r.size.height()});
        }
    });
}

// A camera's picture is never smooth: fine grain makes the originals about as large as a camera
// writes them, so that copying them costs what copying photos costs.
QImage withSensorNoise(QImage picture, uint32_t seed) {
    picture = picture.convertToFormat(QImage::Format_RGB888);
    uint32_t state = seed * 2654435761u + 1;
    for (int y = 0; y < picture.height(); ++y) {
        uchar* row = picture.scanLine(y);
        for (int x = 0; x < picture.width() * 3; ++x) {
            state = state * 1664525u + 1013904223u;
            const int v = int(row[x]) + int((state >> 24) & 31) - 16;
            row[x] = uchar(std::clamp(v, 0, 255));
        }
    }
    return picture;
}

// A QuickTime header and a few kilobytes: the suite copies movies, it never decodes them.
QByteArray movieBytes(int number) {
    QByteArray bytes("\0\0\0\x14"
                     "ftypqt  \0\0\0\0qt  ",
                     20);
    for (int i = 0; i < 4096; ++i)
        bytes.append(char((i * 31 + number) & 0xff));
    return bytes;
}

} // namespace

PhotoSample touchPhotoSample() {
    PhotoSampleOptions po;
    po.images = 6;
    po.cameraPictures = 8;
    po.seed = 5;
    return makePhotoSample(po);
}

TouchPhotos writeTouchPhotos(const QString& root, const TouchDockOptions& options) {
    TouchPhotos made;
    const int cameraCount = std::max(4, options.cameraPictures);
    const int ow = std::max(16, options.originalWidth);
    const int oh = ow * 3 / 4;

    // The classic database, its stores and originals, and the 120 x 120 store with a slot for
    // each library row.
    const PhotoSample photo = touchPhotoSample();
    QMap<QString, QByteArray> files = photo.touchFiles;
    // The later store has the same layout; its tail tells the two apart.
    files.insert(QStringLiteral("Photos/Thumbs/F3039_1.ithmb"),
                 files.value(QStringLiteral("Photos/Thumbs/F3009_1.ithmb")) +
                     QByteArray("F3039_1 store tail"));
    writeTree(root, files);

    const QString folder = QStringLiteral("100APPLE");
    for (int i = 1; i <= cameraCount; ++i) {
        const QString name = QStringLiteral("IMG_%1").arg(i, 4, 10, QLatin1Char('0'));
        TouchCameraPicture c;
        c.folder = folder;
        QByteArray original;
        QString ext = QStringLiteral(".JPG");
        const QImage picture = withSensorNoise(samplePicture(i, ow, oh, 11), uint32_t(i));
        if (i == 3) {
            ext = QStringLiteral(".PNG");
            original = pngBytes(picture);
        } else if (i == 4) {
            ext = QStringLiteral(".MOV");
            original = movieBytes(i);
        } else {
            original = writeJpeg(picture);
        }
        if (i == 2)
            c.thumbnail = QStringLiteral("DCIM/") + folder + u'/' + name + QStringLiteral(".THM");
        else if (i == 3 || i == 4)
            c.thumbnail = QStringLiteral("PhotoData/") + folder + u'/' + name + QStringLiteral(".THM");
        else
            c.thumbnail =
                QStringLiteral("DCIM/") + folder + QStringLiteral("/.MISC/") + name + QStringLiteral(".THM");
        c.original = QStringLiteral("DCIM/") + folder + u'/' + name + ext;
        writeFile(root + u'/' + c.thumbnail, writeJpeg(samplePicture(i, 75, 75, 11).scaled(55, 55)));
        writeFile(root + u'/' + c.original, original);
        made.camera.append(c);
    }

    // The library: camera rows (shown under "Camera"), synced rows (type 256, under "Albums"),
    // and a row of type 0 that neither view shows. The synced rows and one camera row are only
    // in the journal.
    int slot = 0;
    for (int i = 0; i < 4; ++i) {
        const QString file = made.camera[i].original.section(u'/', -1);
        made.library.append({QStringLiteral("DCIM/100APPLE"), file, 1, slot++, i == 3});
    }
    for (int i = 0; i < 2; ++i) {
        const QString file = QStringLiteral("IMG_%1.JPG").arg(100 + i);
        const QString dir = QStringLiteral("PhotoData/Sync/100SYNCF");
        writeFile(root + u'/' + dir + u'/' + file, writeJpeg(samplePicture(100 + i, ow, oh, 12)));
        made.library.append({dir, file, 256, slot++, true});
    }
    made.library.append({QStringLiteral("DCIM/100APPLE"), QStringLiteral("IMG_9999.JPG"), 0, slot++, false});
    writePhotoLibrary(root + QStringLiteral("/PhotoData"), made.library);
    return made;
}

ModernTouchPhotos writeModernTouchPhotos(const QString& root, int cameraItems, int originalWidth) {
    ModernTouchPhotos made;
    const int w = std::max(16, originalWidth) & ~1;
    const int h = (w * 3 / 4) & ~1;
    const QString folder = QStringLiteral("DCIM/100APPLE");
    // Seconds from 2001: June 2021, a minute apart.
    const double firstDate = 644198400.0;
    for (int i = 1; i <= std::max(1, cameraItems); ++i) {
        ModernCameraItem c;
        const int kind = i % 6; // HEIC, HEIC turned, JPEG, JPEG turned, movie, HEIC upside down
        QString ext = QStringLiteral(".HEIC");
        QByteArray bytes;
        c.orientation = kind == 2 || kind == 4 ? 6 : kind == 0 ? 3 : 1;
        // What the camera saw, upright; its sensor stores it turned back by the orientation
        // (a quarter anticlockwise for 6, half a turn for 3), as a camera held that way does.
        const QSize upright = c.orientation >= 5 ? QSize(h, w) : QSize(w, h);
        QTransform back;
        back.rotate(c.orientation == 6 ? -90 : c.orientation == 3 ? 180 : 0);
        const QImage stored = samplePicture(i, upright.width(), upright.height(), 13).transformed(back);
        if (kind == 5) {
            ext = QStringLiteral(".MOV");
            c.video = true;
            c.orientation = 1;
            bytes = movieBytes(i);
        } else if (kind == 3 || kind == 4) {
            ext = QStringLiteral(".JPG");
            bytes = writeJpeg(withSensorNoise(stored, uint32_t(i)), 90, exifWithOrientation(c.orientation));
        } else {
            bytes = writeHeic(stored, c.orientation);
        }
        c.path = folder + QStringLiteral("/IMG_%1").arg(i, 4, 10, QLatin1Char('0')) + ext;
        c.shown = c.video ? QSize() : upright;
        writeFile(root + u'/' + c.path, bytes);
        made.camera.append(c);
        // The last camera row came after the library's last checkpoint.
        made.library.append({folder, c.path.section(u'/', -1), c.video ? 1 : 0, 3, i - 1, c.orientation,
                             c.video ? QSize(w, h) : c.shown, firstDate + 60.0 * i, i == cameraItems});
    }
    // Pictures a computer synced (shown under "Albums"), and a row of type 0 that no view shows.
    const QString synced = QStringLiteral("PhotoData/Sync/100SYNCF");
    for (int i = 0; i < 2; ++i) {
        const QString file = QStringLiteral("IMG_%1.JPG").arg(200 + i);
        writeFile(root + u'/' + synced + u'/' + file, writeJpeg(samplePicture(200 + i, w, h, 14)));
        made.library.append({synced, file, 0, 256, -1, 1, QSize(w, h), firstDate - 86400.0, true});
    }
    made.library.append(
        {folder, QStringLiteral("IMG_9999.HEIC"), 0, 0, -1, 1, QSize(w, h), firstDate, false});
    writeAssetLibrary(root + QStringLiteral("/PhotoData"), made.library);
    return made;
}

} // namespace sampleplayer
