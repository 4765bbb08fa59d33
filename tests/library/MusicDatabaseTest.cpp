#include "ChunkReader.h"
#include "CraftedDb.h"
#include "FileIsReady.h"
#include "MusicFixture.h"
#include "TiPodError.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QFileInfo>
#include <QtEndian>

#include <sys/file.h>

using namespace korvid;
using namespace korvid::test;
using namespace sampleplayer;

namespace {

// The size text computed independently of the reader: Qt's shortest form, cut behind ".".
QString expectedSize(qint64 bytes) {
    QString t = QString::number(double(bytes) / 1048576.0, 'g', 15);
    const qsizetype dot = t.indexOf(QLatin1Char('.'));
    if (dot >= 0)
        t.truncate(dot + 3);
    return t + QStringLiteral("MB");
}

TSong expectedSong(const SampleTrack& t) {
    TSong s;
    s.songid = t.id;
    s.title = t.text(Title).left(100);
    s.filename = t.text(Location);
    s.filesize = t.fileSize >= 0 ? expectedSize(t.fileSize) : QString();
    s.album = t.text(Album);
    s.artist = t.text(Artist);
    s.Genre = t.text(Genre);
    s.Filetype = t.text(FileType);
    s.EQSetting = t.text(EQ);
    s.Comment = t.text(Comment);
    s.Composer = t.text(Composer);
    s.Grouping = t.text(Grouping);
    s.albumartist = t.text(AlbumArtist);
    s.tracknumber = t.trackNumber;
    s.discnumber = t.disc;
    s.year = t.year;
    s.rating = t.rating;
    s.playcount = t.playCount;
    s.skipcount = t.skipCount;
    s.lastplayed = macTimeToDays(t.lastPlayed);
    s.dbid = t.dbid;
    s.artworkid = t.artworkLink;
    return s;
}

TEST(MusicDatabase, ReadsEveryFieldOfAGeneratedPlayerWithItsFiles) {
    MusicFixture f;
    MusicSampleOptions o;
    o.songs = 120;
    o.playlists = 4;
    const MusicSample sample = makeMusicSample(o);
    f.write(sample, /*files=*/true);
    f.load();

    EXPECT_TRUE(f.errors.isEmpty()) << f.errors.join(QLatin1Char('\n')).toStdString();
    ASSERT_EQ(f.ipod.songcount, 120);
    ASSERT_EQ(f.ipod.Songs.size(), 120);
    for (int i = 0; i < sample.tracks.size(); ++i) {
        const TSong want = expectedSong(sample.tracks[i]);
        const TSong& got = f.ipod.Songs[i];
        EXPECT_EQ(got, want) << "song " << i << ": " << got.title.toStdString() << " / "
                             << got.filesize.toStdString() << " vs " << want.filesize.toStdString();
    }
    // Titles over 100 code units are cut; the generator writes some with a surrogate pair.
    EXPECT_TRUE(std::any_of(sample.tracks.begin(), sample.tracks.end(),
                            [](const SampleTrack& t) { return t.text(Title).size() > 100; }));

    EXPECT_EQ(f.ipod.playlistcount, 5);    // the master playlist is counted ...
    ASSERT_EQ(f.ipod.playlists.size(), 4); // ... but not kept
    for (int p = 0; p < 4; ++p) {
        EXPECT_EQ(f.ipod.playlists[p].name, sample.playlists[p + 1].name);
        EXPECT_EQ(f.ipod.playlists[p].songs, sample.playlists[p + 1].ids);
    }
}

// The plain load reads its file a window at a time, and a list this long on two threads: fields
// and texts across a window's end, texts longer than a window, and texts in the middle of the list
// that hold a track's tag (where the second thread may start) all read as they do on one.
TEST(MusicDatabase, LargeFileReadsLikeAnyOther) {
    for (const bool decoys : {false, true}) {
        MusicFixture f;
        MusicSampleOptions o;
        o.songs = 5000;
        o.playlists = 3;
        o.minFileSize = 2000; // small files, sizes the helper above writes without an exponent
        o.maxFileSize = 3000;
        MusicSample sample = makeMusicSample(o);
        QString longText;
        for (int i = 0; longText.size() < 400000; ++i)
            longText += QStringLiteral("%1 Sigur Rós – 坂本龍一 ").arg(i);
        for (int k : {1, 2500, 4999})
            for (SampleObject& object : sample.tracks[k].objects)
                if (object.type == Comment || object.type == Album)
                    object.text = longText.left(longText.size() - k);
        // U+686D U+7469 are the bytes "mhit" in UTF-16LE.
        if (decoys)
            for (int k = 2000; k < 3000; ++k)
                sample.tracks[k].objects[0].text = QStringLiteral("\u686D\u7469 %1").arg(k);
        f.write(sample, /*files=*/true);
        f.load();

        EXPECT_TRUE(f.errors.isEmpty()) << f.errors.join(QLatin1Char('\n')).toStdString();
        ASSERT_EQ(f.ipod.Songs.size(), 5000);
        for (int i = 0; i < sample.tracks.size(); ++i)
            ASSERT_EQ(f.ipod.Songs[i], expectedSong(sample.tracks[i]))
                << "song " << i << " decoys " << decoys;
        ASSERT_EQ(f.ipod.playlists.size(), 3);
        for (int p = 0; p < 3; ++p)
            EXPECT_EQ(f.ipod.playlists[p].songs, sample.playlists[p + 1].ids);
    }
}

// Damage late in a long list ends it where a walk from the top ends it: a track whose length
// cannot hold its fields is not kept; one whose text runs out of it is kept without its texts.
TEST(MusicDatabase, DamageLateInALongListEndsItWhereTheWalkDoes) {
    MusicSampleOptions o;
    o.songs = 6000;
    o.playlists = 1;
    o.files = false;
    const MusicSample sample = makeMusicSample(o);
    const QByteArray db = writeITunesDB(sample);
    // Track starts, from the first track tag along the chain of lengths.
    auto trackStart = [&](int index) {
        qsizetype at = db.indexOf("mhit");
        for (int i = 0; i < index; ++i)
            at += qFromLittleEndian<int32_t>(db.constData() + at + 8);
        return at;
    };
    const struct {
        int track;
        int offset; // inside the track
        int32_t value;
        int kept;
    } cases[] = {
        {4500, 8, 12, 4500}, // length under 20 bytes
        {5999, 8, 12, 5999}, // the very last track
        {4500, qFromLittleEndian<int32_t>(db.constData() + trackStart(4500) + 4) + 28, 0x7FFF0000, 4501},
    };
    for (const auto& c : cases) {
        MusicFixture f;
        f.ipod.setDrive(QString());
        QByteArray damaged = db;
        qToLittleEndian<int32_t>(c.value, damaged.data() + trackStart(c.track) + c.offset);
        f.writeBytes(damaged);
        f.load();
        ASSERT_EQ(f.ipod.Songs.size(), c.kept) << "track " << c.track;
        for (int i = 0; i < std::min(c.kept, c.track); ++i)
            ASSERT_EQ(f.ipod.Songs[i], expectedSong(sample.tracks[i])) << "song " << i;
        if (c.kept > c.track) {
            EXPECT_EQ(f.ipod.Songs.last().songid, sample.tracks[c.track].id);
            EXPECT_TRUE(f.ipod.Songs.last().title.isEmpty());
        }
        EXPECT_EQ(f.ipod.playlists.size(), 1); // the playlists are read as ever
    }
}

// Tracks of nothing but their fields cost a table entry each, far more than their bytes: the
// budget ends a long list of them at the same entry whatever the load's threads.
TEST(MusicDatabase, BudgetEndsALongListOfTinyTracksAtTheSameEntry) {
    const QByteArray db = crafted::musicOverlappingTracks(40000, 20);
    MusicFixture f;
    f.ipod.setDrive(QString());
    f.writeBytes(db);
    f.load();
    const qint64 budget = LoadBudget::kPerInputByte * db.size() + LoadBudget::kSlack;
    EXPECT_EQ(f.ipod.Songs.size(), budget / qint64(sizeof(TSong)));
    EXPECT_LT(f.ipod.Songs.size(), 40000);
    EXPECT_EQ(f.ipod.Songs.last().songid, f.ipod.Songs.size() - 1);
}

// A file that gets shorter under the reader (a player unplugged, a copy cut) is a read failure
// the load reports, not damaged data whose first part it keeps quietly.
TEST(MusicDatabase, FileShorterThanWhenOpenedFailsTheRead) {
    MusicFixture f;
    f.writeBytes(QByteArray(1 << 20, 'x'));
    const DatabaseFile file(f.dbPath());
    ASSERT_EQ(file.size(), 1 << 20);
    char buffer[16];
    file.read(1000, buffer, sizeof buffer);
    ASSERT_TRUE(QFile::resize(f.dbPath(), 2000));
    try {
        file.read(500000, buffer, sizeof buffer);
        ADD_FAILURE() << "no error";
    } catch (const TiPodError&) {
        ADD_FAILURE() << "a TiPodError reads as damaged data";
    } catch (const std::runtime_error& e) {
        EXPECT_NE(std::string(e.what()).find("shorter"), std::string::npos) << e.what();
    }
}

TEST(MusicDatabase, TitleCutAndPathForms) {
    MusicFixture f;
    MusicSample s;
    s.tracks = {track(1, QString(100, QLatin1Char('a')), QStringLiteral(":iPod_Control:Music:F00:A.mp3")),
                track(2, QString(150, QLatin1Char('b')), QStringLiteral("ROOTFILE.mp3")),
                track(3, QStringLiteral("gone"), QStringLiteral(":iPod_Control:Music:F00:GONE.mp3")),
                track(4, QStringLiteral("escape"), QStringLiteral(":..:..:etc:passwd"))};
    f.write(s);
    writeFile(f.root + QStringLiteral("/iPod_Control/MUSIC/f00/a.MP3"), QByteArray(1572864, 'x'));
    writeFile(f.root + QStringLiteral("/rootfile.mp3"), QByteArray(2097152, 'y'));
    f.load();

    ASSERT_EQ(f.ipod.Songs.size(), 4);
    EXPECT_EQ(f.ipod.Songs[0].title.size(), 100);
    EXPECT_EQ(f.ipod.Songs[1].title, QString(100, QLatin1Char('b')));
    EXPECT_EQ(f.ipod.Songs[0].filesize, QStringLiteral("1.5MB"));
    // A path without a colon lies in the player's root.
    EXPECT_EQ(f.ipod.Songs[1].filesize, QStringLiteral("2MB"));
    EXPECT_EQ(f.ipod.Songs[1].filename, QStringLiteral("ROOTFILE.mp3"));
    EXPECT_EQ(f.ipod.Songs[2].filesize, QString());
    // A path that climbs out of the player finds nothing.
    EXPECT_EQ(f.ipod.Songs[3].filesize, QString());
}

TEST(MusicDatabase, LargeUnknownObjectEndsTheTracksObjectsButNotTheTrack) {
    MusicFixture f;
    MusicSample s;
    SampleTrack a = track(10, QStringLiteral("kept"));
    a.objects.append({52, {}, 2000}); // over 1024: stop here
    a.objects.append({Artist, QStringLiteral("never read")});
    SampleTrack b = track(11, QStringLiteral("next"));
    b.objects.insert(0, {52, {}, 1000}); // under 1024: skipped over
    b.objects.append({Artist, QStringLiteral("read")});
    s.tracks = {a, b};
    f.write(s);
    f.load();

    ASSERT_EQ(f.ipod.Songs.size(), 2);
    EXPECT_EQ(f.ipod.Songs[0].title, QStringLiteral("kept"));
    EXPECT_EQ(f.ipod.Songs[0].artist, QString());
    EXPECT_EQ(f.ipod.Songs[1].songid, 11);
    EXPECT_EQ(f.ipod.Songs[1].title, QStringLiteral("next"));
    EXPECT_EQ(f.ipod.Songs[1].artist, QStringLiteral("read"));
}

TEST(MusicDatabase, PlaylistItemsWithEitherLengthConvention) {
    MusicFixture f;
    MusicSample s;
    s.tracks = {track(1, QStringLiteral("one")), track(2, QStringLiteral("two"))};
    SamplePlaylist master{QStringLiteral("iPod"), {1, 2}, true};
    SamplePlaylist inclusive{QStringLiteral("Incl"), {2, 1, 2}, false, 0x100, true};
    SamplePlaylist exclusive{QStringLiteral("Excl ♫"), {1}, false, 1500, false};
    SamplePlaylist empty{QString(), {}, false};
    s.playlists = {master, inclusive, exclusive, empty};
    f.write(s);
    f.load();

    EXPECT_TRUE(f.errors.isEmpty()) << f.errors.join(QLatin1Char('\n')).toStdString();
    EXPECT_EQ(f.ipod.playlistcount, 4);
    ASSERT_EQ(f.ipod.playlists.size(), 3);
    EXPECT_EQ(f.ipod.playlists[0], (Tplaylist{QStringLiteral("Incl"), {2, 1, 2}}));
    EXPECT_EQ(f.ipod.playlists[1], (Tplaylist{QStringLiteral("Excl ♫"), {1}}));
    EXPECT_EQ(f.ipod.playlists[2], (Tplaylist{QString(), {}}));
}

TEST(MusicDatabase, ReloadReplacesTablesAndEmptyFileKeepsThem) {
    MusicFixture f;
    MusicSample first;
    first.tracks = {track(1, QStringLiteral("a")), track(2, QStringLiteral("b")),
                    track(3, QStringLiteral("c"))};
    first.playlists = {{QStringLiteral("iPod"), {1, 2, 3}, true}, {QStringLiteral("Mine"), {3}, false}};
    f.write(first);
    f.load();
    ASSERT_EQ(f.ipod.playlists.size(), 1);

    f.writeBytes(QByteArray());
    f.load();
    EXPECT_EQ(f.ipod.Songs.size(), 3);
    EXPECT_EQ(f.ipod.playlists.size(), 1);

    // A player without user playlists must not show those of the player before it.
    MusicSample second;
    second.tracks = {track(9, QStringLiteral("z"))};
    second.playlists = {{QStringLiteral("iPod"), {9}, true}};
    f.write(second);
    f.load();
    ASSERT_EQ(f.ipod.Songs.size(), 1);
    EXPECT_EQ(f.ipod.Songs[0].songid, 9);
    EXPECT_EQ(f.ipod.playlistcount, 1);
    EXPECT_TRUE(f.ipod.playlists.isEmpty());
    EXPECT_TRUE(f.errors.isEmpty());
}

TEST(MusicDatabase, SectionWalkRecordsEachTypeAndMissingSectionsLeaveTablesEmpty) {
    MusicFixture f;
    MusicSample s;
    s.tracks = {track(1, QStringLiteral("a"))};
    s.playlists = {{QStringLiteral("iPod"), {1}, true}, {QStringLiteral("P"), {1}, false}};
    f.write(s);
    f.load();
    ASSERT_EQ(f.ipod.playlists.size(), 1);
    EXPECT_TRUE(f.ipod.sectionsMet[1] && f.ipod.sectionsMet[2] && f.ipod.sectionsMet[3]);
    EXPECT_EQ(f.ipod.AmhsdListSongs[1].start, 0xBC);
    EXPECT_EQ(f.ipod.AmhsdListSongs[1].headerLength, 0x60);
    EXPECT_EQ(f.ipod.AmhsdListSongs[3].start,
              f.ipod.AmhsdListSongs[1].start + f.ipod.AmhsdListSongs[1].totalLength);

    ITunesDbOptions onlyTracks;
    onlyTracks.sections = {1, 3};
    f.write(s, false, onlyTracks);
    f.load();
    EXPECT_EQ(f.ipod.Songs.size(), 1);
    EXPECT_FALSE(f.ipod.sectionsMet[2]);
    EXPECT_TRUE(f.ipod.playlists.isEmpty());
    EXPECT_EQ(f.ipod.playlistcount, 0);

    ITunesDbOptions onlyPlaylists;
    onlyPlaylists.sections = {2};
    f.write(s, false, onlyPlaylists);
    f.load();
    EXPECT_TRUE(f.ipod.Songs.isEmpty());
    EXPECT_EQ(f.ipod.songcount, 0);
    EXPECT_EQ(f.ipod.playlists.size(), 1);
    EXPECT_TRUE(f.errors.isEmpty());
}

TEST(MusicDatabase, FileHeldByAWriterIsNotLoaded) {
    MusicFixture f;
    MusicSample s;
    s.tracks = {track(1, QStringLiteral("a"))};
    f.write(s);
    QFile held(f.dbPath());
    ASSERT_TRUE(held.open(QIODevice::ReadWrite));
    ASSERT_EQ(::flock(held.handle(), LOCK_EX), 0);
    f.load(); // gives up after four tests
    EXPECT_TRUE(f.ipod.Songs.isEmpty());
    held.close();
    f.load();
    EXPECT_EQ(f.ipod.Songs.size(), 1);

    f.ipod.loadtunes_b30(f.root + QStringLiteral("/missing"));
    EXPECT_EQ(f.ipod.Songs.size(), 1);
    EXPECT_TRUE(f.errors.isEmpty());
}

} // namespace
