#include "PlayerPhotos.h"

#include "iPodcomponent.h"
#include "PlannedTargets.h"
#include "ReadOnlySqlite.h"
#include "TiPodError.h"

#include <QDir>
#include <QFile>
#include <QHash>
#include <QSet>
#include <QTemporaryDir>

#include <set>
#include <stdexcept>

namespace korvid::exporting {

namespace {

using detail::TargetSet;

[[noreturn]] void fail(const QString& message) {
    throw std::runtime_error(message.toStdString());
}

// Databases are tens of MiB at most; nothing near this is a player's.
constexpr qint64 kMaxDatabaseBytes = qint64(512) << 20;
constexpr qint64 kMaxSysInfoBytes = 1 << 20;
// What the photo program copies off a camera roll.
const QStringList kCameraExtensions = {QStringLiteral("jpg"), QStringLiteral("png"), QStringLiteral("mov")};

// A device or database path ("DCIM/100APPLE/IMG_0001.JPG") as a colon path; empty when a part of
// it could step elsewhere or split differently.
QString colonPath(const QString& path) {
    QString out;
    for (const QString& part : path.split(QLatin1Char('/'), Qt::SkipEmptyParts)) {
        if (part == u"." || part == u".." || part.contains(QLatin1Char(':')) || part.contains(QChar(0)))
            return {};
        out += QLatin1Char(':') + part;
    }
    return out;
}

QString lastPart(const QString& colon) {
    return colon.mid(colon.lastIndexOf(QLatin1Char(':')) + 1);
}

// A key's first line holds no line break.
QString keyText(QString text) {
    text.replace(QLatin1Char('\n'), QLatin1Char(' ')).replace(QLatin1Char('\r'), QLatin1Char(' '));
    return text;
}

bool isFile(ExportSource& source, const QString& colon) {
    qint64 size = 0, modified = 0;
    return !colon.isEmpty() && source.stat(colon, size, modified);
}

// Pixels a decode of a stored thumbnail shows; 0 when nothing decodes it.
qint64 shownPixels(const TiPod::PhotoThumbnail& t, PlayerFamily family) {
    const ThumbnailDecodeChoice c = chooseThumbnailDecode(t.name, t.size, family);
    if (c.format)
        return qint64(c.format->width) * c.format->height;
    return c.geometry ? qint64(c.geometry->width) * c.geometry->height : 0;
}

// A private folder laid out as the player's: the photo reader reads a path, and the player's own
// file must not be followed as one.
class PhotoDatabaseCopy {
public:
    bool load(ExportSource& source, TiPod& ipod) {
        QString error;
        bool missing = false;
        const QByteArray db =
            source.readWhole(QStringLiteral(":Photos:Photo Database"), kMaxDatabaseBytes, error, &missing);
        if (missing)
            return false;
        if (!error.isEmpty())
            fail(QStringLiteral("cannot read the Photo Database: ") + error);
        if (!dir_.isValid())
            fail(QStringLiteral("cannot make a temporary folder: ") + dir_.errorString());
        write(QStringLiteral("Photos/Photo Database"), db);
        for (const QString& name : {QStringLiteral("SysInfo"), QStringLiteral("SysInfoExtended")}) {
            const QByteArray info = source.readWhole(QLatin1Char(':') + source.controlFolder() +
                                                         QStringLiteral(":Device:") + name,
                                                     kMaxSysInfoBytes, error);
            if (!info.isEmpty())
                write(QStringLiteral("iPod_Control/Device/") + name, info);
        }
        ipod.setDrive(dir_.path());
        ipod.read_photodatabase();
        return true;
    }

private:
    void write(const QString& relative, const QByteArray& bytes) {
        const QString path = dir_.filePath(relative);
        QDir().mkpath(QFileInfo(path).absolutePath());
        QFile f(path);
        if (!f.open(QIODevice::WriteOnly) || f.write(bytes) != bytes.size())
            fail(QStringLiteral("cannot write a temporary copy of %1: %2").arg(relative, f.errorString()));
    }

    QTemporaryDir dir_;
};

class Reader {
public:
    Reader(ExportSource& source, bool touch) : source_(source), touch_(touch) {}

    PlayerPhotos read() {
        bool any = false;
        const bool library = touch_ && readPhotoLibrary(any);
        // On a touch whose photo library lists its synced photos, the photo program shows those
        // and not the Photo Database's albums.
        if (!library)
            any = readPhotoDatabase() || any;
        if (touch_)
            any = readCameraRoll() || any;
        if (!any)
            fail(touch_ ? QStringLiteral("No photos found on this iPod touch.")
                        : QStringLiteral("no photo database (Photos/Photo Database) on the player"));
        return std::move(out_);
    }

private:
    int albumNamed(const QString& name, bool library) {
        for (int i = 0; i < out_.albums.size(); ++i)
            if (out_.albums[i].name == name)
                return i;
        out_.albums.append({name, {}, library});
        return int(out_.albums.size() - 1);
    }

