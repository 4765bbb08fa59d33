// Loading a photo database: albums, images, the mode list and what each load keeps.

#include "PhotoFixture.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>

using namespace korvid;
using namespace korvid::test;
using namespace sampleplayer;

namespace {

QStringList list(std::initializer_list<const char*> texts) {
    QStringList out;
    for (const char* t : texts)
        out << QString::fromUtf8(t);
    return out;
}

// Two images with a few thumbnails in two albums, one image in both.
void twoImagesTwoAlbums(PhotoFixture& f) {
    PhotoImage& a = f.image(100);
    f.record(a, 123456, 5).typeByte15 = 2; // the original, its type's padding byte set
    f.thumb(a, 2);
    f.thumb(a, 18);
    f.record(a, 999); // a size the table does not know
    f.thumb(a, 2);    // a mode met twice is listed once
    PhotoImage& b = f.image(101);
    f.thumb(b, 7);
    f.db.albums = {{QStringLiteral("Photo Library"), {100, 101}, true},
                   {QStringLiteral("Trip"), {101}, false}};
}

TEST(PhotoDatabase, ReadsAlbumsImagesAndTheFirstImagesModes) {
    PhotoFixture f;
    twoImagesTwoAlbums(f);
    f.db.albums.append({QStringLiteral("Été à Paris 東京"), {100}, false});
    f.load();

    EXPECT_EQ(f.ipod.PhotoAlbums, list({"Photo Library", "Trip", "Été à Paris 東京"}));
    ASSERT_EQ(f.ipod.PhotoAlbumsItems.size(), 3);
    EXPECT_EQ(f.ipod.PhotoAlbumsItems[0], list({"0", "100", "101"}));
    EXPECT_EQ(f.ipod.PhotoAlbumsItems[1], list({"1", "101"}));
    EXPECT_EQ(f.ipod.PhotoAlbumsItems[2], list({"2", "100"}));
    EXPECT_EQ(f.ipod.photoImageIds(), list({"100", "101"}));
    // Positions are the images' own chunks in the file.
    const QByteArray bytes = f.bytes();
    ASSERT_EQ(f.ipod.photoImagePositions().size(), 2);
    for (const QString& pos : f.ipod.photoImagePositions())
        EXPECT_EQ(bytes.mid(pos.toInt(), 4), QByteArray("mhii")) << pos.toStdString();
    EXPECT_EQ(f.ipod.PhotoModeList, list({"0", "2", "18"}));
    EXPECT_TRUE(f.ipod.PhotoHadOriResolutiom);
}

TEST(PhotoDatabase, ModeListAndFullResolutionFlagOnlyGrow) {
    PhotoFixture f;
    twoImagesTwoAlbums(f);
    f.load();
    f.ipod.read_photodatabase(); // the same database again
    EXPECT_EQ(f.ipod.PhotoModeList, list({"0", "2", "18"}));

    PhotoFixture g;
    f.ipod.setDrive(g.root);
    PhotoImage& a = g.image(7);
    g.thumb(a, 5);
    g.thumb(a, 2);
    g.image(8);
    g.load();
    f.ipod.read_photodatabase();
    EXPECT_EQ(f.ipod.PhotoModeList, list({"0", "2", "18", "5"}));
    EXPECT_TRUE(f.ipod.PhotoHadOriResolutiom);
    EXPECT_EQ(f.ipod.photoImageIds(), list({"7", "8"}));
    EXPECT_TRUE(f.ipod.PhotoAlbums.isEmpty());
    EXPECT_TRUE(f.ipod.PhotoAlbumsItems.isEmpty());
}

TEST(PhotoDatabase, ASingleImageLeavesTheModeListAsItWas) {
    PhotoFixture f;
    f.ipod.PhotoModeList = list({"9"});
    PhotoImage& a = f.image(1);
    f.thumb(a, 2);
    f.record(a, 1, 5);
    f.load();
    EXPECT_EQ(f.ipod.photoImageIds(), list({"1"}));
    EXPECT_EQ(f.ipod.PhotoModeList, list({"9"}));
    EXPECT_FALSE(f.ipod.PhotoHadOriResolutiom);
}

TEST(PhotoDatabase, TouchCopyIsFoundWhateverItsCaseAndBuildsNoModeList) {
    PhotoFixture f;
    twoImagesTwoAlbums(f);
    writeFile(f.data + QStringLiteral("pdbp.ant"), f.bytes()); // the connecter's spelling
    f.ipod.read_photodatabasefortouch();
    EXPECT_EQ(f.ipod.PhotoAlbums, list({"Photo Library", "Trip"}));
    EXPECT_EQ(f.ipod.photoImageIds(), list({"100", "101"}));
    EXPECT_TRUE(f.ipod.PhotoModeList.isEmpty());
    EXPECT_FALSE(f.ipod.PhotoHadOriResolutiom);
}

TEST(PhotoDatabase, MissingFileChangesNothingAndPlayerPathsIgnoreCase) {
    PhotoFixture f;
    twoImagesTwoAlbums(f);
    f.load();
    PhotoFixture empty;
    f.ipod.setDrive(empty.root);
    f.ipod.read_photodatabase();
    EXPECT_EQ(f.ipod.PhotoAlbums, list({"Photo Library", "Trip"}));
    EXPECT_EQ(f.ipod.photoImageIds(), list({"100", "101"}));

    // A player whose folders are spelt differently from the names the suite looks for.
    PhotoFixture upper;
    upper.image(5);
    upper.write();
    ASSERT_TRUE(QDir(upper.root).rename(QStringLiteral("Photos"), QStringLiteral("PHOTOS")));
    ASSERT_TRUE(QFile::rename(upper.root + QStringLiteral("/PHOTOS/Photo Database"),
                              upper.root + QStringLiteral("/PHOTOS/photo database")));
    f.ipod.setDrive(upper.root);
    f.ipod.read_photodatabase();
    EXPECT_EQ(f.ipod.photoImageIds(), list({"5"}));
}

struct CutCase {
    const char* name;
    std::vector<int32_t> sections;
    const char* cutIn; // the cut falls in the middle of the chunk holding this text
    int images;
    int albums;
    bool modes; // whether the mode list was built
};

class CutPhotoDatabase : public ::testing::TestWithParam<CutCase> {};

TEST_P(CutPhotoDatabase, KeepsWhatLiesBeforeTheCut) {
    const CutCase& c = GetParam();
    PhotoFixture f;
    for (int i = 0; i < 4; ++i)
        f.thumb(f.image(200 + i), 2).name = QStringLiteral(":Thumbs:Image%1.ithmb").arg(i);
    f.db.albums = {{QStringLiteral("First"), {200, 201}, false},
                   {QStringLiteral("Second"), {202}, false},
                   {QStringLiteral("Third"), {203, 200}, false}};
    f.db.sections = c.sections;
    QByteArray bytes = f.bytes();
    QByteArray marker = QByteArray(c.cutIn);
    if (marker.startsWith("Image")) { // file names are UTF-16
        QByteArray wide;
        for (char ch : marker)
            wide += QByteArray(1, ch) + QByteArray(1, '\0');
        marker = wide;
    }
    const qsizetype at = bytes.indexOf(marker);
    ASSERT_GT(at, 0);
    bytes.truncate(at + 2);
    f.write();
    f.writeBytes(bytes);
    f.ipod.read_photodatabase();
    EXPECT_EQ(f.ipod.photoImageIds().size(), c.images);
    EXPECT_EQ(f.ipod.PhotoAlbums.size(), c.albums);
    if (c.albums > 0) {
        EXPECT_EQ(f.ipod.PhotoAlbums[0], QStringLiteral("First"));
        EXPECT_EQ(f.ipod.PhotoAlbumsItems[0], list({"0", "200", "201"}));
    }
    // A cut image list gives no mode list: the first image may not be whole.
    EXPECT_EQ(f.ipod.PhotoModeList, c.modes ? list({"2"}) : QStringList());
}

INSTANTIATE_TEST_SUITE_P(Cuts, CutPhotoDatabase,
                         ::testing::Values(
                             // Images first: the album section lies behind the cut. The third image's own
                             // fields lie before the cut in its name.
                             CutCase{"InThirdImage", {1, 2, 3}, "Image2", 3, 0, false},
                             // Albums first: every album is read before the cut image list.
                             CutCase{"InThirdImageAfterAlbums", {2, 1, 3}, "Image2", 3, 3, false},
                             // A cut in the albums keeps the images and the albums before the cut.
                             CutCase{"InThirdAlbum", {1, 2, 3}, "Third", 4, 2, true}),
                         [](const auto& info) { return std::string(info.param.name); });

void patch32(QByteArray& b, qsizetype at, int32_t v) {
    for (int i = 0; i < 4; ++i)
        b[at + i] = char(uint32_t(v) >> (8 * i));
}

TEST(PhotoDatabaseBadInput, HugeCountsAndZeroLengthsCostNothing) {
    PhotoFixture f;
    for (int i = 0; i < 3; ++i)
        f.thumb(f.image(300 + i), 2);
    f.db.albums = {{QStringLiteral("A"), {300, 301}, false}};
    const QByteArray good = f.bytes();
    const qsizetype firstImage = good.indexOf("mhii");
    const qsizetype imageList = good.indexOf("mhli");
    const qsizetype album = good.indexOf("mhba");
    const qsizetype item = good.indexOf("mhia");
    struct Patch {
        qsizetype at;
        int32_t value;
    };
    const Patch patches[] = {
        {imageList + 8, 0x7FFFFFFF},   // image count
        {firstImage + 8, 0},           // an image's total length
        {firstImage + 12, 0x7FFFFFFF}, // child count
        {album + 16, 0x7FFFFFFF},      // album item count
        {item + 8, 0},                 // item total length
        {album + 8, -40},              // album total length
    };
    for (const Patch& p : patches) {
        QByteArray bad = good;
        patch32(bad, p.at, p.value);
        f.write();
        f.writeBytes(bad);
        f.ipod.read_photodatabase();
        // Whatever the counts promise, no list outgrows what the bytes can hold.
        EXPECT_LE(f.ipod.photoImageIds().size(), good.size() / 20) << "patch at " << p.at;
        EXPECT_LE(f.ipod.PhotoAlbumsItems.value(0).size(), good.size() / 20 + 1) << "patch at " << p.at;
    }
}

} // namespace
