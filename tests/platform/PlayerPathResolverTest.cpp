#include "PlayerPathResolver.h"
#include "TestEnv.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>

using namespace korvid;

namespace {
void touch(const QString& path, const QByteArray& bytes = "x") {
    QDir().mkpath(path.left(path.lastIndexOf(QLatin1Char('/'))));
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(bytes);
}
} // namespace

TEST(PlayerPathResolver, FindsFilesWithoutRegardToCase) {
    const QString root = test::freshDir(QStringLiteral("player"));
    touch(root + QStringLiteral("/iPod_Control/iTunes/iTunesDB"), "12345");
    touch(root + QStringLiteral("/iPod_Control/Music/F00/ABCD.mp3"));
    PlayerPathResolver r;
    EXPECT_EQ(r.resolve(root, QStringLiteral("/ipod_control/itunes/itunesdb")),
              root + QStringLiteral("/iPod_Control/iTunes/iTunesDB"));
    EXPECT_EQ(r.resolve(root, QStringLiteral("IPOD_CONTROL//ITUNES/")),
              root + QStringLiteral("/iPod_Control/iTunes"));
    EXPECT_EQ(r.fileSize(root, QStringLiteral("iPod_Control/iTunes/ITUNESDB")), 5);
    EXPECT_EQ(r.resolve(root, QStringLiteral("iPod_Control/iTunes/iTunesCDB")), QString());
    EXPECT_EQ(r.fileSize(root, QStringLiteral("iPod_Control/iTunes/iTunesCDB")), -1);
    // never above the player's root
    EXPECT_EQ(
        r.resolve(root + QStringLiteral("/iPod_Control"), QStringLiteral("../iPod_Control/iTunes/iTunesDB")),
        QString());
    EXPECT_EQ(r.resolve(root, QStringLiteral("iPod_Control/..")), QString());
}

TEST(PlayerPathResolver, ListsEachFolderOncePerScan) {
    const QString root = test::freshDir(QStringLiteral("player"));
    for (int i = 0; i < 20; ++i)
        touch(root +
              QStringLiteral("/iPod_Control/Music/F%1/S%2.m4a").arg(i % 2, 2, 10, QLatin1Char('0')).arg(i));
    PlayerPathResolver r;
    for (int pass = 0; pass < 2; ++pass) {
        for (int i = 0; i < 20; ++i) {
            const QString asked =
                QStringLiteral(":ipod_control:music:f%1:s%2.M4A").arg(i % 2, 2, 10, QLatin1Char('0')).arg(i);
            EXPECT_FALSE(
                r.resolve(root, QString(asked).replace(QLatin1Char(':'), QLatin1Char('/'))).isEmpty())
                << asked.toStdString();
        }
    }
    EXPECT_EQ(r.listingCount(), 5); // root, iPod_Control, Music, F00, F01
    PlayerPathResolver fresh;       // a new scan lists afresh
    fresh.resolve(root, QStringLiteral("iPod_Control/Music/F00/S0.m4a"));
    EXPECT_EQ(fresh.listingCount(), 4);
}
