// Photo Databases written by the player software for real players. Their thumbnail stores are
// not kept, so only the structure is checked: albums, images, the mode list, picture records.

#include "iPodcomponent.h"
#include "PlayerTree.h"
#include "TestEnv.h"

#include <gtest/gtest.h>

#include <QFile>

using namespace korvid;

namespace {

struct RealPhotoCase {
    const char* file;
    const char* album;
    int32_t firstId;
    int images;
    const char* store; // the third image's thumbnail store
};

class RealPhotoDatabase : public ::testing::TestWithParam<RealPhotoCase> {};

TEST_P(RealPhotoDatabase, ReadsItsStructure) {
    const QString dir = test::realSamplesDir();
    if (dir.isEmpty())
        GTEST_SKIP() << "the real sample databases are not on this machine (KORVID_REAL_SAMPLES)";
    const RealPhotoCase& c = GetParam();
    QFile source(dir + QLatin1Char('/') + QString::fromUtf8(c.file));
    ASSERT_TRUE(source.open(QIODevice::ReadOnly));
    const QString root = test::freshDir(QStringLiteral("real"));
    sampleplayer::writeFile(root + QStringLiteral("/Photos/Photo Database"), source.readAll());

    TiPod ipod;
    ipod.setDrive(root);
    ipod.read_photodatabase();
    ASSERT_EQ(ipod.PhotoAlbums, QStringList{QString::fromUtf8(c.album)});
    QStringList ids, items{QStringLiteral("0")};
    for (int i = 0; i < c.images; ++i)
        ids << QString::number(c.firstId + i);
    items << ids;
    EXPECT_EQ(ipod.photoImageIds(), ids);
    ASSERT_EQ(ipod.PhotoAlbumsItems.size(), 1);
    EXPECT_EQ(ipod.PhotoAlbumsItems[0], items);
    // The original (a size the table does not know), four stores, and a child that holds no
    // picture record, whose bytes read as size 0.
    EXPECT_EQ(ipod.PhotoModeList, (QStringList{"0", "16", "17", "19", "18"}));
    EXPECT_TRUE(ipod.PhotoHadOriResolutiom);

    QString path;
    int32_t offset = -1, size = -1, vp = -1, hp = -1;
    ipod.readImageDetailByIDAndMode(c.firstId + 2, 3, path, offset, size, vp, hp);
    EXPECT_EQ(path, QString::fromUtf8(c.store));
    EXPECT_EQ(std::tuple(offset, size, vp, hp), std::tuple(633200, 38400, 0, 0));
    ipod.readImageDetailByIDAndMode(c.firstId + 2, 985, path, offset, size, vp, hp);
    EXPECT_EQ(std::tuple(offset, size), std::tuple(18800, 614400));
    EXPECT_FALSE(ipod.IsiPhoneFullResolution);

    // The stores are absent: nothing is decoded, and the originals' paths name the computer's disk.
    int32_t mode = 2;
    QImage bitmap;
    QString file;
    ipod.ReadImageByIDAndMode(c.firstId, mode, bitmap, file, true);
    EXPECT_TRUE(bitmap.isNull());
    EXPECT_TRUE(file.isEmpty());
    EXPECT_EQ(mode, 16);
}

INSTANTIATE_TEST_SUITE_P(Samples, RealPhotoDatabase,
                         ::testing::Values(RealPhotoCase{"2010-08-18_Photo-Database-3", "RaleighAtTexas", 101,
                                                         11, "/Photos/F05/T103.ithmb"},
                                           RealPhotoCase{"2010-11-16_Photo-Database-4", "Bday's2010", 101, 5,
                                                         "/Photos/F05/T103.ithmb"},
                                           RealPhotoCase{"2011-04-22_Photo-Database-7", "nina", 101, 4,
                                                         "/Photos/F05/T103.ithmb"}));

} // namespace
