#include "MusicFixture.h"

#include <gtest/gtest.h>

#include <QElapsedTimer>

using namespace korvid;
using namespace korvid::test;
using namespace sampleplayer;

namespace {

MusicSample threeSongsTwoPlaylists() {
    MusicSample s;
    s.tracks = {track(1, QStringLiteral("alpha"), QStringLiteral(":x:1.mp3")),
                track(2, QStringLiteral("bravo"), QStringLiteral(":x:2.mp3")),
                track(3, QStringLiteral("charlie"), QStringLiteral(":x:3.mp3"))};
    s.playlists = {{QStringLiteral("iPod"), {1, 2, 3}, true},
                   {QStringLiteral("First"), {1, 2}, false},
                   {QStringLiteral("Second"), {3, 2, 1}, false}};
    return s;
}

void patch32(QByteArray& b, qsizetype at, int32_t v) {
    for (int i = 0; i < 4; ++i)
        b[at + i] = char(uint32_t(v) >> (8 * i));
}

struct CutCase {
    const char* name;
    QVector<int32_t> sections;
    const char* cutBefore; // the database is cut in the middle of the chunk that holds this text
    int songs;             // songs read in full
    int playlists;
    bool reported;
};

class CutDatabase : public ::testing::TestWithParam<CutCase> {};

TEST_P(CutDatabase, KeepsWhatWasReadAndReportsAsTheLoadDefines) {
    const CutCase& c = GetParam();
    MusicFixture f;
    ITunesDbOptions o;
    o.sections = c.sections;
    QByteArray db = writeITunesDB(threeSongsTwoPlaylists(), o);
    const QByteArray marker = QString::fromUtf8(c.cutBefore).toUtf8();
    QByteArray utf16;
    for (char ch : marker)
        utf16 += QByteArray(1, ch) + QByteArray(1, '\0');
    const qsizetype at = db.indexOf(utf16);
    ASSERT_GT(at, 0);
    db.truncate(at + 1);
    f.writeBytes(db);
    f.load();

    int full = 0;
    for (const TSong& s : f.ipod.Songs)
        full += s.title.isEmpty() ? 0 : 1;
    EXPECT_EQ(full, c.songs);
    EXPECT_EQ(f.ipod.playlists.size(), c.playlists);
    ASSERT_EQ(f.errors.size(), c.reported ? 1 : 0);
    if (c.reported) {
        EXPECT_EQ(f.errors[0], f.dbPath() + QStringLiteral(":error: Stream read error"));
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cuts, CutDatabase,
    ::testing::Values(
        // Playlists last: the tracks are read, the playlist parser fails and the load reports.
        CutCase{"InSecondPlaylist", {1, 2}, "Second", 3, 2, true},
        // Tracks last: the track parser absorbs the error; the playlists were read before.
        CutCase{"InThirdTrack", {2, 1}, "charlie", 2, 2, false},
        // A section header beyond the end: the walk fails before any table changes.
        CutCase{"BeforeLastSection", {1, 3, 2}, "bravo", 0, 0, true}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(MusicDatabaseBadInput, HugeCountsCostNothing) {
    const QByteArray good = writeITunesDB(threeSongsTwoPlaylists(), {{1, 2}});
    struct Patch {
        const char* tag;
        int offset;
        int32_t value;
    };
    const Patch patches[] = {
        {"mhbd", 20, 0x7FFFFFFF},                           // sections
        {"mhlt", 8, 0x7FFFFFFF},                            // tracks
        {"mhlt", 8, -5},          {"mhit", 12, 0x7FFFFFFF}, // data objects
        {"mhlp", 8, 0x7FFFFFFF},                            // playlists
        {"mhyp", 16, 0x7FFFFFFF},                           // items (master)
        {"mhod", 8, 0},                                     // a data object that would not move on
        {"mhod", 8, -40},         {"mhod", 28, 0x7FFFFFF0}, // string byte length
        {"mhod", 28, -2},         {"mhit", 8, 0},           // a track that would not move on
        {"mhip", 8, -76},
    };
    for (const Patch& p : patches) {
        MusicFixture f;
        QByteArray db = good;
        const qsizetype at = db.indexOf(p.tag);
        ASSERT_GE(at, 0);
        patch32(db, at + p.offset, p.value);
        f.writeBytes(db);
        QElapsedTimer t;
        t.start();
        f.load();
        SCOPED_TRACE(std::string(p.tag) + "+" + std::to_string(p.offset));
        EXPECT_LE(f.ipod.Songs.size(), db.size());
        EXPECT_GE(f.ipod.songcount, 0);
        for (const Tplaylist& pl : f.ipod.playlists)
            EXPECT_LE(pl.songs.size(), db.size());
    }
}

TEST(MusicDatabaseBadInput, NonAdvancingSectionIsReportedNotLoopedOver) {
    MusicFixture f;
    QByteArray db = writeITunesDB(threeSongsTwoPlaylists(), {{1, 2}});
    patch32(db, 20, 1000000);
    patch32(db, db.indexOf("mhsd") + 8, 0);
    f.writeBytes(db);
    f.load();
    ASSERT_EQ(f.errors.size(), 1);
    EXPECT_TRUE(f.errors[0].startsWith(f.dbPath() + QStringLiteral(":error: Bad chunk length 0")));
    EXPECT_TRUE(f.ipod.Songs.isEmpty());
}

} // namespace
