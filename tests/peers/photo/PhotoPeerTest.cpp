// Cross-checks with libgpod: libgpod writes photo libraries for several players from JPEGs and
// the suite reads the same albums and images and decodes the thumbnails as libgpod does, within
// what the defined pixel expansions differ by; and libgpod reads the sample player's libraries.

#include "GpodPhotoLibrary.h"
#include "iPodcomponent.h"
#include "PhotoSample.h"
#include "PlayerTree.h"
#include "TestEnv.h"

#include <gtest/gtest.h>

#include <QFile>

#include <cstdlib>

using namespace korvid;
using namespace korvid::peer;

namespace {

struct Rgb8 {
    int r, g, b;
};

Rgb8 ours(const QImage& bitmap, int x, int y) { // blue, green, red in memory
    const uchar* p = bitmap.constScanLine(y) + 3 * x;
    return {p[2], p[1], p[0]};
}

Rgb8 theirs(const QImage& image, int x, int y) { // RGB888
    const uchar* p = image.constScanLine(y) + 3 * x;
    return {p[0], p[1], p[2]};
}

// How our decode of a store relates to libgpod's, channel by channel. Both cut the same paddings
// from the stores whose layout crops; for the sequential ones ours starts at the stored origin.
enum class Relation {
    Same,      // 5-6-5: both shift the bits up unchanged
    RedNibble, // the 5-5-5 expansion keeps bits 11 to 14 of red: ours is libgpod's red with bit 3 cleared
    Ycbcr,     // both convert in floating point; libgpod truncates and uses 0.391 and 2.018
    Uyvy,      // as Ycbcr, and libgpod gives an odd pixel the red of the even pixel before it
};

struct PeerModel {
    const char* name;
    const char* model;
    QVector<int> modes; // what the player's stores are in our size table
};

Relation relationOf(int mode, bool planar) {
    if (mode >= 16)
        return Relation::RedNibble;
    if (mode == 1)
        return planar ? Relation::Ycbcr : Relation::Uyvy;
    return Relation::Same;
}

struct Comparison {
    qint64 pixels = 0;
    int worst = 0;
    QString where;
};

Comparison compare(const QImage& mine, const QImage& gpod, Relation relation, int dx, int dy) {
    Comparison c;
    const int w = std::min(mine.width() - dx, gpod.width()), h = std::min(mine.height() - dy, gpod.height());
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            Rgb8 a = ours(mine, x + dx, y + dy);
            const Rgb8 b = theirs(gpod, x, y);
            if (relation == Relation::Uyvy && (x + dx) % 2 == 1)
                a.r = ours(mine, x + dx - 1, y + dy).r;
            int worst = 0;
            if (relation == Relation::RedNibble)
                worst = std::max({std::abs(a.r - (b.r & 0xF0)), std::abs(a.g - b.g), std::abs(a.b - b.b)});
            else
                worst = std::max({std::abs(a.r - b.r), std::abs(a.g - b.g), std::abs(a.b - b.b)});
            if (worst > c.worst) {
                c.worst = worst;
                c.where = QStringLiteral("%1,%2").arg(x).arg(y);
            }
            ++c.pixels;
        }
    return c;
}

int32_t le32(const QByteArray& b, qsizetype at) {
    if (at < 0 || at + 4 > b.size())
        return 0;
    const auto* p = reinterpret_cast<const uchar*>(b.constData() + at);
    return int32_t(uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24);
}

// The byte sizes of an image's thumbnail records in file order: libgpod gives its decoded
// thumbnails in that order. A small walk of its own, so that the check does not lean on the reader.
QVector<int32_t> thumbnailSizes(const QByteArray& db, int32_t id) {
    QVector<int32_t> sizes;
    qsizetype section = le32(db, 4);
    for (int s = 0; s < 3 && section > 0 && section < db.size(); ++s) {
        if ((le32(db, section + 12) & 0xFFFF) == 1) {
            const qsizetype list = section + le32(db, section + 4);
            qsizetype image = list + le32(db, list + 4);
            for (int i = 0; i < le32(db, list + 8) && image < db.size(); ++i) {
                if (le32(db, image + 16) == id) {
                    qsizetype child = image + le32(db, image + 4);
                    for (int c = 0; c < le32(db, image + 12); ++c) {
                        if ((le32(db, child + 12) & 0xFFFF) == 2)
                            sizes << le32(db, child + le32(db, child + 4) + 24);
                        child += le32(db, child + 8);
                    }
                    return sizes;
                }
                image += le32(db, image + 8);
            }
        }
        section += le32(db, section + 8);
    }
    return sizes;
}

