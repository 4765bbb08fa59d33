// Music libraries from a device that means harm, or is simply broken: each ends with a clear error
// or with the rows that make sense, never with a crash, a path out of the music folders, or time
// and memory beyond what the file's size allows.

#include "MediaLibraryFixture.h"
#include "TiPodError.h"

#include <gtest/gtest.h>

#include <QFile>

#include <functional>
#include <sys/stat.h>

#include <sqlite3.h>

using namespace korvid;
using namespace korvid::test;

namespace {

// The error a load of `path` ends with, or an empty text when it loads.
QString loadError(TiPod& ipod, const QString& path) {
    try {
        ipod.loadmedialibrary(path);
    } catch (const TiPodError& e) {
        return e.message();
    }
    return {};
}

const QByteArray kSmallSchema =
    "CREATE TABLE item (item_pid INTEGER PRIMARY KEY, album_pid, base_location_id, track_number);CREATE "
    "TABLE item_extra (item_pid INTEGER PRIMARY KEY, title, location, file_size, total_time_ms, year, "
    "comment);CREATE TABLE base_location (base_location_id INTEGER PRIMARY KEY, path);CREATE TABLE album "
    "(album_pid INTEGER PRIMARY KEY, album);INSERT INTO base_location VALUES (1, "
    "'iTunes_Control/Music/F00'), (2, '/etc'), (3, '../../..');";

struct Case {
    const char* name;
    QByteArray sql;
    const char* error; // the load's error, or nullptr when it loads
    std::function<void(const TiPod&)> check;
};

TEST(HostileMediaLibrary, EndsWithAnErrorOrTheRowsThatMakeSense) {
    const Case cases[] = {
        {"wrong types in the columns",
         kSmallSchema + "INSERT INTO album VALUES (7, x'416c62756d');INSERT INTO item VALUES (1, 'seven', 1, "
                        "4.9), ('2', 7, 1, 'x'), (3, NULL, NULL, NULL);INSERT INTO item_extra VALUES (1, "
                        "x'48c3a9', 'A.mp3', 'big', 'long', 2e40, 12), (2, 123, 'B.mp3', 2048, -5, -1999, "
                        "NULL), (3, NULL, NULL, NULL, NULL, NULL, NULL);",
         nullptr,
         [](const TiPod& ipod) {
             ASSERT_EQ(ipod.Songs.size(), 3);
             const TSong& a = ipod.Songs[0];
             EXPECT_EQ(a.title, QStringLiteral("Hé"));
             EXPECT_EQ(a.album, QString());
             EXPECT_EQ(a.filename, QStringLiteral(":iTunes_Control:Music:F00:A.mp3"));
             EXPECT_EQ(a.filesize, QString()); // no size the file could have
             EXPECT_EQ(a.durationms, 0);
             EXPECT_EQ(a.tracknumber, 4);
             EXPECT_EQ(a.Comment, QStringLiteral("12"));
             const TSong& b = ipod.Songs[1];
             EXPECT_EQ(b.title, QStringLiteral("123"));
             EXPECT_EQ(b.album, QStringLiteral("Album"));
             EXPECT_EQ(b.year, 0);
             EXPECT_EQ(b.durationms, 0);
             TSong empty;
             empty.songid = 3;
             EXPECT_EQ(ipod.Songs[2], empty);
         }},
        {"paths that would leave the music folders",
         kSmallSchema +
             "INSERT INTO item VALUES (1, 0, 2, 0), (2, 0, 3, 0), (3, 0, 1, 0), (4, 0, 9, 0), (5, 0, 0, "
             "0);INSERT INTO item_extra (item_pid, location) VALUES (1, 'passwd'), (2, 'etc/passwd'), (3, "
             "'../../../../etc/passwd'), (4, 'A.mp3'), (5, 'iTunes_Control/Music/F00/A.mp3');",
         nullptr,
         [](const TiPod& ipod) {
             ASSERT_EQ(ipod.Songs.size(), 5);
             for (const TSong& s : ipod.Songs)
                 EXPECT_EQ(s.filename, QString()) << s.songid;
         }},
        {"duplicate keys in a table without its key", // the first row counts
         "CREATE TABLE item (item_pid, album_pid); CREATE TABLE album (album_pid, album);INSERT INTO item "
         "VALUES (5, 1), (5, 2), (6, 2); INSERT INTO album VALUES (1, 'One'), (2, 'Two'), (1, 'Uno');",
         nullptr,
         [](const TiPod& ipod) {
             ASSERT_EQ(ipod.Songs.size(), 2);
             EXPECT_EQ(ipod.Songs[0].album, QStringLiteral("One"));
             EXPECT_EQ(ipod.Songs[1].album, QStringLiteral("Two"));
         }},
        {"a text within the length limit",
         kSmallSchema + "INSERT INTO item VALUES (1, 0, 1, 0);INSERT INTO item_extra (item_pid, title, "
                        "comment) VALUES (1, printf('%.*c', 3000000, 'x'), 'c');",
         nullptr,
         [](const TiPod& ipod) {
             EXPECT_EQ(ipod.Songs.value(0).title, QString(100, u'x'));
         }},
        {"a text over the length limit",
         kSmallSchema + "INSERT INTO item VALUES (1, 0, 1, 0);INSERT INTO item_extra (item_pid, title) "
                        "VALUES (1, printf('%.*c', 5000000, 'x'));",
         "string or blob too big", nullptr},
        {"items as a view", // a view could compute anything; only tables are read
         "CREATE TABLE t (a); CREATE VIEW item AS WITH RECURSIVE c(x) AS (SELECT 1 UNION ALL SELECT x + 1 "
         "FROM c) SELECT x AS item_pid FROM c;",
         "Not a music library: it has no item table", nullptr},
        {"item_extra as an endless view",
         "CREATE TABLE item (item_pid INTEGER PRIMARY KEY); INSERT INTO item VALUES (1);CREATE VIEW "
         "item_extra AS WITH RECURSIVE c(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM c) SELECT 1 AS "
         "item_pid, 'T' || x AS title FROM c;",
         nullptr,
         [](const TiPod& ipod) {
             EXPECT_EQ(ipod.Songs.value(0).title, QString());
         }},
        {"a title computed by the schema", // generated columns are not read
         "CREATE TABLE item (item_pid INTEGER PRIMARY KEY); INSERT INTO item VALUES (1);CREATE TABLE "
         "item_extra (item_pid INTEGER PRIMARY KEY, title TEXT GENERATED ALWAYS AS (printf('%.*c', 3000000, "
         "'y')) VIRTUAL, location);INSERT INTO item_extra (item_pid) VALUES (1);",
         nullptr,
         [](const TiPod& ipod) {
             EXPECT_EQ(ipod.Songs.value(0).title, QString());
         }},
        {"no item table", "CREATE TABLE item_extra (item_pid, title);",
         "Not a music library: it has no item table", nullptr},
        {"items without keys", "CREATE TABLE item (media_type);",
         "Not a music library: its items have no item_pid", nullptr},
        {"containers that hold each other",
         "CREATE TABLE item (item_pid INTEGER PRIMARY KEY); INSERT INTO item VALUES (10), (11);CREATE TABLE "
         "container (container_pid INTEGER PRIMARY KEY, name, parent_pid, smart_is_folder);INSERT INTO "
         "container VALUES (1, 'A', 2, 0), (2, 'B', 1, 0), (3, 'C', 3, 0);CREATE TABLE container_item "
         "(container_pid, item_pid, position);INSERT INTO container_item VALUES (1, 2, 0), (1, 11, 2), (1, "
         "10, 1), (2, 1, 0), (3, 3, 0), (3, 10, 'z');",
         nullptr,
         [](const TiPod& ipod) {
             ASSERT_EQ(ipod.playlists.size(), 3);
             EXPECT_EQ(ipod.playlists[0].songs, (QVector<int32_t>{1, 2})); // positions 1, 2; 2 is no item
             EXPECT_EQ(ipod.playlists[1].songs, QVector<int32_t>{});
             EXPECT_EQ(ipod.playlists[2].songs, (QVector<int32_t>{1}));
             EXPECT_EQ(ipod.playlistcount, 3);
         }},
        {"packed lists in either byte order, with a stray byte",
         "CREATE TABLE item (item_pid INTEGER PRIMARY KEY); INSERT INTO item VALUES (258), (-2);CREATE TABLE "
         "container (container_pid INTEGER PRIMARY KEY, name);INSERT INTO container VALUES (1, 'LE'), (2, "
         "'BE'), (3, 'none');CREATE TABLE container_items (container_pid INTEGER PRIMARY KEY, item_pid_data "
         "BLOB);INSERT INTO container_items VALUES (1, x'0201000000000000feffffffffffffff07'), (2, "
         "x'0000000000000102fffffffffffffffe'), (3, 'text that is no list');",
         nullptr,
         [](const TiPod& ipod) {
             ASSERT_EQ(ipod.playlists.size(), 3);
             EXPECT_EQ(ipod.playlists[0].songs, (QVector<int32_t>{2, 1})); // -2 comes first in the table
             EXPECT_EQ(ipod.playlists[1].songs, (QVector<int32_t>{2, 1}));
             EXPECT_TRUE(ipod.playlists[2].songs.isEmpty());
         }},
        {"the oldest list rows",
         "CREATE TABLE item (item_pid INTEGER PRIMARY KEY); INSERT INTO item VALUES (1), (2);CREATE TABLE "
         "container (container_pid INTEGER PRIMARY KEY, name); INSERT INTO container VALUES (9, "
         "'Old');CREATE TABLE item_to_container (item_pid, container_pid, physical_order);INSERT INTO "
         "item_to_container VALUES (1, 9, 5), (2, 9, 1), (1, 9, 3);",
         nullptr,
         [](const TiPod& ipod) {
             EXPECT_EQ(ipod.playlists.value(0).songs, (QVector<int32_t>{2, 1, 1}));
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        MediaLibraryFixture f;
        craft(f.path(), c.sql);
        const QString error = loadError(f.ipod, f.path());
        if (c.error) {
            EXPECT_EQ(error, QString::fromUtf8(c.error));
            EXPECT_TRUE(f.ipod.Songs.isEmpty());
        } else {
            ASSERT_EQ(error, QString());
            c.check(f.ipod);
        }
    }
}

TEST(HostileMediaLibrary, FilesThatAreNoLibrary) {
    MediaLibraryFixture f;
    sampleplayer::writeFile(f.path(), QByteArray(4096, '\x5a'));
    EXPECT_EQ(loadError(f.ipod, f.path()), QStringLiteral("file is not a database"));

    sampleplayer::writeFile(f.path(), QByteArray());
    EXPECT_EQ(loadError(f.ipod, f.path()), QStringLiteral("Not a music library: it has no item table"));

    // Named like a library's journal: a FIFO would block the open, a device could be endless.
    craft(f.path(), "CREATE TABLE item (item_pid INTEGER PRIMARY KEY);");
    ASSERT_EQ(::mkfifo(QFile::encodeName(f.path() + QStringLiteral("-wal")).constData(), 0600), 0);
    EXPECT_EQ(loadError(f.ipod, f.path()), f.path() + QStringLiteral("-wal: not a regular file"));
}

// The -shm beside a copy is never read: the journal's frames and their checksums decide.
TEST(HostileMediaLibrary, TheJournalsIndexFileIsNeverRead) {
    MediaLibraryFixture clean, garbled;
    const auto sample = sampleplayer::makeMediaLibrarySample(librarySongs(12));
    clean.write(sample, sampleplayer::MediaLayout::Ios15);
    garbled.write(sample, sampleplayer::MediaLayout::Ios15);
    QByteArray noise(32768, '\0');
    for (qsizetype i = 0; i < noise.size(); ++i)
        noise[i] = char(i * 7919 >> 3);
    sampleplayer::writeFile(garbled.path() + QStringLiteral("-shm"), noise);
    clean.ipod.loadmedialibraryfortouch();
    garbled.ipod.loadmedialibraryfortouch();
    EXPECT_EQ(garbled.ipod.Songs, clean.ipod.Songs);
    EXPECT_EQ(garbled.ipod.playlists, clean.ipod.playlists);
}

// A journal cut short keeps the changes it holds whole; one of another library is no crash.
TEST(HostileMediaLibrary, JournalsThatDoNotMatch) {
    const auto sample = sampleplayer::makeMediaLibrarySample(librarySongs(12));
    MediaLibraryFixture cut;
    cut.write(sample, sampleplayer::MediaLayout::Ios9);
    QFile wal(cut.path() + QStringLiteral("-wal"));
    ASSERT_TRUE(wal.resize(wal.size() / 2));
    EXPECT_EQ(loadError(cut.ipod, cut.path()), QString());
    EXPECT_LE(cut.ipod.Songs.size(), sample.items.size());

    MediaLibraryFixture mixed;
    mixed.write(sampleplayer::makeMediaLibrarySample(librarySongs(40, 77)), sampleplayer::MediaLayout::Ios15);
    MediaLibraryFixture other;
    other.write(sample, sampleplayer::MediaLayout::Ios6);
    QFile::remove(mixed.path() + QStringLiteral("-wal"));
    ASSERT_TRUE(QFile::copy(other.path() + QStringLiteral("-wal"), mixed.path() + QStringLiteral("-wal")));
    if (const QString error = loadError(mixed.ipod, mixed.path()); !error.isEmpty()) {
        EXPECT_TRUE(mixed.ipod.Songs.isEmpty()) << error.toStdString();
    }
    for (const TSong& s : mixed.ipod.Songs)
        EXPECT_TRUE(s.filename.isEmpty() || s.filename.startsWith(QStringLiteral(":iTunes_Control:Music:")))
            << s.filename.toStdString();
}

// Work that grows faster than the file (one scan of an unkeyed table per playlist) runs out of
// steps; tables that grow faster than the file (a song for each few bytes) run out of memory.
TEST(HostileMediaLibrary, TimeAndMemoryStayWithinTheFilesSize) {
    MediaLibraryFixture slow;
    craft(slow.path(), "CREATE TABLE item (item_pid INTEGER PRIMARY KEY); INSERT INTO item VALUES (1);CREATE "
                       "TABLE container (container_pid INTEGER PRIMARY KEY, name);CREATE TABLE "
                       "container_items (container_pid, item_pid_data);WITH RECURSIVE n(x) AS (SELECT 1 "
                       "UNION ALL SELECT x + 1 FROM n WHERE x < 8000) INSERT INTO container SELECT x, 'L' "
                       "FROM n;INSERT INTO container_items SELECT -container_pid, x'01' FROM container;");
    EXPECT_EQ(loadError(slow.ipod, slow.path()),
              QStringLiteral("The music library takes longer to read than its size allows"));

    MediaLibraryFixture big;
    craft(big.path(), "CREATE TABLE item (item_pid INTEGER PRIMARY KEY);WITH RECURSIVE n(x) AS (SELECT 1 "
                      "UNION ALL SELECT x + 1 FROM n WHERE x < 200000) INSERT INTO item SELECT x FROM n;");
    EXPECT_EQ(loadError(big.ipod, big.path()),
              QStringLiteral("Database asks for more memory than its size allows"));
}

} // namespace
