#include "iPodcomponent.h"
#include "PhotoWriters.h"
#include "TestEnv.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>

#include <gtest/gtest.h>

namespace test = korvid::test;
using korvid::TiPod;

namespace {

QByteArray readAll(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

struct ModelCase {
    const char* model;
    QStringList modes; // the thumbnail modes its stores give
};

class PhotoPlayers : public testing::TestWithParam<ModelCase> {};

// Each model's player reads as written, and every photo exports: the original byte for byte,
// each thumbnail as a JPEG and a BMP of the decoded size.
TEST_P(PhotoPlayers, ReadAndExportEveryPhoto) {
    const ModelCase& m = GetParam();
    const QString player = test::freshDir(QStringLiteral("player"));
    QByteArray err;
    ASSERT_EQ(test::runTool(QStringLiteral("sample-player"),
                            {"photo", "--model", m.model, "--album-sizes", "1,4", "--out", player}, nullptr,
                            &err),
              0)
        << err.toStdString();

    TiPod ipod;
    ipod.setDrive(player);
    ipod.read_photodatabase();
    EXPECT_EQ(ipod.PhotoAlbums, (QStringList{"Photo Library", "One Photo", "4 Photos"}));
    EXPECT_EQ(ipod.PhotoAlbumsItems.value(1), (QStringList{"1", "100"}));
    EXPECT_EQ(ipod.PhotoAlbumsItems.value(2), (QStringList{"2", "100", "101", "102", "103"}));
    EXPECT_TRUE(ipod.PhotoHadOriResolutiom);
    for (const QString& mode : m.modes)
        EXPECT_TRUE(ipod.PhotoModeList.contains(mode)) << mode.toStdString();

    const QString out = test::freshDir(QStringLiteral("export"));
    for (const QString& idText : ipod.photoImageIds()) {
        const int32_t id = idText.toInt();
        QImage bitmap;
        QString original;
        int32_t mode = 1;
        ipod.BackupFullResulution = true;
        ipod.ReadImageByIDAndMode(id, mode, bitmap, original, true);
        ASSERT_TRUE(QFileInfo(original).isFile()) << original.toStdString();
        const QString name = photo::plainFileName(QFileInfo(original).fileName());
        ASSERT_FALSE(name.isEmpty());
        QString error;
        ASSERT_TRUE(photo::copyFileReplacing(original, out + "/" + name, &error)) << error.toStdString();
        EXPECT_EQ(readAll(out + "/" + name), readAll(original));

        for (int32_t wanted : {1, 2, 3}) {
            mode = wanted;
            QString none;
            ipod.ReadImageByIDAndMode(id, mode, bitmap, none, false);
            ASSERT_FALSE(bitmap.isNull());
            const QString base = out + "/" + idText;
            ASSERT_TRUE(photo::writeImageFile(bitmap, photo::ImageFileFormat::Jpeg, base + ".jpg", &error))
                << error.toStdString();
            ASSERT_TRUE(photo::writeImageFile(bitmap, photo::ImageFileFormat::Bmp, base + ".bmp", &error))
                << error.toStdString();
            EXPECT_EQ(QImage(base + ".jpg").size(), bitmap.size());
            EXPECT_EQ(QImage(base + ".bmp").convertToFormat(bitmap.format()), bitmap);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Models, PhotoPlayers,
                         testing::Values(ModelCase{"video", {"1", "2", "7", "10"}},
                                         ModelCase{"classic", {"1", "2", "15"}},
                                         ModelCase{"nano", {"5", "12"}}),
                         [](const auto& info) { return std::string(info.param.model); });

TEST(PhotoPeerPlayer, TheLibgpodVideoPlayerReadsAndExports) {
    const QString player = test::freshDir(QStringLiteral("gpod"));
    QByteArray err;
    const int code = test::runTool(QStringLiteral("sample-player"),
                                   {"photo", "--gpod-out", player, "--album-sizes", "1,3"}, nullptr, &err);
    if (code != 0 && err.contains("without libgpod"))
        GTEST_SKIP() << "sample-player was built without libgpod";
    ASSERT_EQ(code, 0) << err.toStdString();

    TiPod ipod;
    ipod.setDrive(player);
    ipod.read_photodatabase();
    ASSERT_EQ(ipod.PhotoAlbums.size(), 3);
    EXPECT_EQ(ipod.PhotoAlbums.mid(1), (QStringList{"One Photo", "3 Photos"}));
    EXPECT_EQ(ipod.PhotoAlbumsItems.value(2).size(), 4);
    ASSERT_EQ(ipod.photoImageIds().size(), 3);
    for (const char* mode : {"1", "2", "7", "10"})
        EXPECT_TRUE(ipod.PhotoModeList.contains(QLatin1String(mode))) << mode;
    const QString out = test::freshDir(QStringLiteral("export"));
    for (const QString& idText : ipod.photoImageIds()) {
        QImage bitmap;
        QString original;
        int32_t mode = 1;
        ipod.ReadImageByIDAndMode(idText.toInt(), mode, bitmap, original, true);
        // No original on this player: the Big thumbnail (720 x 480 less its bars) is what exports.
        EXPECT_TRUE(original.isEmpty());
        EXPECT_EQ(mode, 1);
        ASSERT_FALSE(bitmap.isNull());
        EXPECT_TRUE(bitmap.width() == 720 || bitmap.height() == 480)
            << bitmap.width() << "x" << bitmap.height();
        QString error;
        ASSERT_TRUE(
            photo::writeImageFile(bitmap, photo::ImageFileFormat::Jpeg, out + "/" + idText + ".jpg", &error))
            << error.toStdString();
        EXPECT_EQ(QImage(out + "/" + idText + ".jpg").size(), bitmap.size());
    }
}

} // namespace