// Our decode of one stored picture and where it meets libgpod's: both cut the paddings of the
// stores whose layout crops; for the sequential ones ours starts at the stored origin.
struct Decoded {
    QImage bitmap;
    int mode = 0;
    int dx = 0, dy = 0;
    bool planar = false;
};

Decoded decodeOurs(TiPod& ipod, int32_t id, int32_t size) {
    Decoded d;
    int32_t h = 0, w = 0;
    TiPod::GetWidthHeightMode(size, h, w, d.mode);
    int32_t reached = d.mode;
    QString file, path;
    ipod.ReadImageByIDAndMode(id, reached, d.bitmap, file, false);
    int32_t offset = 0, bytes = 0, vp = 0, hp = 0;
    ipod.readImageDetailByIDAndMode(id, d.mode - 15, path, offset, bytes, vp, hp);
    if (d.mode >= 16) {
        d.dx = hp;
        d.dy = vp;
    }
    d.planar = path.contains(QLatin1String("F1067_"));
    return d;
}

class GpodWritten : public ::testing::TestWithParam<PeerModel> {};

TEST_P(GpodWritten, AlbumsImagesAndThumbnailsAgree) {
    const PeerModel& m = GetParam();
    const QString mount = test::freshDir(QStringLiteral("gpod"));
    const QStringList jpegs = writeSampleJpegs(test::freshDir(QStringLiteral("jpegs")), 1, 7);
    const QString failure = writeGpodPhotoLibrary(
        mount, m.model, jpegs, {{QStringLiteral("Trip"), {0, 2}}, {QStringLiteral("Été 東京"), {1}}});
    ASSERT_TRUE(failure.isEmpty()) << failure.toStdString();
    const GpodLibrary gpod = readGpodPhotoLibrary(mount, true);
    ASSERT_EQ(gpod.photos.size(), 3);

    TiPod ipod;
    ipod.setDrive(mount);
    ipod.read_photodatabase();
    ASSERT_EQ(ipod.PhotoAlbums.size(), gpod.albums.size());
    for (int i = 0; i < gpod.albums.size(); ++i) {
        EXPECT_EQ(ipod.PhotoAlbums[i], gpod.albums[i].name);
        QStringList items{QString::number(i)};
        for (uint32_t id : gpod.albums[i].ids)
            items << QString::number(id);
        EXPECT_EQ(ipod.PhotoAlbumsItems.value(i), items);
    }
    QStringList ids;
    for (const GpodPhoto& p : gpod.photos)
        ids << QString::number(p.id);
    EXPECT_EQ(ipod.photoImageIds(), ids);
    QStringList modes;
    for (int mode : m.modes)
        modes << QString::number(mode);
    QStringList ordered = ipod.PhotoModeList;
    std::sort(ordered.begin(), ordered.end(),
              [](const QString& a, const QString& b) { return a.toInt() < b.toInt(); });
    EXPECT_EQ(ordered, modes);

    QFile dbFile(mount + QStringLiteral("/Photos/Photo Database"));
    ASSERT_TRUE(dbFile.open(QIODevice::ReadOnly));
    const QByteArray db = dbFile.readAll();
    for (const GpodPhoto& photo : gpod.photos) {
        const QVector<int32_t> sizes = thumbnailSizes(db, int32_t(photo.id));
        ASSERT_EQ(sizes.size(), photo.thumbnails.size());
        for (int i = 0; i < sizes.size(); ++i) {
            const Decoded mine = decodeOurs(ipod, int32_t(photo.id), sizes[i]);
            const QImage& theirs = photo.thumbnails[i];
            const std::string what = std::string(m.name) + " photo " + std::to_string(photo.id) + " mode " +
                                     std::to_string(mine.mode);
            ASSERT_FALSE(mine.bitmap.isNull()) << what;
            const Relation relation = relationOf(mine.mode, mine.planar);
            const Comparison c = compare(mine.bitmap, theirs, relation, mine.dx, mine.dy);
            // The two may differ by a row or a column where a padding is odd; the size table shows
            // 37 of the 42 columns of mode 12's store, and 76 of the 80 of mode 17's.
            EXPECT_GT(c.pixels, qint64(theirs.width()) * theirs.height() * 80 / 100) << what;
            const int allowed = relation == Relation::Same || relation == Relation::RedNibble ? 0 : 2;
            EXPECT_LE(c.worst, allowed) << what << " worst at " << c.where.toStdString();
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Players, GpodWritten,
                         ::testing::Values(PeerModel{"Video", "MA450", {1, 2, 7, 10}},
                                           PeerModel{"Classic", "MB029", {1, 2, 15}},
                                           PeerModel{"Nano", "MA099", {5, 12}},
                                           PeerModel{"Touch", "MA623", {16, 17, 18, 19}}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(GpodReads, TheSamplePlayersAgreeWithTheSuite) {
    const sampleplayer::PhotoSample sample = sampleplayer::makePhotoSample({});
    const QString player = test::freshDir(QStringLiteral("sample"));
    const QString touch = test::freshDir(QStringLiteral("touch"));
    sampleplayer::writeTree(player, sample.playerFiles);
    sampleplayer::writeTree(touch, sample.touchFiles);
    sampleplayer::writeFile(player + QStringLiteral("/iPod_Control/Device/SysInfo"), "ModelNumStr: MA450\n");
    sampleplayer::writeFile(touch + QStringLiteral("/iPod_Control/Device/SysInfo"), "ModelNumStr: MA623\n");

    for (const auto& [root, db] : {std::pair(player, &sample.player), std::pair(touch, &sample.touch)}) {
        const GpodLibrary gpod = readGpodPhotoLibrary(root, false);
        ASSERT_EQ(gpod.albums.size(), db->albums.size());
        for (int i = 0; i < gpod.albums.size(); ++i) {
            EXPECT_EQ(gpod.albums[i].name, db->albums[i].name);
            QVector<uint32_t> want;
            for (int32_t id : db->albums[i].items)
                want << uint32_t(id);
            EXPECT_EQ(gpod.albums[i].ids, want);
        }
        ASSERT_EQ(gpod.photos.size(), db->images.size());
        for (int i = 0; i < gpod.photos.size(); ++i)
            EXPECT_EQ(gpod.photos[i].id, uint32_t(db->images[i].id));
    }

    // libgpod decodes the touch's stores (its own formats) as the suite does.
    const GpodLibrary gpod = readGpodPhotoLibrary(touch, true);
    TiPod ipod;
    ipod.setDrive(touch);
    ipod.read_photodatabase();
    int compared = 0;
    ASSERT_EQ(gpod.photos.size(), sample.touch.images.size());
    for (int p = 0; p < gpod.photos.size(); ++p) {
        QVector<int32_t> sizes; // the stores libgpod knows for this player, in file order
        for (const sampleplayer::PhotoChild& c : sample.touch.images[p].children)
            if (c.formatId >= 3000)
                sizes << c.size;
        const GpodPhoto& photo = gpod.photos[p];
        ASSERT_EQ(photo.thumbnails.size(), sizes.size());
        for (int i = 0; i < sizes.size(); ++i) {
            const Decoded mine = decodeOurs(ipod, int32_t(photo.id), sizes[i]);
            const Comparison c =
                compare(mine.bitmap, photo.thumbnails[i], Relation::RedNibble, mine.dx, mine.dy);
            EXPECT_GT(c.pixels, 0);
            EXPECT_EQ(c.worst, 0) << photo.id << " mode " << mine.mode << " at " << c.where.toStdString();
            ++compared;
        }
    }
    EXPECT_EQ(compared, int(gpod.photos.size()) * 4);
}

} // namespace
