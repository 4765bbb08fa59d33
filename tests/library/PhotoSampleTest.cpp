// The sample player's photo libraries read back: every store of every mode decodes to the
// picture that was stored, within what each pixel format can keep; and the command-line
// tools show the same.

#include "PhotoFixture.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <cmath>

using namespace korvid;
using namespace korvid::test;
using namespace sampleplayer;

namespace {

// Per-channel differences: the mean over all channels and the largest single one.
struct Difference {
    double mean = 0;
    int max = 0;
};

// Walks the expected image's size only. The decoded pixels are read through pixelAt, with red in
// the third byte, while the expected pixels are RGB888 with red first. Example: a 2x2 image whose
// differences total 24 gives a mean of 24 / 12 = 2.
Difference compare(const QImage& decoded, const QImage& expected) {
    Difference d;
    qint64 sum = 0;
    for (int y = 0; y < expected.height(); ++y)
        for (int x = 0; x < expected.width(); ++x) {
            const Rgb got = pixelAt(decoded, x, y);
            const uchar* want = expected.constScanLine(y) + 3 * x; // RGB888
            for (int c :
                 {std::abs(got.red - want[0]), std::abs(got.green - want[1]), std::abs(got.blue - want[2])}) {
                sum += c;
                d.max = std::max(d.max, c);
            }
        }
    d.mean = double(sum) / (3.0 * expected.width() * expected.height());
    return d;
}

// What each layout may lose: 5-6-5 cuts the low bits; the 5-5-5 expansion keeps 4 bits of red;
// YCbCr shares chroma between neighbours, which blurs colour edges.
void expectClose(const QImage& decoded, const QImage& expected, int mode, const std::string& what) {
    // The sizes must match first, since compare indexes the decoded image with the expected
    // image's size.
    ASSERT_EQ(decoded.size(), expected.size()) << what;
    const Difference d = compare(decoded, expected);
    // Mode 1 is held to its mean only, because chroma sharing can make single pixels far off.
    // Modes 16 and up, in 5-5-5, allow a larger error.
    if (mode == 1) {
        EXPECT_LT(d.mean, 3.0) << what;
    } else {
        EXPECT_LE(d.max, mode >= 16 ? 16 : 8) << what;
        EXPECT_LT(d.mean, mode >= 16 ? 6.0 : 4.0) << what;
    }
}

// Built once per process and shared by every test here.
const PhotoSample& sample() {
    static const PhotoSample s = makePhotoSample({});
    return s;
}

TEST(PhotoSample, EveryStoredModeDecodesToItsPicture) {
    PhotoFixture f;
    writeTree(f.root, sample().playerFiles);
    f.ipod.read_photodatabase();
    // Every image is read, and every mode from 0 to 20 is listed.
    ASSERT_EQ(f.ipod.photoImageIds().size(), sample().player.images.size());
    QStringList all{QStringLiteral("0")};
    for (int m = 1; m <= 20; ++m)
        all << QString::number(m);
    EXPECT_EQ(f.ipod.PhotoModeList, all);
    EXPECT_TRUE(f.ipod.PhotoHadOriResolutiom);
    for (const StoredPicture& p : sample().playerPictures) {
        const std::string what = "image " + std::to_string(p.imageId) + " mode " + std::to_string(p.mode);
        int32_t mode = p.mode;
        QImage bitmap;
        QString file;
        f.ipod.ReadImageByIDAndMode(p.imageId, mode, bitmap, file, false);
        // A stored mode must decode at that very mode, not at the next one found above it.
        EXPECT_EQ(mode, p.mode) << what;
        expectClose(bitmap, p.expected, p.mode, what);
    }
}

// Copying at mode 2: an image with its original returns that JPEG, with the size recorded in its
// first record, and leaves the bitmap null. An image whose original is missing is decoded instead.
TEST(PhotoSample, OriginalsAreFoundForCopiesWhenPresent) {
    PhotoFixture f;
    writeTree(f.root, sample().playerFiles);
    f.ipod.read_photodatabase();
    for (const PhotoImage& im : sample().player.images) {
        int32_t mode = 2;
        QImage bitmap;
        QString file;
        f.ipod.ReadImageByIDAndMode(im.id, mode, bitmap, file, true);
        if (sample().missingFullResolution.contains(im.id)) {
            EXPECT_TRUE(file.isEmpty());
            EXPECT_FALSE(bitmap.isNull());
        } else {
            QFile original(file);
            ASSERT_TRUE(original.open(QIODevice::ReadOnly)) << im.id;
            EXPECT_TRUE(original.read(3).startsWith("\xFF\xD8\xFF")); // a JPEG
            EXPECT_EQ(original.size(), im.children[0].size);
            EXPECT_TRUE(bitmap.isNull());
        }
    }
}

TEST(PhotoSample, TouchCopiesDecodeToTheirPictures) {
    PhotoFixture f;
    writeTree(f.data, touchDataFolderFiles(sample()));
    f.ipod.read_photodatabasefortouch();
    ASSERT_EQ(f.ipod.photoImageIds().size(), sample().touch.images.size());
    for (const StoredPicture& p : sample().touchPictures) {
        if (p.mode != 18)
            continue;
        int32_t mode = 1;
        QImage bitmap;
        f.ipod.ReadImageFrom_F3009_1(p.imageId, mode, bitmap);
        ASSERT_EQ(mode, 18);
        // The whole store is decoded, the paddings' rows included.
        ASSERT_EQ(bitmap.size(), QSize(160, 120));
        // Only the rows the expected picture has are compared; the padding rows below them are
        // left out.
        expectClose(bitmap.copy(0, 0, 160, p.expected.height()), p.expected, 18, std::to_string(p.imageId));
    }
    for (int slot = 0; slot < sample().cameraPictures.size(); ++slot) {
        QImage bitmap;
        f.ipod.ReadImageFrom_120x120(slot, bitmap);
        // The camera picture is compared on its top-left 115x115, held to the 5-5-5 tolerance.
        expectClose(bitmap, sample().cameraPictures[slot].copy(0, 0, 115, 115), 16,
                    "slot " + std::to_string(slot));
    }
    // The originals the phone flagged are what the connecter is asked to copy.
    for (const PhotoImage& im : sample().touch.images) {
        QString path;
        int32_t offset = -1, size = -1, vp = -1, hp = -1;
        f.ipod.readImageDetailByIDAndMode(im.id, 985, path, offset, size, vp, hp);
        const bool flagged = im.children[0].fullResolutionFlag == 1;
        EXPECT_EQ(f.ipod.IsiPhoneFullResolution, flagged) << im.id;
        // An unflagged image falls back to the largest store, mode 19's 614400 bytes. The path
        // without its leading slash must name a file written to the data folder.
        EXPECT_EQ(size, flagged ? im.children[0].size : 614400) << im.id;
        EXPECT_TRUE(sample().touchFiles.contains(path.mid(1))) << path.toStdString();
    }
}

// One JSON object per non-empty line of tool output.
QList<QJsonObject> jsonLines(const QByteArray& out) {
    QList<QJsonObject> lines;
    for (const QByteArray& line : out.split('\n'))
        if (!line.isEmpty())
            lines << QJsonDocument::fromJson(line).object();
    return lines;
}

TEST(PhotoTools, SamplePlayerAndDumpAgree) {
    const QString dir = freshDir(QStringLiteral("tools"));
    QByteArray out, err;
    ASSERT_EQ(runTool(QStringLiteral("sample-player"),
                      {QStringLiteral("photo"), QStringLiteral("--out"), dir + QStringLiteral("/player"),
                       QStringLiteral("--touch"), dir + QStringLiteral("/data"), QStringLiteral("--images"),
                       QStringLiteral("3"), QStringLiteral("--describe"), dir + QStringLiteral("/d.json")},
                      &out, &err),
              0)
        << err.toStdString();
    QFile describe(dir + QStringLiteral("/d.json"));
    ASSERT_TRUE(describe.open(QIODevice::ReadOnly));
    const QJsonObject player =
        QJsonDocument::fromJson(describe.readAll()).object()[QStringLiteral("player")].toObject();

    ASSERT_EQ(runTool(QStringLiteral("ipod-dbdump"),
                      {QStringLiteral("photo"), QStringLiteral("--drive"), dir + QStringLiteral("/player")},
                      &out, &err),
              0)
        << err.toStdString();
    const QList<QJsonObject> lines = jsonLines(out);
    const QJsonArray albums = player[QStringLiteral("albums")].toArray();
    const QJsonArray images = player[QStringLiteral("images")].toArray();
    // The dump writes one line per album, then one per image, then a closing summary line, in the
    // description's order.
    ASSERT_EQ(lines.size(), albums.size() + images.size() + 1);
    for (int i = 0; i < albums.size(); ++i) {
        EXPECT_EQ(lines[i][QStringLiteral("album")], albums[i].toObject()[QStringLiteral("name")]);
        EXPECT_EQ(lines[i][QStringLiteral("items")], albums[i].toObject()[QStringLiteral("items")]);
    }
    for (int i = 0; i < images.size(); ++i)
        EXPECT_EQ(lines[albums.size() + i][QStringLiteral("image")],
                  images[i].toObject()[QStringLiteral("id")]);
    EXPECT_EQ(lines.last()[QStringLiteral("PhotoHadOriResolutiom")], true);

    const QString png = dir + QStringLiteral("/t.png");
    ASSERT_EQ(runTool(QStringLiteral("ipod-dbdump"),
                      {QStringLiteral("photo"), QStringLiteral("--drive"), dir + QStringLiteral("/player"),
                       QStringLiteral("--decode"), QStringLiteral("101,2,") + png},
                      &out, &err),
              0)
        << err.toStdString();
    EXPECT_EQ(jsonLines(out).value(0)[QStringLiteral("decoded")], 2);
    // The 320x240 mode-2 picture comes out 180 wide: (320 − 180) / 2 = 70 columns are cut on each
    // side.
    EXPECT_EQ(QImage(png).size(), QSize(180, 240)); // a portrait picture between bars

    ASSERT_EQ(runTool(QStringLiteral("ipod-dbdump"),
                      {QStringLiteral("photo"), QStringLiteral("--drive"), dir + QStringLiteral("/player"),
                       QStringLiteral("--decode"), QStringLiteral("100,2,") + png, QStringLiteral("--copy")},
                      &out, &err),
              0);
    EXPECT_TRUE(jsonLines(out).value(0)[QStringLiteral("full_resolution")].toString().endsWith(
        QStringLiteral("/Photos/Full Resolution/2024/07/17/IMG_0100.jpg")));

    ASSERT_EQ(runTool(QStringLiteral("ipod-dbdump"),
                      {QStringLiteral("photo"), QStringLiteral("--touch"), dir + QStringLiteral("/data"),
                       QStringLiteral("--decode"), QStringLiteral("64,1,") + png},
                      &out, &err),
              0)
        << err.toStdString();
    // The touch store is decoded at mode 18 when mode 1 is asked for.
    EXPECT_EQ(jsonLines(out).value(0)[QStringLiteral("decoded")], 18);

    // A drive without a database exits with 1 and an 'ERROR: ' message; giving no source at all
    // exits with 2.
    EXPECT_EQ(runTool(QStringLiteral("ipod-dbdump"),
                      {QStringLiteral("photo"), QStringLiteral("--drive"), dir + QStringLiteral("/nothing")},
                      &out, &err),
              1);
    EXPECT_TRUE(err.startsWith("ERROR: "));
    EXPECT_EQ(runTool(QStringLiteral("ipod-dbdump"), {QStringLiteral("photo")}, &out, &err), 2);
}

} // namespace
