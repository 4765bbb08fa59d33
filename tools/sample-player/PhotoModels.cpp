/*
 * Writes model-specific player photo libraries for the --model and --gpod-out options.
 * writeModelPlayer draws originals, writes each as a JPEG under Photos, and encodes one thumbnail
 * per store mode of the chosen PhotoModel into store files through StoreAppender. It then writes
 * the Photo Database with a master album and one album per requested size. writePeerModelPlayer
 * writes the same originals to a temporary folder and passes them, with album index lists, to the
 * function held by peerPhotoWriter(), which must be set first. runPhotoModels checks the option
 * combination and numbers before calling either writer.
 */
#include "PhotoModels.h"

#include "JpegWriter.h"
#include "PhotoDbWriter.h"
#include "PhotoPictures.h"
#include "PhotoSample.h"
#include "PlayerTree.h"
#include "ToolCli.h"

#include <map>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <algorithm>
#include <memory>
#include <numeric>
#include <stdexcept>

namespace sampleplayer {

using namespace korvid::cli;

namespace {

// The stores each model's software writes (the libgpod peer checks name the same ones).
const PhotoModel kModels[] = {
    {"video", "MA450", {1, 2, 7, 10}, false},
    {"classic", "MB029", {1, 2, 15}, true},
    {"nano", "MA099", {5, 12}, false},
};

// parseSizes limits each album to 1..kMaxAlbumImages images and the list to kMaxAlbums albums.
constexpr int kMaxAlbumImages = 100000;
constexpr int kMaxAlbums = 16;

// Originals of camera-like shapes, kept small: a thousand of them still copy quickly.
const QSize kOriginalShapes[] = {{640, 480}, {480, 640}, {800, 600}, {600, 600}};

// Shapes cycle with the index, so images 0 and 4 are both 640x480. samplePicture receives index +
// 1, so its numbering starts at 1.
QImage originalPicture(int index, uint32_t seed) {
    const QSize shape = kOriginalShapes[index % std::size(kOriginalShapes)];
    return samplePicture(index + 1, shape.width(), shape.height(), seed);
}

// Dated folders as a camera import leaves them; the name carries the image's number.
QString originalName(int32_t id) {
    // Months run 1 to 12 and days 1 to 28. Id 100 gives folders 04 and 17 and file DSC_00100.JPG.
    return QStringLiteral(":Full Resolution:2025:%1:%2:DSC_%3.JPG")
        .arg(id / 28 % 12 + 1, 2, 10, QLatin1Char('0'))
        .arg(id % 28 + 1, 2, 10, QLatin1Char('0'))
        .arg(id, 5, 10, QLatin1Char('0'));
}

// A size of 1 gives One Photo; 50 gives 50 Photos.
QString albumName(int size) {
    return size == 1 ? QStringLiteral("One Photo") : QStringLiteral("%1 Photos").arg(size);
}

void writeSysInfo(const QString& root, const PhotoModel& model) {
    writeFile(root + QStringLiteral("/iPod_Control/Device/SysInfo"),
              QByteArray("ModelNumStr: ") + model.modelNumber + '\n');
}

// Stores being filled on disk: each picture is appended at the store's end.
class StoreAppender {
public:
    // Each store is opened once per path and truncated on first use. Files stay open until the
    // appender is destroyed.
    explicit StoreAppender(QString root) : root_(std::move(root)) {}

