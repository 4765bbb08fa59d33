// What the player counted of each track (rating, plays, skips, last played) and the keys that join
// a track to its album art, from the database and from the "Play Counts" file beside it.

#include "ArtworkSample.h"
#include "MusicFixture.h"
#include "PlayCounts.h"

#include <gtest/gtest.h>

#include <QtEndian>

using namespace korvid;
using korvid::test::MusicFixture;

namespace {

sampleplayer::MusicSample sample(int songs) {
    sampleplayer::MusicSampleOptions o;
    o.songs = songs;
    o.playlists = 0;
    return sampleplayer::makeMusicSample(o);
}

TEST(TrackUse, ReadFromTheTracksFields) {
    MusicFixture f;
    sampleplayer::MusicSample s = sample(24);
    s.tracks[3].artworkLink = 0xFEDCBA98u;
    f.write(s);
    f.load();
    ASSERT_EQ(f.ipod.Songs.size(), s.tracks.size());
    for (int i = 0; i < s.tracks.size(); ++i) {
        SCOPED_TRACE(i);
        const TSong& song = f.ipod.Songs[i];
        const sampleplayer::SampleTrack& t = s.tracks[i];
        EXPECT_EQ(song.rating, t.rating);
        EXPECT_EQ(song.playcount, t.playCount);
        EXPECT_EQ(song.skipcount, t.skipCount);
        EXPECT_DOUBLE_EQ(song.lastplayed, macTimeToDays(t.lastPlayed));
        EXPECT_EQ(song.dbid, t.dbid);
        EXPECT_EQ(song.artworkid, t.artworkLink);
    }
    // 2009-06-01 00:00 on the player's clock is 39965 days after 30 Dec 1899.
    EXPECT_DOUBLE_EQ(f.ipod.Songs[0].lastplayed, 39965.0);
    EXPECT_EQ(macTimeToDays(0), 0.0);
}

// Older players end a track's fields before the skips and the artwork link: a short header gives
// the fields it holds and leaves the others at zero, whatever bytes follow it.
TEST(TrackUse, ShortTrackHeadersKeepToTheirOwnFields) {
    MusicFixture f;
    sampleplayer::MusicSample s = sample(2);
    f.write(s);
    QFile db(f.dbPath());
    ASSERT_TRUE(db.open(QIODevice::ReadWrite));
    QByteArray bytes = db.readAll();
    const qsizetype track = bytes.indexOf("mhit");
    ASSERT_GT(track, 0);
    // Header length 0x9C: rating, plays, last played and dbid are inside, skips and link are not.
    qToLittleEndian<uint32_t>(0x9C, bytes.data() + track + 4);
    db.seek(0);
    db.write(bytes);
    db.close();
    f.load();
    ASSERT_FALSE(f.ipod.Songs.isEmpty());
    const TSong& song = f.ipod.Songs[0];
    EXPECT_EQ(song.rating, s.tracks[0].rating);
    EXPECT_EQ(song.dbid, s.tracks[0].dbid);
    EXPECT_EQ(song.skipcount, 0);
    EXPECT_EQ(song.artworkid, 0u);
}

TEST(PlayCounts, AddsWhatThePlayerCountedSinceItsLastSync) {
    sampleplayer::MusicSample s = sample(14);
    MusicFixture f;
    f.write(s);
    f.load();
    QVector<sampleplayer::CountedTrack> after;
    const QByteArray file = sampleplayer::writePlayCounts(s, &after);
    EXPECT_EQ(applyPlayCounts(f.ipod.Songs, file), 14);
    for (int i = 0; i < after.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(f.ipod.Songs[i].rating, after[i].rating);
        EXPECT_EQ(f.ipod.Songs[i].playcount, after[i].playCount);
        EXPECT_EQ(f.ipod.Songs[i].skipcount, after[i].skipCount);
        EXPECT_DOUBLE_EQ(f.ipod.Songs[i].lastplayed, macTimeToDays(after[i].lastPlayed));
    }
}

TEST(PlayCounts, TakesOnlyWholeEntriesOfAFileItKnows) {
    const sampleplayer::MusicSample s = sample(6);
    const QByteArray good = sampleplayer::writePlayCounts(s);
    struct Case {
        const char* name;
        QByteArray bytes;
        int changed;
    };
    // The oldest layout: plays, last played and bookmark only; ratings and skips stay as they were.
    QByteArray shortEntries = good.left(0x60);
    qToLittleEndian<uint32_t>(0x0C, shortEntries.data() + 8);
    for (uint32_t i = 0; i < 6; ++i) {
        const uint32_t entry[3] = {qToLittleEndian(i), 0, 0};
        shortEntries.append(reinterpret_cast<const char*>(entry), sizeof entry);
    }
    // The same with as many tracks as entries: the last entry ends the file, and nothing past it
    // is read (the rating's place of a longer entry lies beyond the file there).
    QByteArray shortToTheEnd = shortEntries.left(0x60 + 4 * 0x0C);
    QByteArray tooMany = good;
    qToLittleEndian<uint32_t>(0x7FFFFFFF, tooMany.data() + 12);
    QByteArray smallHeader = good;
    qToLittleEndian<uint32_t>(0x10, smallHeader.data() + 4);
    const Case cases[] = {
        {"whole", good, 6},
        {"cut inside the fourth entry", good.left(0x60 + 3 * 0x1C + 10), 3},
        {"a count beyond the file", tooMany, 6},
        {"12-byte entries", shortEntries, 6},
        {"12-byte entries, the last at the end of the file", shortToTheEnd, 4},
        {"header shorter than the layout's", smallHeader, 0},
        {"another file", QByteArray("mhbd") + good.mid(4), 0},
        {"empty", QByteArray(), 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QVector<TSong> songs(4); // fewer tracks than entries: the rest are not anyone's
        EXPECT_EQ(applyPlayCounts(songs, c.bytes), std::min(c.changed, 4));
        if (QByteArrayView(c.name).startsWith("12-byte entries")) {
            EXPECT_EQ(songs[1].playcount, 1);
            EXPECT_EQ(songs[1].rating, 0);
            EXPECT_EQ(songs[1].skipcount, 0);
        }
    }
}

} // namespace
