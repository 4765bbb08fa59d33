// The iPod touch's own music library (MediaLibrary.sqlitedb) read into the song and playlist tables.

#include "MediaLibraryFixture.h"
#include "MediaLibraryReader.h"
#include "TiPodError.h"
#include "TouchDock.h"

#include <gtest/gtest.h>

#include <QFileInfo>
#include <QLocale>

using namespace korvid;
using namespace korvid::test;
using sampleplayer::MediaLayout;

namespace {

struct LayoutCase {
    MediaLayout layout;
    const char* name;
};

void PrintTo(const LayoutCase& c, std::ostream* os) {
    *os << c.name;
}

class EachLayout : public testing::TestWithParam<LayoutCase> {};

const QString kFileKinds[] = {QStringLiteral("Music"), QStringLiteral("Music video"),
                              QStringLiteral("Podcast"), QStringLiteral("Audiobook")};

QString kindText(int mediaKind) {
    switch (mediaKind) {
    case 0x01:
        return kFileKinds[0];
    case 0x21:
        return kFileKinds[1];
    case 0x04:
        return kFileKinds[2];
    case 0x08:
        return kFileKinds[3];
    }
    return QStringLiteral("(kind %1 not in the sample)").arg(mediaKind);
}

double days(qint64 secondsFrom2001) {
    return secondsFrom2001 == 0 ? 0 : 36892 + double(secondsFrom2001) / 86400;
}

TEST_P(EachLayout, ReadsEveryFieldWithTheJournalApplied) {
    MediaLibraryFixture f;
    const auto sample = sampleplayer::makeMediaLibrarySample(librarySongs());
    f.write(sample, GetParam().layout);
    const auto before = f.files();
    f.ipod.loadmedialibraryfortouch();
    EXPECT_EQ(f.files(), before) << "the local copy changed";

    const auto items = itemsInTableOrder(sample);
    ASSERT_EQ(f.ipod.Songs.size(), items.size());
    EXPECT_EQ(f.ipod.songcount, items.size());
    QHash<qint64, int32_t> songOf;
    const QString point = QLocale::system().decimalPoint();
    for (qsizetype i = 0; i < items.size(); ++i) {
        const sampleplayer::MediaItem& m = items[i];
        const TSong& s = f.ipod.Songs[i];
        SCOPED_TRACE(m.finalTitle().toStdString());
        songOf.insert(m.pid, int32_t(i + 1));
        EXPECT_EQ(s.songid, i + 1);
        EXPECT_EQ(s.title, m.finalTitle().left(100));
        EXPECT_EQ(s.artist, m.artist);
        EXPECT_EQ(s.album, m.album);
        EXPECT_EQ(s.albumartist, m.albumArtist);
        EXPECT_EQ(s.Genre, m.genre);
        EXPECT_EQ(s.Composer, m.composer);
        EXPECT_EQ(s.Comment, m.comment);
        EXPECT_EQ(s.Grouping, m.grouping);
        EXPECT_EQ(s.EQSetting, m.eq);
        EXPECT_EQ(s.Filetype, kindText(m.mediaKind));
        EXPECT_EQ(s.filename, expectedPath(m));
        EXPECT_EQ(s.filesize, m.onDevice() ? songSizeText(m.fileSize, point) : QString());
        EXPECT_EQ(s.tracknumber, m.track);
        EXPECT_EQ(s.discnumber, m.disc);
        EXPECT_EQ(s.year, m.year);
        EXPECT_EQ(s.durationms, int32_t(m.durationMs));
        EXPECT_EQ(s.rating, m.rating);
        EXPECT_EQ(s.playcount, m.plays);
        EXPECT_EQ(s.skipcount, m.skips);
        EXPECT_NEAR(s.dateadded, days(m.added), 1e-6);
        EXPECT_NEAR(s.lastplayed, days(m.played), 1e-6);
    }

    // The sample has songs off the device, renamed in the journal and only in the journal.
    EXPECT_TRUE(std::any_of(items.begin(), items.end(), [](const auto& m) { return !m.onDevice(); }));
    EXPECT_TRUE(std::any_of(items.begin(), items.end(), [](const auto& m) { return m.journalOnly; }));
    EXPECT_TRUE(
        std::any_of(items.begin(), items.end(), [](const auto& m) { return !m.journalTitle.isEmpty(); }));

    auto lists = sample.playlists;
    std::sort(lists.begin(), lists.end(), [](const auto& a, const auto& b) { return a.pid < b.pid; });
    ASSERT_EQ(f.ipod.playlists.size(), lists.size());
    EXPECT_EQ(f.ipod.playlistcount, lists.size() + 1); // the library's own list counts, as a master does
    for (qsizetype p = 0; p < lists.size(); ++p) {
        Tplaylist want;
        want.name = lists[p].name;
        for (qint64 pid : lists[p].items)
            if (songOf.contains(pid))
                want.songs.append(songOf.value(pid));
        EXPECT_EQ(f.ipod.playlists[p], want);
    }
    EXPECT_TRUE(std::any_of(lists.begin(), lists.end(), [](const auto& l) { return l.journalOnly; }));
}

INSTANTIATE_TEST_SUITE_P(MediaLibrary, EachLayout,
                         testing::Values(LayoutCase{MediaLayout::Ios6, "Ios6"},
                                         LayoutCase{MediaLayout::Ios9, "Ios9"},
                                         LayoutCase{MediaLayout::Ios15, "Ios15"}),
                         [](const auto& info) { return std::string(info.param.name); });

// What the journal holds is what a copy of the main file alone misses.
TEST(MediaLibrary, TheMainFileAloneIsTheLibraryBeforeItsLastChanges) {
    MediaLibraryFixture f;
    const auto sample = sampleplayer::makeMediaLibrarySample(librarySongs(12));
    f.write(sample, MediaLayout::Ios9);
    QFile::remove(f.path() + QStringLiteral("-wal"));
    QFile::remove(f.path() + QStringLiteral("-shm"));
    f.ipod.loadmedialibraryfortouch();
    QStringList titles;
    for (const TSong& s : f.ipod.Songs)
        titles << s.title;
    for (const auto& m : sample.items) {
        EXPECT_EQ(titles.contains(m.title.left(100)), !m.journalOnly) << m.title.toStdString();
        if (!m.journalTitle.isEmpty()) {
            EXPECT_FALSE(titles.contains(m.journalTitle));
        }
    }
    EXPECT_EQ(f.ipod.Songs.size(), sample.items.size() - 3);
}

TEST(MediaLibrary, TheLibraryIsReadOverTheOlderForms) {
    MediaLibraryFixture f;
    const auto sample = sampleplayer::makeMediaLibrarySample(librarySongs(10));
    const auto old = sampleplayer::makeTouchSample(librarySongs(2));
    const QByteArray plain = sampleplayer::writeITunesDB(old);
    struct Case {
        bool library, compressed, plain;
        TiPod::TouchDatabase form;
        qsizetype songs;
    };
    const qsizetype inLibrary = itemsInTableOrder(sample).size();
    for (const Case& c : {Case{true, true, true, TiPod::TouchDatabase::MediaLibrary, inLibrary},
                          Case{true, false, false, TiPod::TouchDatabase::MediaLibrary, inLibrary},
                          Case{false, true, true, TiPod::TouchDatabase::Compressed, 2},
                          Case{false, false, true, TiPod::TouchDatabase::Plain, 2},
                          Case{false, false, false, TiPod::TouchDatabase::None, 0}}) {
        SCOPED_TRACE(testing::Message() << c.library << c.compressed << c.plain);
        QDir(f.folder).removeRecursively();
        QDir().mkpath(f.folder);
        if (c.library)
            f.write(sample, MediaLayout::Ios15);
        if (c.compressed)
            sampleplayer::writeFile(f.folder + QStringLiteral("icdbt.ant"),
                                    sampleplayer::compressITunesDB(plain));
        if (c.plain)
            sampleplayer::writeFile(f.folder + QStringLiteral("idbt.ant"), plain);
        TiPod ipod;
        ipod.setProcessInstalledPath(f.folder);
        EXPECT_EQ(TiPod::touchDatabaseIn(f.folder), c.form);
        EXPECT_EQ(ipod.loadtouchdatabase(), c.form);
        EXPECT_EQ(ipod.Songs.size(), c.songs);
    }
}

TEST(MediaLibrary, AFailedLoadLeavesTheTablesAsTheyWere) {
    MediaLibraryFixture f;
    f.write(sampleplayer::makeMediaLibrarySample(librarySongs(9)), MediaLayout::Ios15);
    f.ipod.loadmedialibrary(f.path());
    const auto songs = f.ipod.Songs;
    const auto lists = f.ipod.playlists;
    ASSERT_FALSE(songs.isEmpty());
    const QString other = freshDir(QStringLiteral("other")) + QStringLiteral("/MediaLibrary.sqlitedb");
    sampleplayer::writeFile(other, QByteArray(8192, 'x'));
    try {
        f.ipod.loadmedialibrary(other);
        ADD_FAILURE() << "no error";
    } catch (const TiPodError& e) {
        EXPECT_EQ(e.message(), QStringLiteral("file is not a database"));
    }
    EXPECT_EQ(f.ipod.Songs, songs);
    EXPECT_EQ(f.ipod.playlists, lists);
}

// The modern touches of the sample dock: every path their libraries name is a file of the device,
// of the size the library gives.
TEST(MediaLibrary, EveryPathOfAModernTouchIsAFileOnIt) {
    const QString dock = freshDir(QStringLiteral("dock"));
    sampleplayer::TouchDockOptions options;
    options.photos = false;
    options.modern = {MediaLayout::Ios9, MediaLayout::Ios15};
    sampleplayer::writeTouchDock(dock, sampleplayer::makeTouchSample(librarySongs(2)), options);
    for (MediaLayout layout : options.modern) {
        const QString root = dock + u'/' + sampleplayer::modernTouchName(layout);
        SCOPED_TRACE(root.toStdString());
        TiPod ipod;
        ipod.loadmedialibrary(root + QStringLiteral("/iTunes_Control/iTunes/MediaLibrary.sqlitedb"));
        int onDevice = 0;
        for (const TSong& s : ipod.Songs) {
            if (s.filename.isEmpty())
                continue;
            ++onDevice;
            const QFileInfo file(root + QString(s.filename).replace(u':', u'/'));
            EXPECT_TRUE(file.isFile()) << s.filename.toStdString();
            EXPECT_EQ(songSizeText(file.size(), QLocale::system().decimalPoint()), s.filesize);
        }
        EXPECT_GT(onDevice, 0);
        EXPECT_LT(onDevice, ipod.Songs.size());
        EXPECT_EQ(TiPod::touchDatabaseIn(root + QStringLiteral("/iTunes_Control/iTunes/")),
                  TiPod::TouchDatabase::None); // the device's own names, not a connecter's copies
    }
    EXPECT_TRUE(QFileInfo::exists(dock + QStringLiteral("/iPod-touch-ios9/iTunes_Control/iTunes/iTunesCDB")));
    EXPECT_FALSE(
        QFileInfo::exists(dock + QStringLiteral("/iPod-touch-ios15/iTunes_Control/iTunes/iTunesCDB")));
}

TEST(MediaLibrary, DevicePathsStayInTheMusicFolders) {
    struct Case {
        const char* base;
        QString location;
        const char* path;
    };
    const Case cases[] = {
        {"iTunes_Control/Music/F00", QStringLiteral("ABCD.mp3"), ":iTunes_Control:Music:F00:ABCD.mp3"},
        {"Purchases", QStringLiteral("Café – ♫.m4a"), ":Purchases:Café – ♫.m4a"},
        {"/var/mobile/Media/Podcasts", QStringLiteral("P.mp3"), ":Podcasts:P.mp3"},
        {"CloudAssets", QStringLiteral("X/Y.m4a"), ":CloudAssets:X:Y.m4a"},
        {"", QStringLiteral("iTunes_Control/Music/F01/A.mp3"), ":iTunes_Control:Music:F01:A.mp3"},
        {"iTunes_Control/Music/F00/", QStringLiteral("/B.mp3"), ":iTunes_Control:Music:F00:B.mp3"},
        {"iTunes_Control/Music/F00", QString(), ""},
        {"iTunes_Control/Music/F00", QStringLiteral("../../iTunes/MediaLibrary.sqlitedb"), ""},
        {"iTunes_Control/Music", QStringLiteral(".."), ""},
        {"Purchases/./x", QStringLiteral("y.mp3"), ""},
        {"/etc", QStringLiteral("passwd"), ""},
        {"", QStringLiteral("/iTunes_Control/Music/F00/A.mp3"), ""},
        {"/var/mobile/Media/../../etc", QStringLiteral("passwd"), ""},
        {"iTunes_Control/Musicx", QStringLiteral("A.mp3"), ""},
        {"iTunes_Control", QStringLiteral("Music"), ""},
        {"iTunes_Control/iTunes", QStringLiteral("MediaLibrary.sqlitedb"), ""},
        {"iTunes_Control/Music/F00", QStringLiteral("a:b.mp3"), ""},
        {"iTunes_Control/Music/F00", QStringLiteral("a\\b.mp3"), ""},
        {"iTunes_Control/Music/F00", QStringLiteral("a\nb.mp3"), ""},
        {"iTunes_Control/Music/F00", QString(QChar(0)) + QStringLiteral("a.mp3"), ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(mediaLibraryDevicePath(QString::fromUtf8(c.base), c.location), QString::fromUtf8(c.path))
            << c.base << " + " << c.location.toStdString();
}

TEST(MediaLibrary, MediaKindsNameTheFileTypes) {
    const std::pair<qint64, const char*> cases[] = {
        {0x01, "Music"},
        {0x21, "Music video"},
        {0x02, "Movie"},
        {0x40, "TV show"},
        {0x60, "Music video"},
        {0x04, "Podcast"},
        {0x06, "Video podcast"},
        {0x08, "Audiobook"},
        {0x200001, "iTunes U"},
        {qint64(1) << 22, "Book"},
        {0x4000, "Ringtone"},
        {0, ""},
        {0x100, ""},
    };
    for (const auto& [kind, text] : cases)
        EXPECT_EQ(mediaKindText(kind), QString::fromUtf8(text)) << kind;
}

} // namespace
