// Camera-roll pictures decoded for tiles and exports: the picture upright whatever turn its file
// records, a tile from a HEIC's thumbnail alone, sizes refused before they are allocated, and
// damaged files failing with a reason.

#include "PictureDecoder.h"
#include "HeifWriter.h"
#include "JpegWriter.h"
#include "PhotoPictures.h"
#include "PictureDecoders.h"
#include "PictureOrientation.h"
#include "TestEnv.h"

#include <gtest/gtest.h>

#include <QBuffer>
#include <QElapsedTimer>
#include <QFile>
#include <QTransform>

#include <zlib.h>

#include <sys/stat.h>

using namespace korvid::picture;

namespace {

// Mean difference per channel of two pictures of one size (255 when the sizes differ).
double difference(const QImage& a, const QImage& b) {
    if (a.size() != b.size())
        return 255;
    const QImage x = a.convertToFormat(QImage::Format_RGB888);
    const QImage y = b.convertToFormat(QImage::Format_RGB888);
    qint64 sum = 0;
    for (int row = 0; row < x.height(); ++row)
        for (int i = 0; i < 3 * x.width(); ++i)
            sum += std::abs(int(x.constScanLine(row)[i]) - int(y.constScanLine(row)[i]));
    return double(sum) / (3.0 * x.width() * x.height());
}

QString writeTemp(const QString& name, const QByteArray& bytes) {
    const QString path = korvid::test::freshDir(QStringLiteral("pictures")) + u'/' + name;
    QFile f(path);
    EXPECT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(bytes);
    return path;
}

// A picture whose halves and corners differ, so that every turn and mirror shows.
QImage storedPicture(int w = 320, int h = 240) {
    return sampleplayer::samplePicture(7, w, h, 3);
}

TEST(PictureOrientation, EachExifOrientationShowsThePictureUpright) {
    // 3 x 2 stored pixels; where the stored top-left pixel lands when shown, and the shown size.
    QImage stored(3, 2, QImage::Format_RGB888);
    stored.fill(Qt::black);
    stored.setPixelColor(0, 0, Qt::red);
    const struct {
        int orientation;
        QPoint redAt;
        QSize shown;
    } cases[] = {{1, {0, 0}, {3, 2}}, {2, {2, 0}, {3, 2}}, {3, {2, 1}, {3, 2}}, {4, {0, 1}, {3, 2}},
                 {5, {0, 0}, {2, 3}}, {6, {1, 0}, {2, 3}}, {7, {1, 2}, {2, 3}}, {8, {0, 2}, {2, 3}}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.orientation);
        const QImage shown = applyOrientation(stored, c.orientation);
        EXPECT_EQ(shown.size(), c.shown);
        EXPECT_EQ(shown.pixelColor(c.redAt), QColor(Qt::red));
        EXPECT_EQ(swapsSides(c.orientation), c.shown != stored.size());
    }
}

TEST(PictureOrientation, ExifBlocksGiveTheirOrientationAndAnythingElseOne) {
    const QByteArray little = sampleplayer::exifWithOrientation(6);
    QByteArray big("Exif\0\0MM\0*\0\0\0\x08\0\x01\x01\x12\0\x03\0\0\0\x01\0\x08\0\0\0\0\0\0", 30);
    QByteArray wrongType = little;
    wrongType[6 + 8 + 2 + 2] = 4; // LONG instead of SHORT
    QByteArray outOfRange = little;
    outOfRange[6 + 8 + 2 + 8] = 9;
    QByteArray farDirectory = little;
    farDirectory[6 + 4] = char(0xf0);
    const struct {
        const char* name;
        QByteArray block;
        int orientation;
    } cases[] = {{"little-endian", little, 6},
                 {"big-endian", big, 8},
                 {"cut inside the entry", little.left(little.size() - 8), 1},
                 {"no Exif header", little.mid(6), 1},
                 {"value type not SHORT", wrongType, 1},
                 {"value 9", outOfRange, 1},
                 {"directory past the end", farDirectory, 1},
                 {"empty", QByteArray(), 1}};
    for (const auto& c : cases)
        EXPECT_EQ(exifOrientation(c.block), c.orientation) << c.name;
}

