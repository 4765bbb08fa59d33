// The table of known stores: which decode a picture gets, what a player's SysInfo says, and a
// known store's pixels placed as the store keeps them.

#include "PhotoFixture.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>

#include <sys/stat.h>

using namespace korvid;
using namespace korvid::test;

namespace {

struct ChoiceCase {
    const char* name;
    int32_t size;
    PlayerFamily family;
    int32_t format; // the store whose format decides, 0: the size table
    int32_t mode;   // the size table's mode of the size
};

class DecodeChoice : public ::testing::TestWithParam<ChoiceCase> {};

TEST_P(DecodeChoice, PicksTheFormatOnlyWhereItShowsThePictureOtherwise) {
    const ChoiceCase& c = GetParam();
    const ThumbnailDecodeChoice choice = chooseThumbnailDecode(QString::fromUtf8(c.name), c.size, c.family);
    EXPECT_EQ(choice.format ? choice.format->number : 0, c.format) << c.name << " " << familyName(c.family);
    EXPECT_EQ(choice.geometry ? choice.geometry->mode : 0, c.mode) << c.name;
}

INSTANTIATE_TEST_SUITE_P(
    Table, DecodeChoice,
    ::testing::Values(
        // Turned and big-endian, on the player that keeps it, or on one that does not say.
        ChoiceCase{":Thumbs:F1013_1.ithmb", 77440, PlayerFamily::Photo, 1013, 4},
        ChoiceCase{":Thumbs:F1013_1.ithmb", 77440, PlayerFamily::Unknown, 1013, 4},
        // A player that says it is another model: its own stores only.
        ChoiceCase{":Thumbs:F1013_1.ithmb", 77440, PlayerFamily::Video, 0, 4},
        // A record whose size is not the format's: the size table, which knows nothing here.
        ChoiceCase{":Thumbs:F1013_1.ithmb", 77442, PlayerFamily::Photo, 0, 0},
        ChoiceCase{":Thumbs:F1032_1.ithmb", 3108, PlayerFamily::Unknown, 1032, 12},
        ChoiceCase{":Thumbs:F1083_1.ithmb", 153600, PlayerFamily::Nano4, 1083, 2},
        ChoiceCase{":Thumbs:F1087_1.ithmb", 294912, PlayerFamily::Nano5, 1087, 0},
        // Stores the size table already shows right keep its decode.
        ChoiceCase{":Thumbs:F1024_1.ithmb", 153600, PlayerFamily::Nano4, 0, 2},
        ChoiceCase{":Thumbs:F1019_1.ithmb", 691200, PlayerFamily::Video, 0, 1},
        ChoiceCase{":Thumbs:F1067_1.ithmb", 691200, PlayerFamily::Classic, 0, 1},
        ChoiceCase{":Thumbs:F1023_1.ithmb", 46464, PlayerFamily::Nano1, 0, 5},
        // The phones' stores and unknown numbers: the size table.
        ChoiceCase{":Thumbs:F3004_1.ithmb", 6160, PlayerFamily::Touch, 0, 16},
        ChoiceCase{":Thumbs:F3011_1.ithmb", 12640, PlayerFamily::Unknown, 0, 17},
        ChoiceCase{":Thumbs:F3009_1.ithmb", 38400, PlayerFamily::Unknown, 0, 18},
        ChoiceCase{":Thumbs:F3039_1.ithmb", 38400, PlayerFamily::Unknown, 0, 18},
        ChoiceCase{":Thumbs:F9013_1.ithmb", 77440, PlayerFamily::Photo, 0, 4},
        ChoiceCase{":F03:T101.ithmb", 77440, PlayerFamily::Unknown, 0, 4},
        // Only the name's last part counts.
        ChoiceCase{":F1013_x:T101.ithmb", 77440, PlayerFamily::Unknown, 0, 4}));

TEST(ThumbnailFormatNumber, ReadsTheLeadingNumberOfTheNamesLastPart) {
    const std::pair<const char*, int32_t> cases[] = {{":Thumbs:F1013_1.ithmb", 1013},
                                                     {"F1032_12.ithmb", 1032},
                                                     {"/Photos/Thumbs/f3009_1.ithmb", 3009},
                                                     {":Thumbs:F1013.ithmb", 0},
                                                     {":Thumbs:F_1.ithmb", 0},
                                                     {":Thumbs:F12345678_1.ithmb", 0},
                                                     {":Thumbs:G1013_1.ithmb", 0},
                                                     {"", 0},
                                                     {":Thumbs:F١٠١٣_1.ithmb", 0}};
    for (const auto& [name, number] : cases)
        EXPECT_EQ(thumbnailFormatNumber(QString::fromUtf8(name)), number) << name;
}

TEST(SysInfo, NamesTheFamilyOnlyFromAModelLine) {
    const std::pair<QByteArray, PlayerFamily> plain[] = {
        {"ModelNumStr: MA450\n", PlayerFamily::Video},
        {"BuildID: 0x1\r\nModelNumStr: xB029\r\nvisibleBuildID: 2\r\n", PlayerFamily::Classic},
        {"ModelNumStr: M9829", PlayerFamily::Photo},
        {"ModelNumStr: MA099 \n", PlayerFamily::Nano1},
        {"ModelNumStr: MZ999\n", PlayerFamily::Unknown},
        {"OtherModelNumStr: MA450\n", PlayerFamily::Unknown},
        {QByteArray("ModelNumStr: MA\0450\n", 20), PlayerFamily::Unknown},
        {QByteArray(4096, '\xFF'), PlayerFamily::Unknown},
        {"", PlayerFamily::Unknown}};
    for (const auto& [bytes, family] : plain)
        EXPECT_EQ(playerFamilyOfSysInfo(bytes), family) << bytes.toStdString();

    EXPECT_EQ(playerFamilyOfSysInfoExtended("<dict>\n<key>ModelNumStr</key>\n\t<string>MC031</string>"),
              PlayerFamily::Nano5);
    EXPECT_EQ(playerFamilyOfSysInfoExtended("<key>ModelNumStr</key><integer>5</integer>"),
              PlayerFamily::Unknown);
    EXPECT_EQ(playerFamilyOfSysInfoExtended("<key>ModelNumStr</key><string>" + QByteArray(100000, 'A')),
              PlayerFamily::Unknown);
}

// The full-screen store of the first colour player: big-endian, and turned a quarter clockwise
// to be shown, so stored row 0 becomes the last column and stored column 0 the top row.
TEST(FormatDecode, TurnsAndSwapsTheFullScreenStore) {
    const ThumbnailFormat* f = findThumbnailFormat(1013, PlayerFamily::Photo);
    ASSERT_NE(f, nullptr);
    const QByteArray picture = pixels16(f->pictureBytes(), f->rowLength, rowColumn, /*bigEndian=*/true);
    QImage bitmap;
    ASSERT_TRUE(decodeFormatPicture(picture, *f, 2, 3, bitmap));
    ASSERT_EQ(bitmap.size(), QSize(176 - 4, 220 - 6));
    // Bitmap (x, y) shows stored row H - 1 - vp - x, column hp + y.
    const auto stored = [&](int x, int y) {
        return expand565(rowColumn(3 + y, 176 - 1 - 2 - x));
    };
    for (const auto& [x, y] : {std::pair(0, 0), std::pair(171, 0), std::pair(0, 213), std::pair(50, 77)})
        EXPECT_EQ(pixelAt(bitmap, x, y), stored(x, y)) << x << "," << y;
    EXPECT_FALSE(decodeFormatPicture(picture.left(f->pictureBytes() - 1), *f, 0, 0, bitmap));
}

// A sample player with the first colour player's full-screen store: the store's format decides
// unless the player says it is a model that keeps no such store; whatever SysInfo holds, reading
// it stays on the player, bounded, and never blocks.
class PlayerModel : public ::testing::Test {
protected:
    void SetUp() override {
        sample_ = sampleplayer::makePhotoSample({1, 0, 3});
        root_ = freshDir(QStringLiteral("model"));
        sampleplayer::writeTree(root_, sample_.playerFiles);
        QDir().mkpath(root_ + QStringLiteral("/iPod_Control/Device"));
    }
    QString sysInfo() const { return root_ + QStringLiteral("/iPod_Control/Device/SysInfo"); }
    QSize fullScreenShown() {
        TiPod ipod;
        ipod.setDrive(root_);
        ipod.read_photodatabase();
        family_ = ipod.photoPlayerFamily();
        int32_t mode = 4;
        QImage bitmap;
        QString file;
        ipod.ReadImageByIDAndMode(sample_.player.images[0].id, mode, bitmap, file, false);
        EXPECT_EQ(mode, 4);
        return bitmap.size();
    }
    sampleplayer::PhotoSample sample_;
    QString root_;
    PlayerFamily family_ = PlayerFamily::Unknown;
};

TEST_F(PlayerModel, DecidesWhetherTheStoresFormatApplies) {
    const QSize turned = fullScreenShown();
    EXPECT_EQ(family_, PlayerFamily::Unknown);
    EXPECT_GT(turned.width(), turned.height()); // the landscape picture, upright again

    sampleplayer::writeFile(sysInfo(), "ModelNumStr: M9829\n");
    EXPECT_EQ(fullScreenShown(), turned);
    EXPECT_EQ(family_, PlayerFamily::Photo);

    sampleplayer::writeFile(sysInfo(), "ModelNumStr: MA450\n"); // a video keeps no F1013: size table
    const QSize bySize = fullScreenShown();
    EXPECT_EQ(family_, PlayerFamily::Video);
    EXPECT_EQ(bySize, turned.transposed());

    QFile::remove(sysInfo());
    sampleplayer::writeFile(root_ + QStringLiteral("/iPod_Control/Device/SysInfoExtended"),
                            "<plist><dict><key>ModelNumStr</key><string>MA450</string></dict></plist>");
    EXPECT_EQ(fullScreenShown(), bySize);
    EXPECT_EQ(family_, PlayerFamily::Video);
}

TEST_F(PlayerModel, HostileSysInfoNamesNoModel) {
    const QString outside = freshDir(QStringLiteral("outside")) + QStringLiteral("/SysInfo");
    sampleplayer::writeFile(outside, "ModelNumStr: MA450\n");
    const std::pair<const char*, std::function<void()>> cases[] = {
        {"link off the player",
         [&] {
             ASSERT_TRUE(QFile::link(outside, sysInfo()));
         }},
        {"fifo",
         [&] {
             ASSERT_EQ(::mkfifo(QFile::encodeName(sysInfo()).constData(), 0600), 0);
         }},
        {"folder",
         [&] {
             ASSERT_TRUE(QDir().mkpath(sysInfo()));
         }},
        {"model past the first 64 KiB",
         [&] {
             sampleplayer::writeFile(sysInfo(), QByteArray(70000, '\n') + "ModelNumStr: MA450\n");
         }},
        {"binary",
         [&] {
             sampleplayer::writeFile(sysInfo(), QByteArray(100000, '\0'));
         }},
    };
    for (const auto& [what, make] : cases) {
        QFile::remove(sysInfo());
        QDir(sysInfo()).removeRecursively();
        make();
        fullScreenShown();
        EXPECT_EQ(family_, PlayerFamily::Unknown) << what;
    }
}

// Every stored thumbnail of an image is listed with the decode it gets, and decodes alike
// through the listing and through the mode search.
TEST(PhotoThumbnails, ListAndDecodeEveryStoredPicture) {
    const sampleplayer::PhotoSample sample = sampleplayer::makePhotoSample({2, 0, 5});
    const QString root = freshDir(QStringLiteral("list"));
    sampleplayer::writeTree(root, sample.playerFiles);
    TiPod ipod;
    ipod.setDrive(root);
    ipod.read_photodatabase();
    const int32_t id = sample.player.images[1].id;
    const QVector<TiPod::PhotoThumbnail> all = ipod.photoThumbnails(id);
    ASSERT_EQ(all.size(), 20); // every mode's store; the full-resolution child is left out
    for (int i = 0; i < all.size(); ++i) {
        const TiPod::PhotoThumbnail& t = all[i];
        EXPECT_EQ(t.mode, i + 1);
        EXPECT_EQ(t.format != nullptr, t.formatNumber == 1013 || t.formatNumber == 1032) << t.formatNumber;
        QImage listed, searched;
        ASSERT_TRUE(ipod.decodePhotoThumbnail(id, i, listed)) << t.formatNumber;
        int32_t mode = t.mode;
        QString file;
        ipod.ReadImageByIDAndMode(id, mode, searched, file, false);
        if (t.mode <= 19) {
            EXPECT_EQ(listed, searched) << t.formatNumber;
        }
    }
    QImage untouched(3, 3, kBitmapFormat);
    EXPECT_FALSE(ipod.decodePhotoThumbnail(id, 20, untouched));
    EXPECT_FALSE(ipod.decodePhotoThumbnail(id, -1, untouched));
    EXPECT_EQ(untouched.size(), QSize(3, 3));
}

} // namespace
