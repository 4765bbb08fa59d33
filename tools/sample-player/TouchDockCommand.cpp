// sample-player touch-dock: the devices of a simulated dock, the iPod touch with its music.

#include "Commands.h"
#include "ITunesDbWriter.h"
#include "JpegWriter.h"
#include "MusicSampleCli.h"
#include "MusicSampleJson.h"
#include "PhotoPictures.h"
#include "PhotoSample.h"
#include "PlayerTree.h"
#include "ToolCli.h"
#include "TouchDock.h"

#include <QBuffer>
#include <QFile>
#include <QJsonDocument>
#include <QTemporaryDir>
#include <QVariant>

#include <algorithm>

#include <sqlite3.h>

#include <stdexcept>

namespace sampleplayer {

using namespace korvid::cli;

namespace {

void writeIni(const QString& path, const QString& model, bool paired, bool recovery, int readDelay) {
    QString text = QStringLiteral("[Device]\nModelName=%1\nPaired=%2\nRecovery=%3\n")
                       .arg(model)
                       .arg(paired ? 1 : 0)
                       .arg(recovery ? 1 : 0);
    if (readDelay > 0)
        text += QStringLiteral("ReadDelay=%1\n").arg(readDelay);
    writeFile(path, text.toUtf8());
}

void writeDevice(const QString& root, const MusicSample& sample, bool compressed) {
    const QByteArray plain = writeITunesDB(sample);
    writeFile(root + QStringLiteral("/iTunes_Control/iTunes/iTunesDB"), plain);
    if (compressed)
        writeFile(root + QStringLiteral("/iTunes_Control/iTunes/iTunesCDB"), compressITunesDB(plain));
    for (const SampleTrack& t : sample.tracks)
        if (t.fileSize >= 0 && !t.diskPath.isEmpty())
            writeFile(root + QLatin1Char('/') + t.diskPath, songFileBytes(t, 0, t.fileSize));
}

// A statement with bound values; throws on any failure.
void exec(sqlite3* db, const char* sql, const QList<QVariant>& values = {}) {
    sqlite3_stmt* st = nullptr;
    if (sqlite3_prepare_v2(db, sql, -1, &st, nullptr) != SQLITE_OK)
        throw std::runtime_error(sqlite3_errmsg(db));
    int i = 1;
    for (const QVariant& v : values) {
        if (v.typeId() == QMetaType::Int) {
            sqlite3_bind_int(st, i++, v.toInt());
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

// Photos.sqlite in WAL mode: the rows marked inJournalOnly come after the last checkpoint, so
// a reader that leaves the -wal file behind misses them. The three files are taken while the
// database is still open (closing it would fold the journal back in).
void writePhotoLibrary(const QString& dir, const QVector<TouchPhotoLibraryRow>& rows) {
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
        exec(db, "CREATE TABLE ZGENERICASSET (Z_PK INTEGER PRIMARY KEY, Z_ENT INTEGER, ZDIRECTORY VARCHAR, "
                 "ZFILENAME VARCHAR, ZSAVEDASSETTYPE INTEGER, ZTHUMBNAILINDEX INTEGER, ZWIDTH INTEGER)");
        exec(db, "CREATE TABLE ZADDITIONALASSETATTRIBUTES (Z_PK INTEGER PRIMARY KEY, ZASSET INTEGER)");
        const char* insert = "INSERT INTO ZGENERICASSET (Z_ENT, ZDIRECTORY, ZFILENAME, ZSAVEDASSETTYPE, "
                             "ZTHUMBNAILINDEX) VALUES (3, ?, ?, ?, ?)";
        for (bool journal : {false, true}) {
            for (const TouchPhotoLibraryRow& r : rows)
                if (r.inJournalOnly == journal)
                    exec(db, insert, {r.directory, r.filename, r.savedAssetType, r.thumbnailIndex});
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

QByteArray pngBytes(const QImage& picture) {
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    if (!picture.save(&buffer, "PNG"))
        throw std::runtime_error("cannot write a PNG");
    return bytes;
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

MusicSample makeTouchSample(const MusicSampleOptions& options) {
    MusicSample sample = makeMusicSample(options);
    const QString mounted = QStringLiteral("iPod_Control");
    const QString touch = QStringLiteral("iTunes_Control");
    for (SampleTrack& t : sample.tracks) {
        t.diskPath.replace(0, mounted.size(), touch);
        for (SampleObject& o : t.objects)
            if (o.type == Location)
                o.text.replace(1, mounted.size(), touch); // ":iPod_Control:..." -> ":iTunes_Control:..."
    }
    return sample;
}

QString modernTouchName(MediaLayout layout) {
    switch (layout) {
    case MediaLayout::Ios6:
        return QStringLiteral("iPod-touch-ios6");
    case MediaLayout::Ios9:
        return QStringLiteral("iPod-touch-ios9");
    case MediaLayout::Ios15:
        return QStringLiteral("iPod-touch-ios15");
    }
    return {};
}

MediaLibrarySample modernTouchSample(const TouchDockOptions& options, MediaLayout layout) {
    MusicSampleOptions songs = options.modernSongs;
    songs.seed += uint32_t(layout) + 1;
    return makeMediaLibrarySample(songs);
}

void writeModernTouch(const QString& root, const MediaLibrarySample& sample, MediaLayout layout,
                      bool staleDatabase) {
    writeMediaLibrary(root + QStringLiteral("/iTunes_Control/iTunes/MediaLibrary.sqlitedb"), sample, layout);
    writeMediaFiles(root, sample);
    if (staleDatabase) {
        MusicSample old = makeTouchSample({.songs = std::min<int>(3, int(sample.source.tracks.size())),
                                           .playlists = 0,
                                           .seed = 1,
                                           .files = false});
        writeDevice(root, old, true);
    }
}

void writeTouchDock(const QString& dir, const MusicSample& sample, const TouchDockOptions& options) {
    writeDevice(dir + QLatin1Char('/') + kDockTouch, sample, options.compressed);
    if (options.photos)
        writeTouchPhotos(dir + QLatin1Char('/') + kDockTouch, options);
    writeIni(dir + QLatin1Char('/') + kDockTouch + QStringLiteral(".ini"), QStringLiteral("iPod touch"), true,
             false, options.readDelayMs);

    MusicSampleOptions few;
    few.songs = 2;
    few.playlists = 0;
    few.seed = 7;
    const MusicSample other = makeTouchSample(few);
    struct Other {
        const QString& name;
        const char* model;
        bool paired;
        bool recovery;
    };
    for (const Other& o :
         {Other{kDockPhone, "iPhone", true, false}, Other{kDockUnpaired, "iPod touch", false, false},
          Other{kDockRecovery, "iPod touch", true, true}}) {
        writeDevice(dir + QLatin1Char('/') + o.name, other, false);
        writeIni(dir + QLatin1Char('/') + o.name + QStringLiteral(".ini"), QString::fromLatin1(o.model),
                 o.paired, o.recovery, 0);
    }
    for (MediaLayout layout : options.modern) {
        const QString name = modernTouchName(layout);
        writeModernTouch(dir + u'/' + name, modernTouchSample(options, layout), layout,
                         layout == MediaLayout::Ios9);
        writeIni(dir + u'/' + name + QStringLiteral(".ini"), QStringLiteral("iPod touch"), true, false,
                 options.readDelayMs);
    }
}

int runTouchDock(const QStringList& args) {
    QCommandLineParser p;
    p.setApplicationDescription(QStringLiteral(
        "Writes a dock folder for KORVID_DEVICE_BACKEND=simulated: DIR/iPod-touch (music database in both "
        "forms and the song files, photo library, Photo Database and camera roll), DIR/iPhone, "
        "DIR/iPod-unpaired and DIR/iPod-recovery, and the iPod touches of iOS 5 and later that --modern "
        "names (DIR/iPod-touch-ios9 ...: music library MediaLibrary.sqlitedb with its journal, song files), "
        "each with its .ini."));
    p.addPositionalArgument(QStringLiteral("DIR"), QStringLiteral("Dock folder to write."));
    p.addOptions({
        {QStringLiteral("plain-only"),
         QStringLiteral("Give the iPod touch only the plain database (iTunesDB).")},
        {QStringLiteral("read-delay"),
         QStringLiteral("Pause before every read from the iPod touch (default 0)."), QStringLiteral("MS"),
         QStringLiteral("0")},
        {QStringLiteral("describe"), QStringLiteral("Also write the touch's sample as JSON to FILE."),
         QStringLiteral("FILE")},
        {QStringLiteral("no-photos"), QStringLiteral("Leave the photo content off the iPod touch.")},
        {QStringLiteral("camera"),
         QStringLiteral("Camera-roll pictures on the iPod touch (default 4, at least 4)."),
         QStringLiteral("N"), QStringLiteral("4")},
        {QStringLiteral("original-width"), QStringLiteral("Width of the camera originals (default 640)."),
         QStringLiteral("PIXELS"), QStringLiteral("640")},
        {QStringLiteral("modern"),
         QStringLiteral("iPod touches of iOS 5 and later to add, by library layout: ios6, ios9, ios15, comma "
                        "separated, or none (default ios9,ios15). Their songs follow the options below."),
         QStringLiteral("LAYOUTS"), QStringLiteral("ios9,ios15")},
    });
    addMusicSampleOptions(p, 6 * 1024 * 1024);
    if (int code = parseOrExit(p, args); code >= 0)
        return code;
    if (p.positionalArguments().size() != 1) {
        printError(QStringLiteral("one dock folder DIR is required"));
        return UsageError;
    }
    MusicSampleOptions o;
    TouchDockOptions dock;
    bool delayOk = false;
    dock.readDelayMs = p.value(QStringLiteral("read-delay")).toInt(&delayOk);
    dock.compressed = !p.isSet(QStringLiteral("plain-only"));
    dock.photos = !p.isSet(QStringLiteral("no-photos"));
    bool cameraOk = false;
    bool widthOk = false;
    dock.cameraPictures = p.value(QStringLiteral("camera")).toInt(&cameraOk);
    dock.originalWidth = p.value(QStringLiteral("original-width")).toInt(&widthOk);
    if (!readMusicSampleOptions(p, o) || !delayOk || dock.readDelayMs < 0 || !cameraOk || !widthOk ||
        dock.cameraPictures < 4 || dock.cameraPictures > 100000 || dock.originalWidth < 16 ||
        dock.originalWidth > 8000) {
        printError(QStringLiteral("bad number in the options"));
        return UsageError;
    }
    const QString modern = p.value(QStringLiteral("modern"));
    if (modern != QLatin1String("none")) {
        for (const QString& name : modern.split(u',')) {
            MediaLayout layout;
            if (!mediaLayoutFromName(name.trimmed(), layout)) {
                printError(QStringLiteral("unknown library layout %1 (ios6, ios9, ios15)").arg(name));
                return UsageError;
            }
            dock.modern.append(layout);
        }
    }
    dock.modernSongs = o;
    try {
        const MusicSample sample = makeTouchSample(o);
        writeTouchDock(p.positionalArguments().constFirst(), sample, dock);
        if (p.isSet(QStringLiteral("describe")))
            writeFile(p.value(QStringLiteral("describe")), QJsonDocument(toJson(sample)).toJson());
    } catch (const std::exception& e) {
        printError(QString::fromLocal8Bit(e.what()));
        return RuntimeError;
    }
    return Ok;
}

} // namespace sampleplayer