TEST(PictureDecoder, EveryFormatAndTurnDecodesUpright) {
    const QImage stored = storedPicture();
    const struct {
        const char* name;
        QByteArray bytes;
        int orientation;
    } cases[] = {
        {"HEIC", sampleplayer::writeHeic(stored, 1), 1},
        // The HEIC's Exif block says 6 as well: applying it after libheif's turn would give 180.
        {"HEIC turned right", sampleplayer::writeHeic(stored, 6), 6},
        {"HEIC upside down", sampleplayer::writeHeic(stored, 3), 3},
        {"HEIC turned left, mirrored", sampleplayer::writeHeic(stored, 7), 7},
        {"JPEG", sampleplayer::writeJpeg(stored, 95), 1},
        {"JPEG turned right", sampleplayer::writeJpeg(stored, 95, sampleplayer::exifWithOrientation(6)), 6},
        {"JPEG turned left", sampleplayer::writeJpeg(stored, 95, sampleplayer::exifWithOrientation(8)), 8},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QString why;
        const QImage full = fullImage(writeTemp(QStringLiteral("p"), c.bytes), &why);
        ASSERT_FALSE(full.isNull()) << why.toStdString();
        const QImage expected = applyOrientation(stored, c.orientation);
        EXPECT_LT(difference(full, expected), 6.0);
        // Not merely the right size: the other turn of the same size is far off.
        const int other = c.orientation == 6 ? 8 : c.orientation == 8 ? 6 : c.orientation == 1 ? 3 : 1;
        EXPECT_GT(difference(full, applyOrientation(stored, other)), 20.0);

        const QImage tile = decodePicture(c.bytes, QSize(60, 60), &why);
        ASSERT_FALSE(tile.isNull()) << why.toStdString();
        EXPECT_EQ(tile.size(), expected.size().scaled(60, 60, Qt::KeepAspectRatio));
        EXPECT_LT(
            difference(tile, expected.scaled(tile.size(), Qt::IgnoreAspectRatio, Qt::SmoothTransformation)),
            12.0);
    }
}

TEST(PictureDecoder, AHeicTileIsItsThumbnail) {
    // The primary picture's coded bytes come first in the file's data, the thumbnail's after
    // them: with the middle of the primary's garbled, only the thumbnail still shows the picture.
    const QImage stored = storedPicture(1280, 960);
    QByteArray heic = sampleplayer::writeHeic(stored, 1, 320, 90);
    const qsizetype data = heic.indexOf("mdat") + 4;
    ASSERT_GT(data, 4);
    for (qsizetype i = data + 200; i < data + 1200; ++i)
        heic[i] = char(i * 31);
    QString why;
    const QImage tile = decodePicture(heic, QSize(100, 100), &why);
    ASSERT_FALSE(tile.isNull()) << why.toStdString();
    EXPECT_EQ(tile.size(), QSize(100, 75));
    EXPECT_LT(difference(tile, stored.scaled(100, 75, Qt::IgnoreAspectRatio, Qt::SmoothTransformation)),
              12.0);
    const QImage full = decodePicture(heic, QSize(), &why);
    if (!full.isNull()) {
        EXPECT_GT(difference(full, stored), 12.0) << "the garbling missed the primary picture";
    }
}

void putBigEndian(QByteArray& bytes, qsizetype at, quint32 v) {
    for (int i = 0; i < 4; ++i)
        bytes[at + i] = char(v >> (24 - 8 * i));
}

// `bytes` with the 32-bit big-endian numbers after each `marker` replaced.
QByteArray patched(QByteArray bytes, const QByteArray& marker, int skip,
                   std::initializer_list<quint32> values) {
    qsizetype found = bytes.indexOf(marker);
    EXPECT_GE(found, 0) << marker.toStdString();
    for (; found >= 0; found = bytes.indexOf(marker, found + 1)) {
        qsizetype at = found + marker.size() + skip;
        for (quint32 v : values) {
            putBigEndian(bytes, at, v);
            at += 4;
        }
    }
    return bytes;
}