    // t is taken by reference because add fills in t.child.offset, which the caller then copies
    // into the image.
    void add(EncodedThumbnail& t) {
        const QString path = root_ + QLatin1Char('/') + photosPath(t.child.name);
        // operator[] creates an empty slot on a path's first use, and the null check below fills
        // it.
        std::unique_ptr<QFile>& file = files_[path];
        if (!file) {
            QDir().mkpath(QFileInfo(path).absolutePath());
            file = std::make_unique<QFile>(path);
            if (!file->open(QIODevice::WriteOnly | QIODevice::Truncate))
                throw std::runtime_error(("cannot write " + path + ": " + file->errorString()).toStdString());
        }
        // Only writes happen, so the position is the store's end. The first picture lands at 0,
        // and the second at the first one's byte size.
        t.child.offset = int32_t(file->pos());
        if (file->write(t.bytes) != t.bytes.size())
            throw std::runtime_error(("cannot write " + path + ": " + file->errorString()).toStdString());
    }

private:
    QString root_;
    std::map<QString, std::unique_ptr<QFile>> files_;
};

// Every part is appended even when it is bad. ok turns false for an empty text, a non-number, a
// size outside 1..kMaxAlbumImages, or more than kMaxAlbums parts, so callers must check ok before
// using the list.
QVector<int> parseSizes(const QString& text, bool* ok) {
    QVector<int> sizes;
    *ok = !text.isEmpty();
    for (const QString& part : text.split(QLatin1Char(','))) {
        bool good = false;
        const int n = part.trimmed().toInt(&good);
        if (!good || n < 1 || n > kMaxAlbumImages)
            *ok = false;
        sizes.append(n);
    }
    if (sizes.size() > kMaxAlbums)
        *ok = false;
    return sizes;
}

// The library holds as many images as the largest album. The list must not be empty, and a true ok
// from parseSizes guarantees at least one part.
int imageCount(const QVector<int>& albumSizes) {
    return *std::max_element(albumSizes.cbegin(), albumSizes.cend());
}

} // namespace

// Returns a pointer into the static table, valid for the program's whole run, or null for an
// unknown name. Matching is case-sensitive.
const PhotoModel* findPhotoModel(const QString& name) {
    for (const PhotoModel& m : kModels)
        if (name == QLatin1String(m.name))
            return &m;
    return nullptr;
}

QStringList photoModelNames() {
    QStringList names;
    for (const PhotoModel& m : kModels)
        names.append(QLatin1String(m.name));
    return names;
}

// A single process-wide slot that other code may assign. writePeerModelPlayer refuses to run while
// it is null.
PeerPhotoWriter& peerPhotoWriter() {
    static PeerPhotoWriter writer = nullptr;
    return writer;
}

void writeModelPlayer(const QString& root, const PhotoModel& model, const QVector<int>& albumSizes,
                      uint32_t seed, int pictures) {
    PhotoDbDescription db;
    StoreAppender stores(root);
    const int count = imageCount(albumSizes);
    // distinct is pictures capped at count, or count when pictures is 0. With count 1000 and
    // pictures 30, only 30 pictures are drawn, and image 31 copies image 1.
    const int distinct = pictures > 0 ? std::min(pictures, count) : count;
    for (int i = 0; i < count; ++i) {
        const int32_t id = 100 + i;
        if (i >= distinct) {
            // The records of an earlier image: the same original and store places, its own id.
            PhotoImage image = db.images[i % distinct];
            image.id = id;
            db.images.append(image);
            continue;
        }
        const QImage picture = originalPicture(i, seed);
        const QByteArray jpeg = writeJpeg(picture);
        PhotoImage image{id, int32_t(jpeg.size()), {}};
        PhotoChild original;
        // The original is child type 5 with format 1 and offset 0; its path comes from
        // originalName.
        original.type = 5;
        original.formatId = 1;
        original.name = originalName(id);
        original.size = int32_t(jpeg.size());
        original.width = uint16_t(picture.width());
        original.height = uint16_t(picture.height());
        writeFile(root + QLatin1Char('/') + photosPath(original.name), jpeg);
        image.children.append(original);
        // One thumbnail per store mode, in the model's order. stores.add sets the offset before
        // t.child is copied into the image.
        for (int mode : model.modes) {
            EncodedThumbnail t = encodeThumbnail(picture, mode, model.planar);
            stores.add(t);
            image.children.append(t.child);
        }
        db.images.append(image);
    }
    // The master album lists every id in order. Each further album takes the first size ids, so
    // all albums start at image 100, and no size exceeds count.
    PhotoAlbum library{QStringLiteral("Photo Library"), {}, true};
    for (const PhotoImage& image : db.images)
        library.items.append(image.id);
    db.albums.append(library);
    for (int size : albumSizes)
        db.albums.append({albumName(size), library.items.mid(0, size), false});
    // The database is written after every store, once all offsets are known.
    writeFile(root + QStringLiteral("/Photos/Photo Database"), writePhotoDatabase(db));
    writeSysInfo(root, model);
}

void writePeerModelPlayer(const QString& root, const PhotoModel& model, const QVector<int>& albumSizes,
                          uint32_t seed) {
    if (!peerPhotoWriter())
        throw std::runtime_error("this sample-player was built without libgpod (scripts/install-deps)");
    // The temporary folder and its JPEGs are deleted when originals goes out of scope, after the
    // peer writer has returned.
    QTemporaryDir originals;
    if (!originals.isValid())
        throw std::runtime_error("cannot make a temporary folder for the originals");
    QStringList jpegs;
    const int count = imageCount(albumSizes);
    for (int i = 0; i < count; ++i) {
        jpegs.append(originals.filePath(QStringLiteral("%1.jpg").arg(i)));
        writeFile(jpegs.last(), writeJpeg(originalPicture(i, seed)));
    }
    QVector<std::pair<QString, QVector<int>>> albums;
    for (int size : albumSizes) {
        // Peer albums refer to images by zero-based index into jpegs: a size of 3 gives 0, 1, 2.
        QVector<int> members(size);
        std::iota(members.begin(), members.end(), 0);
        albums.append({albumName(size), members});
    }
    // An empty string from the peer writer means success; any other text is reported as the error.
    const QString failure = peerPhotoWriter()(root, model.modelNumber, jpegs, albums);
    if (!failure.isEmpty())
        throw std::runtime_error(("libgpod: " + failure).toStdString());
}

// These options share the photo command's parser, and --seed is read from that command's own
// option.
QList<QCommandLineOption> photoModelOptions() {
    return {
        {QStringLiteral("model"),
         QStringLiteral("With --out: a player of this model (%1) with albums of --album-sizes images, every "
                        "image with its original under Photos/Full Resolution. Thumbnails per image: video "
                        "0.9 MB, classic 0.9 MB, nano 50 kB.")
             .arg(photoModelNames().join(QStringLiteral(", "))),
         QStringLiteral("NAME")},
        {QStringLiteral("album-sizes"),
         QStringLiteral("Images in each album of --model or --gpod-out, comma-separated, each 1 to %1 "
                        "(default 1,50,1000).")
             .arg(kMaxAlbumImages),
         QStringLiteral("LIST"), QStringLiteral("1,50,1000")},
        {QStringLiteral("pictures"),
         QStringLiteral("With --model: only N distinct pictures, shared in turn by the images (their records "
                        "point at the same originals and store places), so that a library of tens of "
                        "thousands of images costs the files of N (default: one per image)."),
         QStringLiteral("N"), QStringLiteral("0")},
        {QStringLiteral("gpod-out"),
         QStringLiteral("Root of a player whose photo library libgpod writes (the peer), of --model "
                        "(default video), with the same pictures and albums."),
         QStringLiteral("DIR")},
    };
}

bool wantsPhotoModels(const QCommandLineParser& parser) {
    return parser.isSet(QStringLiteral("model")) || parser.isSet(QStringLiteral("gpod-out"));
}

int runPhotoModels(const QCommandLineParser& p) {
    // --model falls back to video when only --gpod-out is given.
    const PhotoModel* model =
        findPhotoModel(p.value(QStringLiteral("model")).isEmpty() ? QStringLiteral("video")
                                                                  : p.value(QStringLiteral("model")));
    if (!model) {
        printError(QStringLiteral("unknown model; known: ") + photoModelNames().join(QStringLiteral(", ")));
        return UsageError;
    }
    // --touch, --touch-device and --describe are rejected, since this path writes only mounted
    // players.
    if (p.isSet(QStringLiteral("touch")) || p.isSet(QStringLiteral("touch-device")) ||
        p.isSet(QStringLiteral("describe"))) {
        printError(QStringLiteral("--model and --gpod-out write mounted players only (--out, --gpod-out)"));
        return UsageError;
    }
    if (p.isSet(QStringLiteral("model")) && !p.isSet(QStringLiteral("out")) &&
        !p.isSet(QStringLiteral("gpod-out"))) {
        printError(QStringLiteral("--model needs --out or --gpod-out"));
        return UsageError;
    }
    bool ok = false;
    const QVector<int> sizes = parseSizes(p.value(QStringLiteral("album-sizes")), &ok);
    bool seedOk = false;
    // The seed here may be any uint; the photo command's 0 to 2^30 check is not applied on this
    // path.
    const uint seed = p.value(QStringLiteral("seed")).toUInt(&seedOk);
    bool picturesOk = false;
    const int pictures = p.value(QStringLiteral("pictures")).toInt(&picturesOk);
    if (!ok || !seedOk || !picturesOk || pictures < 0) {
        printError(QStringLiteral("bad --album-sizes, --seed or --pictures"));
        return UsageError;
    }
    try {
        // --out and --gpod-out may both be given, and each writes its own tree from the same sizes
        // and seed. --pictures applies only to --out.
        if (p.isSet(QStringLiteral("out")))
            writeModelPlayer(p.value(QStringLiteral("out")), *model, sizes, seed, pictures);
        if (p.isSet(QStringLiteral("gpod-out")))
            writePeerModelPlayer(p.value(QStringLiteral("gpod-out")), *model, sizes, seed);
    } catch (const std::exception& e) {
        printError(QString::fromLocal8Bit(e.what()));
        return RuntimeError;
    }
    return Ok;
}

} // namespace sampleplayer
