#include "MusicFixture.h"

#include <gtest/gtest.h>

#include <QFile>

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
