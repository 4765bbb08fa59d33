#include "PlayerPathResolver.h"
#include "TestEnv.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>

#include <sys/stat.h>
#include <unistd.h>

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

TEST(PlayerPathResolver, EveryLookupStaysBeneathTheRootAndFollowsNoLink) {
    // A player may hold links to anywhere, and names with ".." parts. None of them may lead a
    // lookup or a read off the player, whichever call makes it.
    const QString base = test::freshDir(QStringLiteral("escape"));
    const QString root = base + QStringLiteral("/player");
    touch(base + QStringLiteral("/outside/secret.txt"), "secret");
    touch(root + QStringLiteral("/Music/real.mp3"), "abc");
    auto link = [&](const QString& target, const QString& at) {
        ASSERT_EQ(::symlink(QFile::encodeName(target).constData(), QFile::encodeName(root + at).constData()),
                  0);
    };
    link(base + QStringLiteral("/outside"), QStringLiteral("/Outside"));
    link(base + QStringLiteral("/outside/secret.txt"), QStringLiteral("/Music/secret.mp3"));
    link(QStringLiteral("Music"), QStringLiteral("/Inner"));
    link(QStringLiteral("real.mp3"), QStringLiteral("/Music/again.mp3"));
    link(QStringLiteral("/dev/zero"), QStringLiteral("/Music/zero.mp3"));
    ASSERT_EQ(::mkfifo(QFile::encodeName(root + QStringLiteral("/Music/pipe.mp3")).constData(), 0600), 0);

    struct Case {
        const char* path;
        bool listed; // a name the player really has (resolve and the sizes find it)
        bool readable;
    };
    const Case cases[] = {
        {"Music/real.mp3", true, true},
        {"Outside/secret.txt", false, false}, // a folder outside
        {"Music/secret.mp3", false, false},   // a file outside
        {"Inner/real.mp3", false, false},     // a folder inside, through a link
        {"Music/again.mp3", false, false},    // a file inside, through a link
        {"Music/../Music/real.mp3", false, false},
        {"Music/../../outside/secret.txt", false, false},
        {"Music/zero.mp3", false, false}, // reading would never end
        {"Music/pipe.mp3", true, false},  // opening would block
    };
    PlayerPathResolver r;
    const int top = r.rootFd(root);
    ASSERT_GE(top, 0);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        const QString path = QString::fromLatin1(c.path);
        const QByteArray bytes(c.path);
        EXPECT_EQ(!r.resolve(root, path).isEmpty(), c.listed);
        EXPECT_EQ(r.fileSize(root, path) >= 0, c.listed);
        EXPECT_EQ(r.locate(root, path).found(), c.listed);
        EXPECT_EQ(PlayerPathResolver::sizeOf(r.locate(root, path)) >= 0, c.listed);
        EXPECT_EQ(PlayerPathResolver::exactSize(top, bytes) >= 0, c.listed);
        EXPECT_EQ(PlayerPathResolver::exactSizeByComponents(top, bytes) >= 0, c.listed);
        const int fd = r.openFile(root, path);
        EXPECT_EQ(fd >= 0, c.readable);
        if (fd >= 0) {
            char buf[8];
            EXPECT_EQ(::read(fd, buf, sizeof buf), 3);
            ::close(fd);
        }
    }
    // A name a link stands for with another case may still be real: the exact lookup hands
    // such a name on to the case-blind one instead of calling it missing.
    EXPECT_EQ(PlayerPathResolver::exactSize(top, "Music/again.mp3"), -2);
    EXPECT_EQ(PlayerPathResolver::exactSize(top, "Music/real.mp3"), 3);
    EXPECT_EQ(PlayerPathResolver::exactSizeByComponents(top, "Music//real.mp3"), 3);
    EXPECT_EQ(PlayerPathResolver::exactSize(top, "Music/../Music/real.mp3"), -1);
    EXPECT_EQ(PlayerPathResolver::exactSize(top, QByteArray("Music\0/none", 11)), -1); // not Music's size
    const QByteArray absolute = QFile::encodeName(base + QStringLiteral("/outside/secret.txt"));
    EXPECT_EQ(PlayerPathResolver::exactSize(top, absolute), -1);
    EXPECT_EQ(PlayerPathResolver::exactSizeByComponents(top, absolute), -1);
    EXPECT_TRUE(r.resolve(root, QFile::decodeName(absolute)).isEmpty());

    // The lookup that opens each folder once gives what the single lookup gives, path by path,
    // the folder met again included.
    PlayerPathResolver::FolderSizes folders(top);
    QList<QByteArray> paths{"Music/real.mp3",
                            "music/real.mp3",
                            "Music/none.mp3",
                            "None/x.mp3",
                            "Music/real.mp3/x",
                            "Music//real.mp3",
                            "Music/.",
                            "Music",
                            "Music/",
                            "",
                            "./Music/real.mp3",
                            "Music/../Music/real.mp3",
                            QByteArray("Music\0/none", 11),
                            absolute};
    for (const Case& c : cases)
        paths << QByteArray(c.path);
    for (const QByteArray& path : paths)
        EXPECT_EQ(folders.size(path), PlayerPathResolver::exactSize(top, path)) << path.constData();
    EXPECT_EQ(folders.size("Music/real.mp3"), 3);
}

TEST(PlayerPathResolver, FolderSizesStayRightPastTheFoldersItKeepsOpen) {
    // More folders than are kept open at once, each met twice, some of them missing.
    const QString root = test::freshDir(QStringLiteral("manyfolders"));
    for (int i = 0; i < 150; i += 2)
        touch(root + QStringLiteral("/F%1/song.mp3").arg(i), QByteArray(i + 1, 'x'));
    PlayerPathResolver r;
    PlayerPathResolver::FolderSizes folders(r.rootFd(root));
    for (int round = 0; round < 2; ++round)
        for (int i = 0; i < 150; ++i)
            EXPECT_EQ(folders.size(QStringLiteral("F%1/song.mp3").arg(i).toUtf8()), i % 2 ? -2 : i + 1) << i;
}