    // A file of the player, once: camera rolls list many of their files twice.
    void addFile(const QString& colon, int album) {
        if (colon.isEmpty() || !seen_.insert(colon.toCaseFolded()).second)
            return;
        PlayerPhoto photo;
        photo.title = lastPart(colon);
        photo.fileName = photo.title;
        photo.original = colon;
        photo.keySource = keyText(colon);
        out_.albums[album].photos.append(int(out_.photos.size()));
        out_.photos.append(photo);
    }

    bool readPhotoDatabase() {
        TiPod ipod;
        PhotoDatabaseCopy copy;
        if (!copy.load(source_, ipod))
            return false;
        out_.family = ipod.photoPlayerFamily();
        QHash<int32_t, int> photoOf;
        for (const QString& text : ipod.photoImageIds()) {
            const int32_t id = text.toInt();
            if (photoOf.contains(id))
                continue;
            photoOf.insert(id, int(out_.photos.size()));
            out_.photos.append(photoOfImage(ipod, id));
        }
        // The first album counts as the library when it holds every photo, as the player keeps it.
        QSet<int32_t> all(photoOf.keyBegin(), photoOf.keyEnd());
        for (int a = 0; a < ipod.PhotoAlbums.size() && a < ipod.PhotoAlbumsItems.size(); ++a) {
            QSet<int32_t> ids;
            PlayerPhotoAlbum album{ipod.PhotoAlbums[a], {}, false};
            const QStringList& items = ipod.PhotoAlbumsItems[a];
            for (qsizetype i = 1; i < items.size(); ++i) {
                const int32_t id = items[i].toInt();
                if (photoOf.contains(id) && !ids.contains(id)) {
                    ids.insert(id);
                    album.photos.append(photoOf.value(id));
                }
            }
            album.library = a == 0 && ids == all;
            out_.albums.append(album);
        }
        return !photoOf.isEmpty();
    }

    PlayerPhoto photoOfImage(TiPod& ipod, int32_t id) {
        PlayerPhoto photo;
        photo.keySource = QStringLiteral("photo %1").arg(id);
        // The original where the player keeps one (a phone's flagged original counts when it is
        // its file whole); a missing one falls back to the thumbnails.
        const TiPod::PhotoOriginal original = ipod.photoOriginal(id);
        if (!original.name.isEmpty() && (original.whole || original.offset == 0)) {
            const QString colon = QStringLiteral(":Photos") + (original.name.startsWith(QLatin1Char(':'))
                                                                   ? original.name
                                                                   : QLatin1Char(':') + original.name);
            if (isFile(source_, colon) && seen_.insert(colon.toCaseFolded()).second) {
                photo.original = colon;
                photo.title = photo.fileName = lastPart(colon);
                photo.keySource = keyText(colon);
                return photo;
            }
        }
        photo.title = QStringLiteral("Photo %1").arg(id);
        photo.fileName = QStringLiteral("%1.jpg").arg(id);
        const TiPod::PhotoThumbnail* best = nullptr;
        qint64 most = 0;
        const QVector<TiPod::PhotoThumbnail> thumbnails = ipod.photoThumbnails(id);
        for (const TiPod::PhotoThumbnail& t : thumbnails)
            if (const qint64 pixels = shownPixels(t, out_.family); pixels > most) {
                most = pixels;
                best = &t;
            }
        if (best)
            photo.thumbnail = StoredPicture::of(StoredPicture::Photo, QStringLiteral(":Photos"), *best);
        return photo;
    }

    // The touch's photo library (PhotoData/Photos.sqlite with its journal) as the photo program
    // reads it: synced rows of the generic-asset table are the library, the other rows with a
    // kind the camera roll; the older "Photo" table is the camera roll. True when the library
    // lists its synced photos.
    bool readPhotoLibrary(bool& any) {
        QTemporaryDir dir;
        QString error;
        bool missing = false;
        const QByteArray db =
            source_.readWhole(QStringLiteral(":PhotoData:Photos.sqlite"), kMaxDatabaseBytes, error, &missing);
        if (missing || !dir.isValid())
            return false;
        if (!error.isEmpty())
            fail(QStringLiteral("cannot read the photo library: ") + error);
        const QString path = dir.filePath(QStringLiteral("Photos.sqlite"));
        writeLocal(path, db);
        const QByteArray wal =
            source_.readWhole(QStringLiteral(":PhotoData:Photos.sqlite-wal"), kMaxDatabaseBytes, error);
        if (!wal.isEmpty())
            writeLocal(path + QStringLiteral("-wal"), wal);
        try {
            ReadOnlySqlite sqlite(path);
            if (sqlite.tables().contains("zgenericasset")) {
                auto st = sqlite.prepare("SELECT ZDIRECTORY, ZFILENAME, ZSAVEDASSETTYPE FROM ZGENERICASSET");
                while (st.step()) {
                    const qint64 kind = st.int64(2);
                    if (kind == 0)
                        continue;
                    const bool synced = kind == 256;
                    addFile(colonPath(st.text(0) + QLatin1Char('/') + st.text(1)),
                            albumNamed(synced ? QString::fromLatin1(kLibraryFolder)
                                              : QStringLiteral("Camera Roll"),
                                       synced));
                    any = true;
                }
                return true;
            }
            if (sqlite.tables().contains("photo")) {
                auto st = sqlite.prepare("SELECT directory, title FROM Photo");
                while (st.step()) {
                    const QString base = colonPath(st.text(0) + QLatin1Char('/') + st.text(1));
                    if (base.isEmpty())
                        continue;
                    // The table names the file without its extension, as the photo program finds it.
                    QString found = isFile(source_, base) ? base : QString();
                    for (const char* ext : {".JPG", ".PNG", ".MOV"})
                        if (found.isEmpty() && isFile(source_, base + QLatin1String(ext)))
                            found = base + QLatin1String(ext);
                    addFile(found, albumNamed(QStringLiteral("Camera Roll"), false));
                    any = any || !found.isEmpty();
                }
            }
        } catch (const TiPodError& e) {
            fail(QStringLiteral("the photo library cannot be read: ") + e.message());
        }
        return false;
    }

