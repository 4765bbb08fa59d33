// The album art of an iPod touch's own library: which picture file each song and its album have
// (the device's own rule), on crafted libraries and on the sample writer's layouts, and which names
// of files are taken as paths on the device at all.

#include "MediaLibraryFixture.h"
#include "MediaLibraryReader.h"
#include "QtPrinters.h"
#include "TiPodError.h"

#include <gtest/gtest.h>

namespace korvid {
inline void PrintTo(const ArtworkLink& link, std::ostream* os) {
    *os << '{' << link.token.toStdString() << ' ' << link.relativePath.toStdString() << ' '
        << link.devicePath.toStdString() << '}';
}
} // namespace korvid

using namespace korvid;
using namespace korvid::test;

namespace {

TEST(MediaLibraryArtwork, OnlyShortRelativePathsOfPlainNamesBecomeDevicePaths) {
    const QString originals = QStringLiteral(":iTunes_Control:iTunes:Artwork:Originals:");
    const struct {
        QString relative;
        QString device; // empty: refused
    } cases[] = {
        {QStringLiteral("dd/01903921ea24941c26a48f2cec24e0bb0e8cc7"),
         originals + QStringLiteral("dd:01903921ea24941c26a48f2cec24e0bb0e8cc7")},
        {QStringLiteral("a/b/c/d"), originals + QStringLiteral("a:b:c:d")},
        {QStringLiteral("cover.jpg"), originals + QStringLiteral("cover.jpg")},
        {QString(255, u'a'), originals + QString(255, u'a')},
        {QString(256, u'a'), {}},
        {QStringLiteral("a/b/c/d/e"), {}},
        {QStringLiteral("../../x"), {}},
        {QStringLiteral("ab/../../x"), {}},
        {QStringLiteral("./ab"), {}},
        {QStringLiteral("/etc/passwd"), {}},
        {QStringLiteral("ab//cd"), {}},
        {QStringLiteral("ab/"), {}},
        {QStringLiteral("a:b"), {}},
        {QStringLiteral("a\\b"), {}},
        {QStringLiteral("a\tb"), {}},
        {QStringLiteral("a") + QChar(0) + QStringLiteral("b"), {}},
        {QString(), {}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(mediaLibraryArtworkPath(c.relative), c.device) << c.relative.toStdString();
}

// Items 1 and 2 on album 10, item 3 on album 20, item 4 on none.
const QByteArray kItems = "CREATE TABLE item (item_pid INTEGER PRIMARY KEY, album_pid);"
                          "INSERT INTO item VALUES (1, 10), (2, 10), (3, 20), (4, 0);";
const QByteArray kTables =
    "CREATE TABLE artwork_token (artwork_token, artwork_source_type, artwork_type, entity_pid, entity_type);"
    "CREATE TABLE artwork (artwork_token, artwork_source_type, relative_path, artwork_type);";
const QByteArray kVariantTables =
    "CREATE TABLE artwork_token (artwork_token, artwork_source_type, artwork_type, "
    "entity_pid, entity_type, artwork_variant_type);"
    "CREATE TABLE artwork (artwork_token, artwork_source_type, relative_path, "
    "artwork_type, artwork_variant_type);";

// One song's art as "token path" of its own and of its album's; "-" for none.
struct Expected {
    std::string own;
    std::string album;
};

QString linkText(const ArtworkLink& link) {
    return link.linked() ? link.token + u' ' + link.relativePath : QStringLiteral("-");
}

TEST(MediaLibraryArtwork, EachSongHasItsOwnPictureAndItsAlbumsAsTheDeviceChoosesThem) {
    const struct {
        const char* name;
        QByteArray sql;
        Expected songs[4];
    } cases[] = {
        {"a song's own art and its album's",
         kItems + kTables +
             "INSERT INTO artwork_token VALUES ('a', 300, 1, 1, 0), ('b', 300, 1, 10, 4), ('c', 300, 1, 20, "
             "4);"
             "INSERT INTO artwork VALUES ('a', 300, 'aa/1', 1), ('b', 300, 'bb/2', 1), ('c', 300, '', 1);",
         {{"a aa/1", "b bb/2"}, {"-", "b bb/2"}, {"-", "-"}, {"-", "-"}}},
        {"of an entity's tokens, the lowest source type whose picture is on the device",
         kItems + kTables +
             "INSERT INTO artwork_token VALUES ('d', 500, 1, 10, 4), ('c', 100, 1, 10, 4), ('e', 300, 1, 10, "
             "4),"
             "('f', 300, 1, 1, 0);"
             "INSERT INTO artwork VALUES ('c', 100, '', 1), ('d', 500, 'dd/5', 1), ('e', 300, 'ee/3', 1);",
         {{"-", "e ee/3"}, {"-", "e ee/3"}, {"-", "-"}, {"-", "-"}}},
        {"a playlist's art, a screenshot and links to nothing the library holds count for no song",
         kItems + kTables +
             "INSERT INTO artwork_token VALUES ('p', 300, 1, 10, 1), ('s', 300, 2, 1, 0), ('x', 300, 1, 3, "
             "4),"
             "('y', 300, 1, 99, 0), ('z', 300, 1, 0, 4);"
             "INSERT INTO artwork VALUES ('p', 300, 'pp/1', 1), ('s', 300, 'ss/1', 2), ('x', 300, 'xx/1', 1),"
             "('y', 300, 'yy/1', 1), ('z', 300, 'zz/1', 1);",
         {{"-", "-"}, {"-", "-"}, {"-", "-"}, {"-", "-"}}},
        {"newer layouts: only the picture itself, not its variants",
         kItems + kVariantTables +
             "INSERT INTO artwork_token VALUES ('v', 100, 1, 1, 0, 1), ('w', 300, 1, 1, 0, 0);"
             "INSERT INTO artwork VALUES ('v', 100, 'vv/1', 1, 1), ('w', 300, 'ww/1', 1, 1),"
             "('w', 300, 'ww/0', 1, 0);",
         {{"w ww/0", "-"}, {"-", "-"}, {"-", "-"}, {"-", "-"}}},
        {"a name the device would show is the song's art even when it is refused",
         kItems + kTables +
             "INSERT INTO artwork_token VALUES ('h', 100, 1, 1, 0), ('g', 300, 1, 1, 0), ('i', 100, 1, 10, "
             "4);"
             "INSERT INTO artwork VALUES ('h', 100, '../../x', 1), ('g', 300, 'gg/1', 1),"
             "('i', 100, '/etc/passwd', 1);",
         {{"h ../../x", "i /etc/passwd"}, {"-", "i /etc/passwd"}, {"-", "-"}, {"-", "-"}}},
        {"tokens kept as numbers on one side and as text on the other",
         kItems + kTables +
             "INSERT INTO artwork_token VALUES (7, 300, 1, 2, 0);INSERT INTO artwork VALUES ('7', 300, "
             "'ab/7', 1);",
         {{"-", "-"}, {"7 ab/7", "-"}, {"-", "-"}, {"-", "-"}}},
        {"a path of megabytes is read only as far as a name may go",
         kItems + kTables +
             "INSERT INTO artwork_token VALUES ('m', 300, 1, 3, 0);"
             "INSERT INTO artwork VALUES ('m', 300, printf('%.*c', 3000000, 'p'), 1);",
         {{"-", "-"}, {"-", "-"}, {"m " + std::string(256, 'p'), "-"}, {"-", "-"}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QString path = freshDir(QStringLiteral("art")) + QStringLiteral("/MediaLibrary.sqlitedb");
        craft(path, c.sql);
        const MediaLibraryArtwork art = readMediaLibraryArtwork(path);
        EXPECT_TRUE(art.absent.isEmpty()) << art.absent.toStdString();
        ASSERT_EQ(art.songs.size(), 4);
        for (int i = 0; i < 4; ++i) {
            EXPECT_EQ(linkText(art.songs[i].own), QString::fromStdString(c.songs[i].own)) << "song " << i + 1;
            EXPECT_EQ(linkText(art.songs[i].album), QString::fromStdString(c.songs[i].album))
                << "song " << i + 1;
            for (const ArtworkLink* link : {&art.songs[i].own, &art.songs[i].album})
                EXPECT_EQ(link->devicePath, mediaLibraryArtworkPath(link->relativePath));
        }
    }
}

TEST(MediaLibraryArtwork, ALibraryWithoutTheTablesHasNoArtAndSaysWhy) {
    const struct {
        const char* name;
        QByteArray sql;
        const char* why;
    } cases[] = {
        {"no tables (iOS 5-8)", kItems, "no artwork_token table"},
        {"links without their entities",
         kItems + "CREATE TABLE artwork_token (artwork_token, entity_pid);"
                  "CREATE TABLE artwork (artwork_token, relative_path);",
         "artwork_token table has no entity_type column"},
        {"files without their paths",
         kItems + "CREATE TABLE artwork_token (artwork_token, entity_pid, entity_type);"
                  "CREATE TABLE artwork (artwork_token, location);",
         "artwork table has no relative_path column"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QString path = freshDir(QStringLiteral("art")) + QStringLiteral("/MediaLibrary.sqlitedb");
        craft(path, c.sql);
        const MediaLibraryArtwork art = readMediaLibraryArtwork(path);
        EXPECT_TRUE(art.absent.contains(QLatin1String(c.why))) << art.absent.toStdString();
        for (const SongArtwork& song : art.songs)
            EXPECT_FALSE(song.own.linked() || song.album.linked());
    }
    const QString none = freshDir(QStringLiteral("art")) + QStringLiteral("/MediaLibrary.sqlitedb");
    craft(none, "CREATE TABLE artwork (artwork_token);");
    EXPECT_THROW(readMediaLibraryArtwork(none), TiPodError);
}

// The sample writer's layouts from iOS 9 on, journal applied: every song's art is what the
// writer linked, in the order the songs are read.
TEST(MediaLibraryArtwork, TheWritersArtIsFoundForEverySongInTheSongsOrder) {
    using sampleplayer::MediaLayout;
    const auto sample = sampleplayer::makeMediaLibrarySample(librarySongs(24));
    ASSERT_GE(sample.artwork.size(), 5);
    for (const MediaLayout layout : {MediaLayout::Ios9, MediaLayout::Ios15, MediaLayout::Ios6}) {
        SCOPED_TRACE(int(layout));
        MediaLibraryFixture f;
        f.write(sample, layout);
        const MediaLibraryArtwork art = readMediaLibraryArtwork(f.path());
        if (layout == MediaLayout::Ios6) {
            EXPECT_FALSE(art.absent.isEmpty());
            continue;
        }
        const QVector<sampleplayer::MediaItem> items = itemsInTableOrder(sample);
        ASSERT_EQ(art.songs.size(), items.size());
        ASSERT_EQ(art.songs.size(), readMediaLibrary(f.path(), QStringLiteral(".")).songs.size());
        int own = 0, album = 0;
        for (qsizetype i = 0; i < items.size(); ++i) {
            ArtworkLink wantOwn, wantAlbum;
            for (const sampleplayer::MediaArtwork& a : sample.artwork) {
                if (a.relativePath.isEmpty())
                    continue;
                const ArtworkLink link{a.token, a.relativePath, mediaLibraryArtworkPath(a.relativePath)};
                if (a.entityType == 0 && a.itemPid == items[i].pid)
                    wantOwn = link;
                if (a.entityType == 4 && a.album == items[i].album)
                    wantAlbum = link;
            }
            EXPECT_EQ(art.songs[i].own, wantOwn) << items[i].title.toStdString();
            EXPECT_EQ(art.songs[i].album, wantAlbum) << items[i].title.toStdString();
            own += wantOwn.linked();
            album += wantAlbum.linked();
        }
        EXPECT_GE(own, 1);
        EXPECT_GE(album, 3);
    }
}

} // namespace