// A PNG whose header claims w x h, its checksum made good so that only the size is wrong.
QByteArray pngClaiming(const QImage& picture, quint32 w, quint32 h) {
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    picture.save(&buffer, "PNG");
    png = patched(png, "IHDR", 0, {w, h});
    const qsizetype type = png.indexOf("IHDR");
    putBigEndian(png, type + 17,
                 quint32(crc32(0, reinterpret_cast<const Bytef*>(png.constData() + type), 17)));
    return png;
}

TEST(PictureDecoder, HugeSizesAreRefusedBeforeDecoding) {
    const QImage stored = storedPicture(64, 48);
    QByteArray jpeg = sampleplayer::writeJpeg(stored);
    // Baseline SOF0: length (2), precision (1), height (2), width (2).
    const qsizetype sof = jpeg.indexOf("\xff\xc0");
    ASSERT_GT(sof, 0);
    for (int i : {5, 7}) {
        jpeg[sof + i] = char(0xfd);
        jpeg[sof + i + 1] = char(0xe8); // 65000
    }
    const struct {
        const char* name;
        QByteArray bytes;
    } cases[] = {
        // ispe: version and flags (4), width, height.
        {"HEIC of 100,000 x 100,000",
         patched(sampleplayer::writeHeic(stored, 1, 0), "ispe", 4, {100000, 100000})},
        {"HEIC of 30,000 x 30,000",
         patched(sampleplayer::writeHeic(stored, 1, 0), "ispe", 4, {30000, 30000})},
        {"JPEG of 65,000 x 65,000", jpeg},
        {"PNG of 100,000 x 100,000", pngClaiming(stored, 100000, 100000)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QElapsedTimer clock;
        clock.start();
        QString why;
        EXPECT_TRUE(decodePicture(c.bytes, QSize(), &why).isNull());
        EXPECT_FALSE(why.isEmpty());
        // Refused from the header: no pixel of such a size was made.
        EXPECT_LT(clock.elapsed(), 2000);
    }
}

// (Garbled coded data is not among them: the HEVC decoder conceals damage, as video decoders do,
// and shows what it can.)
TEST(PictureDecoder, DamagedFilesFailWithAReason) {
    const QImage stored = storedPicture(64, 48);
    const QByteArray heic = sampleplayer::writeHeic(stored);
    const QByteArray jpeg = sampleplayer::writeJpeg(stored);
    const struct {
        const char* name;
        QByteArray bytes;
    } cases[] = {
        {"HEIC cut in its boxes", heic.left(40)},
        {"HEIC cut in its data", heic.left(heic.size() - 200)},
        {"JPEG header only", jpeg.left(20)},
        {"ftyp of another kind", QByteArray("\0\0\0\x14"
                                            "ftypisom\0\0\0\0isom",
                                            20)},
        {"text", QByteArray("just some text, not a picture")},
        {"empty", QByteArray()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QString why;
        const QImage image = decodePicture(c.bytes, QSize(60, 60), &why);
        EXPECT_TRUE(image.isNull());
        EXPECT_FALSE(why.isEmpty());
    }
}

TEST(PictureDecoder, OnlyRegularFilesAreOpened) {
    const QString dir = korvid::test::freshDir(QStringLiteral("fifo"));
    const QString fifo = dir + QStringLiteral("/IMG_0001.HEIC");
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    QString why;
    EXPECT_TRUE(tileImage(fifo, QSize(60, 60), &why).isNull()); // returns: no wait for a writer
    EXPECT_FALSE(why.isEmpty());
    EXPECT_TRUE(fullImage(dir + QStringLiteral("/missing.JPG"), &why).isNull());
    EXPECT_FALSE(why.isEmpty());
}

} // namespace
