#include "PhotoSample.h"

#include "JpegWriter.h"
#include "PhotoPictures.h"
#include "PlayerTree.h"

#include <QTransform>

#include <array>
#include <stdexcept>

namespace sampleplayer {

namespace {

enum class Kind { Ycbcr, Rgb565, Rgb565BigEndian, Rgb565BigEndianTurned, Rgb555 };

struct Store {
    int mode;
    int size;
    int width;
    int height;
    int rowBytes;
    Kind kind;
    int formatId; // the number in the store's file name
};

// The stores the players keep, by table mode. The numbers of the stores follow the player
// software's own where they are known (1019, 1024, 1067, 3004 ...), and so do their layouts:
// the first colour player keeps its full-screen store (1013) big-endian and turned a quarter
// anticlockwise, the first nanos' small store (1032) is 42 x 37.
constexpr std::array<Store, 20> kStores{{
    {1, 691200, 720, 480, 1440, Kind::Ycbcr, 1019},
    {2, 153600, 320, 240, 640, Kind::Rgb565, 1024},
    {3, 80000, 200, 200, 400, Kind::Rgb565, 1060},
    {4, 77440, 220, 176, 440, Kind::Rgb565BigEndianTurned, 1013},
    {5, 46464, 176, 132, 352, Kind::Rgb565BigEndian, 1023},
    {6, 39200, 140, 140, 280, Kind::Rgb565, 1016},
    {7, 22880, 130, 88, 260, Kind::Rgb565, 1015},
    {8, 20000, 100, 100, 200, Kind::Rgb565, 1027},
    {9, 6272, 56, 56, 112, Kind::Rgb565, 1017},
    {10, 4100, 50, 41, 100, Kind::Rgb565, 1036},
    {11, 3528, 42, 42, 84, Kind::Rgb565, 1031},
    {12, 3108, 42, 37, 84, Kind::Rgb565, 1032},
    {13, 2520, 42, 30, 84, Kind::Rgb565, 1009},
    {14, 307208, 480, 320, 960, Kind::Rgb565, 1071},
    {15, 8192, 64, 64, 128, Kind::Rgb565, 1066},
    {16, 6160, 55, 55, 112, Kind::Rgb555, 3004},
    {17, 12640, 76, 76, 160, Kind::Rgb555, 3011},
    {18, 38400, 160, 120, 320, Kind::Rgb555, 3009},
    {19, 614400, 640, 480, 1280, Kind::Rgb555, 3008},
    {20, 524288, 512, 512, 1024, Kind::Rgb555, 3012},
}};
constexpr int kPlanarFormat = 1067;

const Store& storeOf(int mode) {
    if (mode < 1 || mode > int(kStores.size()))
        throw std::invalid_argument("no store for this mode");
    return kStores[size_t(mode - 1)];
}

const QSize kPictureShapes[] = {{800, 600}, {600, 800}, {720, 480}, {640, 640}, {1024, 512}, {480, 720}};

QString fullResolutionName(int32_t id) {
    return QStringLiteral(":Full Resolution:2024:07:%1:IMG_%2.jpg")
        .arg(id % 28 + 1, 2, 10, QLatin1Char('0'))
        .arg(id, 4, 10, QLatin1Char('0'));
}

PhotoChild fullResolutionChild(const QString& name, const QByteArray& jpeg, const QImage& picture) {
    PhotoChild c;
    c.type = 5;
    c.formatId = 1;
    c.name = name;
    c.size = int32_t(jpeg.size());
    c.width = uint16_t(picture.width());
    c.height = uint16_t(picture.height());
    return c;
}

QVector<PhotoAlbum> albumsOf(const QVector<int32_t>& ids) {
    QVector<PhotoAlbum> albums;
    albums.append({QStringLiteral("Photo Library"), ids, true});
    PhotoAlbum trip{QStringLiteral("Trip to the Sea"), {}, false};
    PhotoAlbum paris{QStringLiteral("Été à Paris"), {}, false};
    PhotoAlbum tokyo{QStringLiteral("東京 2024 🌸"), {}, false};
    for (int i = 0; i < ids.size(); ++i) {
        (i % 2 == 0 ? trip : paris).items.append(ids[i]);
        if (i % 3 == 1)
            tokyo.items.append(ids[i]); // an image in two albums
    }
    std::reverse(paris.items.begin(), paris.items.end()); // an album's own order
    albums << trip << paris << tokyo;
    return albums;
}

} // namespace

QString storeName(int mode, bool planar) {
    const int format = mode == 1 && planar ? kPlanarFormat : storeOf(mode).formatId;
    return QStringLiteral(":Thumbs:F%1_1.ithmb").arg(format);
}

QString photosPath(const QString& colonName) {
    QString path = QStringLiteral("Photos") + colonName;
    path.replace(QLatin1Char(':'), QLatin1Char('/'));
    return path;
}

EncodedThumbnail encodeThumbnail(const QImage& original, int mode, bool planar) {
    const Store& s = storeOf(mode);
    const bool turned = s.kind == Kind::Rgb565BigEndianTurned;
    const QImage picture = turned ? original.transformed(QTransform().rotate(-90)) : original;
    const Placement p = placeInBox(picture.size(), s.width, s.height);
    EncodedThumbnail t;
    t.child.formatId = mode == 1 && planar ? kPlanarFormat : s.formatId;
    t.child.name = storeName(mode, planar);
    t.child.size = s.size;
    t.child.verticalPadding = uint16_t(p.verticalPadding);
    t.child.horizontalPadding = uint16_t(p.horizontalPadding);
    t.child.width = uint16_t(p.contentWidth);
    t.child.height = uint16_t(p.contentHeight);
    if (s.kind == Kind::Rgb555) {
        // These stores keep whole rows from the top; a store's rows may be longer than the
        // picture the reader shows, and it may hold a few rows more.
        const QImage box =
            boxedPicture(picture, p, s.rowBytes / 2, s.size / s.rowBytes, p.horizontalPadding, 0);
        t.bytes = encodeRgb555(box, s.rowBytes, s.size);
        t.expected = box.copy(0, 0, s.width, s.height - 2 * p.verticalPadding);
        return t;
    }
    const QImage box = boxedPicture(picture, p, s.width, s.height, p.horizontalPadding, p.verticalPadding);
    t.expected = box.copy(p.horizontalPadding, p.verticalPadding, p.contentWidth, p.contentHeight);
    if (s.kind == Kind::Ycbcr)
        t.bytes = planar ? encodePlanar420(box, s.size) : encodeUyvyInterlaced(box, s.size);
    else
        t.bytes = encodeRgb565(box, s.rowBytes, s.kind != Kind::Rgb565, s.size);
    if (turned) // a reader turns the frame back a quarter clockwise
        t.expected = t.expected.transformed(QTransform().rotate(90));
    return t;
}

void StoreFiles::add(EncodedThumbnail& t) {
    QByteArray& file = files_[photosPath(t.child.name)];
    t.child.offset = int32_t(file.size());
    file.append(t.bytes);
}

PhotoSample makePhotoSample(const PhotoSampleOptions& options) {
    PhotoSample sample;
    StoreFiles playerStores;
    QVector<int32_t> ids;
    for (int i = 0; i < options.images; ++i) {
        const int32_t id = 100 + i;
        ids.append(id);
        const QSize shape = kPictureShapes[i % std::size(kPictureShapes)];
        const QImage picture = samplePicture(i + 1, shape.width(), shape.height(), options.seed);
        PhotoImage image{id, 0, {}};
        // The player software puts the original first.
        const QByteArray jpeg = writeJpeg(picture);
        image.fullSize = int32_t(jpeg.size());
        const QString fullName = fullResolutionName(id);
        image.children.append(fullResolutionChild(fullName, jpeg, picture));
        if (i + 1 < options.images || options.images == 1)
            sample.playerFiles.insert(photosPath(fullName), jpeg);
        else
            sample.missingFullResolution.append(id);
        for (int mode = 1; mode <= int(kStores.size()); ++mode) {
            EncodedThumbnail t = encodeThumbnail(picture, mode, /*planar=*/i % 2 == 1);
            playerStores.add(t);
            image.children.append(t.child);
            sample.playerPictures.append({id, mode, t.expected});
        }
        sample.player.images.append(image);
    }
    sample.player.albums = albumsOf(ids);
    sample.playerFiles.insert(playerStores.files());
    sample.playerFiles.insert(QStringLiteral("Photos/Photo Database"), writePhotoDatabase(sample.player));

    // The touch: its four stores, and for every other image the phone's own original,
    // flagged in a record of its own.
    StoreFiles touchStores;
    for (int i = 0; i < options.images; ++i) {
        const int32_t id = 64 + i;
        const QSize shape = kPictureShapes[(i + 2) % std::size(kPictureShapes)];
        const QImage picture = samplePicture(50 + i, shape.width(), shape.height(), options.seed + 1);
        PhotoImage image{id, 0, {}};
        if (i % 2 == 0) {
            const QByteArray jpeg = writeJpeg(picture);
            PhotoChild full =
                fullResolutionChild(QStringLiteral(":Full Resolution:IMG_%1.JPG").arg(id), jpeg, picture);
            full.type = 2;
            full.fullResolutionFlag = 1;
            image.fullSize = full.size;
            image.children.append(full);
            sample.touchFiles.insert(photosPath(full.name), jpeg);
        }
        for (int mode : {16, 17, 18, 19}) {
            EncodedThumbnail t = encodeThumbnail(picture, mode);
            touchStores.add(t);
            image.children.append(t.child);
            sample.touchPictures.append({id, mode, t.expected});
        }
        sample.touch.images.append(image);
    }
    QVector<int32_t> touchIds;
    for (const PhotoImage& im : sample.touch.images)
        touchIds.append(im.id);
    sample.touch.albums = albumsOf(touchIds);
    sample.touchFiles.insert(touchStores.files());
    sample.touchFiles.insert(QStringLiteral("Photos/Photo Database"), writePhotoDatabase(sample.touch));

    // The camera roll's store: 120 x 120 pictures in slots of 28828 bytes (28 bytes behind the rows).
    QByteArray camera;
    for (int i = 0; i < options.cameraPictures; ++i) {
        const QImage picture = samplePicture(200 + i, 120, 120, options.seed + 2);
        sample.cameraPictures.append(picture);
        QByteArray slot = encodeRgb555(picture, 240, 28828);
        camera.append(slot);
    }
    sample.touchFiles.insert(QStringLiteral("PhotoData/Thumbnails/120x120.ithmb"), camera);
    return sample;
}

QMap<QString, QByteArray> touchDataFolderFiles(const PhotoSample& sample) {
    return {
        {QStringLiteral("pdbp.ant"), sample.touchFiles.value(QStringLiteral("Photos/Photo Database"))},
        {QStringLiteral("pdaq.ant"), sample.touchFiles.value(QStringLiteral("Photos/Thumbs/F3009_1.ithmb"))},
        {QStringLiteral("pdst.ant"),
         sample.touchFiles.value(QStringLiteral("PhotoData/Thumbnails/120x120.ithmb"))},
    };
}

void writeTree(const QString& root, const QMap<QString, QByteArray>& files) {
    for (auto it = files.cbegin(); it != files.cend(); ++it)
        writeFile(root + QLatin1Char('/') + it.key(), it.value());
}

} // namespace sampleplayer