    // DCIM/<folder>/<picture or film>, as the camera roll lies on the device.
    bool readCameraRoll() {
        bool any = false;
        QStringList folders = source_.list(QStringLiteral(":DCIM"));
        folders.sort();
        for (const QString& folder : folders) {
            if (folder.startsWith(QLatin1Char('.')) || colonPath(folder).isEmpty())
                continue;
            QStringList files = source_.list(QStringLiteral(":DCIM:") + folder);
            files.sort();
            for (const QString& file : files) {
                const QString ext = file.mid(file.lastIndexOf(QLatin1Char('.')) + 1).toLower();
                if (file.startsWith(QLatin1Char('.')) || !kCameraExtensions.contains(ext))
                    continue;
                const QString colon = colonPath(QStringLiteral("DCIM/") + folder + QLatin1Char('/') + file);
                if (isFile(source_, colon)) {
                    addFile(colon, albumNamed(QStringLiteral("Camera Roll"), false));
                    any = true;
                }
            }
        }
        return any;
    }

    static void writeLocal(const QString& path, const QByteArray& bytes) {
        QFile f(path);
        if (!f.open(QIODevice::WriteOnly) || f.write(bytes) != bytes.size())
            fail(QStringLiteral("cannot write a temporary copy of the photo library: ") + f.errorString());
    }

    ExportSource& source_;
    bool touch_;
    PlayerPhotos out_;
    std::set<QString> seen_; // folded colon paths of the originals taken
};

} // namespace

PlayerPhotos readPlayerPhotos(ExportSource& source, bool touch) {
    return Reader(source, touch).read();
}

ExportPlan planPhotoExport(const PlayerPhotos& photos, const std::atomic<bool>* stop) {
    ExportPlan plan;
    plan.family = photos.family;
    // Each photo's folder: the first album other than the library that holds it, else the
    // library's (or the library's name when the player keeps no such album).
    QVector<int> albumOf(photos.photos.size(), -1);
    for (const bool library : {false, true})
        for (int a = 0; a < photos.albums.size(); ++a)
            if (photos.albums[a].library == library)
                for (int p : photos.albums[a].photos)
                    if (p >= 0 && p < albumOf.size() && albumOf[p] < 0)
                        albumOf[p] = a;
    TargetSet targets;
    for (int i = 0; i < photos.photos.size(); ++i) {
        if (i % 1024 == 0 && stop && stop->load())
            break;
        const PlayerPhoto& photo = photos.photos[i];
        QString folder = albumOf[i] >= 0 ? cleanComponent(photos.albums[albumOf[i]].name) : QString();
        if (folder.isEmpty())
            folder = albumOf[i] >= 0 && !photos.albums[albumOf[i]].library
                         ? QStringLiteral("Unnamed Album")
                         : QString::fromLatin1(kLibraryFolder);
        QString name = cleanComponent(photo.fileName);
        if (name.isEmpty())
            name = QStringLiteral("Photo.jpg");
        ExportItem item;
        item.title = photo.title;
        if (!photo.original.isEmpty()) {
            item.kind = ExportItem::Song;
            item.source = photo.original;
        } else if (photo.thumbnail) {
            item.kind = ExportItem::Made;
            item.picture = photo.thumbnail;
            item.source = photo.thumbnail->store;
        } else {
            item.kind = ExportItem::NoFile;
            plan.items.append(item);
            continue;
        }
        item.target = targets.claim(folder + QLatin1Char('/') + name);
        item.key = photo.keySource + QLatin1Char('\n') + item.target;
        plan.items.append(item);
    }
    plan.songCount = int(plan.items.size());
    return plan;
}

} // namespace korvid::exporting
