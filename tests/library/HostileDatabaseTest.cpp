// Music databases and files built to exhaust memory or block: what a load builds stays a small
// multiple of the bytes it was given, and special files are refused at once.

#include "CraftedDb.h"
#include "FileIsReady.h"
#include "Inflate.h"
#include "MemoryLimit.h"
#include "MusicFixture.h"
#include "TiPodError.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QtEndian>

#include <functional>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace korvid;
using namespace korvid::test;

namespace {

qint64 textBytes(const TSong& s) {
    return 2 * (s.title.size() + s.filename.size() + s.filesize.size() + s.album.size() + s.artist.size() +
                s.Genre.size() + s.Filetype.size() + s.Comment.size() + s.EQSetting.size() +
                s.Composer.size() + s.Grouping.size());
}

struct Built {
    qint64 text = 0;
    qint64 items = 0;
};

Built builtBy(const TiPod& ipod) {
    Built b;
    for (const TSong& s : ipod.Songs)
        b.text += textBytes(s);
    for (const Tplaylist& p : ipod.playlists) {
        b.text += 2 * p.name.size();
        b.items += p.songs.size();
    }
    return b;
}

struct HostileMusic {
    const char* name;
    std::function<QByteArray()> bytes;
    int songs; // songs a careful reader keeps
};

void PrintTo(const HostileMusic& c, std::ostream* os) {
    *os << c.name;
}

class HostileMusicDatabase : public ::testing::TestWithParam<HostileMusic> {};

TEST_P(HostileMusicDatabase, BuildsNoMoreThanItsBytesCanHold) {
    const HostileMusic& c = GetParam();
    MusicFixture f;
    const QByteArray db = c.bytes();
    f.writeBytes(db);
    f.load();

    const Built built = builtBy(f.ipod);
    EXPECT_LE(built.text, 4 * db.size());
    EXPECT_LE(built.items, db.size() / 28);
    EXPECT_LE(f.ipod.songcount, db.size() / 20);
    EXPECT_EQ(f.ipod.Songs.size(), c.songs);
}

INSTANTIATE_TEST_SUITE_P(
    Crafted, HostileMusicDatabase,
    ::testing::Values(
        // 2,000 tracks pointing at one 64 KiB album: a reader that copies it per track builds 128 MB.
        HostileMusic{"TracksSharingOneString",
                     [] { return crafted::musicTracksSharingOneString(2000, 1 << 16); }, 0},
        HostileMusic{"PlaylistNamesRunningOverTheirObjects",
                     [] { return crafted::musicPlaylistsSharingOneName(2000, 1 << 16); }, 0},
        // The table holds the tracks that are there, not the count the header declares.
        HostileMusic{"CountFarBeyondTheTracks",
                     [] { return crafted::musicDeclaringMoreTracks(0x7FFFFFFF, 3, 1 << 16); }, 3},
        // A track takes at least its 20 bytes of fields; one-byte tracks would overlap.
        HostileMusic{"OneByteTracks", [] { return crafted::musicOverlappingTracks(3000, 1); }, 0}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(HostileMusicDatabase, CompressedBombKeepsOnlyTheTracksItHolds) {
    MusicFixture f;
    const QString path = f.root + QStringLiteral("/iPod_Control/iTunes/iTunesCDB");
    sampleplayer::writeFile(path, crafted::compressedMusicBomb(qint64(1) << 20));
    f.ipod.loadtunes(path);
    EXPECT_TRUE(f.ipod.Songs.isEmpty());
    EXPECT_LE(f.ipod.songcount, (qint64(1) << 20) / 20);
}

TEST(Inflate, NeverProducesMoreThanTheLimit) {
    // Noise inflates to about its compressed size, far below the reader's first guess of four times.
    const QByteArray stream = crafted::zlibOfNoise(1 << 16);
    QByteArray out("head");
    try {
        inflateAppend(stream.constData(), stream.size(), out, 1 << 15);
        ADD_FAILURE() << "inflated " << out.size() - 4 << " bytes past a limit of " << (1 << 15);
    } catch (const TiPodError& e) {
        EXPECT_EQ(e.message(), QStringLiteral("database too large"));
        EXPECT_EQ(out, QByteArray("head"));
    }
    QByteArray whole;
    inflateAppend(stream.constData(), stream.size(), whole, 1 << 16);
    EXPECT_EQ(whole.size(), 1 << 16);
}

// A compressed database that would inflate far beyond what any real one does is refused once it
// passes that bound, long before the absolute limit: the load's memory stays in proportion to
// the file. Zeros inflate about a thousand times.
TEST(Inflate, StopsAtAMultipleOfTheCompressedSize) {
    const QByteArray bomb = crafted::compressedMusicBomb(qint64(96) << 20);
    const qint64 header = qFromLittleEndian<quint32>(bomb.constData() + 4);
    ASSERT_LT((bomb.size() - header) * kMaxInflateRatio, qint64(96) << 20);
    QByteArray out("head");
    try {
        inflateAppend(bomb.constData() + header, bomb.size() - header, out, TiPod::kMaxInflatedSize);
        ADD_FAILURE() << "inflated " << out.size() - 4 << " bytes from " << bomb.size() - header;
    } catch (const TiPodError& e) {
        EXPECT_EQ(e.message(), QStringLiteral("database too large"));
        EXPECT_EQ(out, QByteArray("head"));
    }
    MusicFixture f;
    const QString path = f.root + QStringLiteral("/iPod_Control/iTunes/iTunesCDB");
    sampleplayer::writeFile(path, bomb);
    EXPECT_THROW(f.ipod.loadtunes(path), TiPodError);

    // Within the bound the same kind of stream inflates whole, the small ones to at least 1 MiB.
    const QByteArray modest = crafted::compressedMusicBomb(kMinInflateBound - 4096);
    QByteArray whole;
    inflateAppend(modest.constData() + header, modest.size() - header, whole, TiPod::kMaxInflatedSize);
    EXPECT_EQ(whole.size(), kMinInflateBound - 4096);
}

TEST(OutOfMemory, EndsACompressedLoadAsItsOwnError) {
    if (!kAddressSpaceLimitWorks)
        GTEST_SKIP() << "an address space limit cannot work under a sanitizer";
    MusicFixture f;
    const QString path = f.root + QStringLiteral("/iPod_Control/iTunes/iTunesCDB");
    sampleplayer::writeFile(path, crafted::compressedMusicBomb(qint64(320) << 20));
    const AddressSpaceLimit limit(qint64(96) << 20);
    EXPECT_THROW(f.ipod.loadtunes(path), TiPodError);
}

// The player's special files, each made by `make` at the path given.
struct SpecialFile {
    const char* name;
    std::function<void(const QString&)> make;
};

void PrintTo(const SpecialFile& c, std::ostream* os) {
    *os << c.name;
}

class SpecialFiles : public ::testing::TestWithParam<SpecialFile> {};

TEST_P(SpecialFiles, AreNeitherReadyNorRead) {
    if (!kAddressSpaceLimitWorks)
        GTEST_SKIP() << "an address space limit cannot work under a sanitizer";
    const QString path = freshDir(QStringLiteral("special")) + QStringLiteral("/iTunesDB");
    GetParam().make(path);
    const bool regular = QFileInfo(path).isFile();
    // A reader that reads a device or huge file whole runs out of this and throws std::bad_alloc.
    const AddressSpaceLimit limit(qint64(256) << 20);
    crafted::withoutBlocking(path, [&] {
        EXPECT_EQ(FileIsReady(path), regular);
        EXPECT_THROW(readWholeFile(path), TiPodError);
    });
}

INSTANTIATE_TEST_SUITE_P(
    Table, SpecialFiles,
    ::testing::Values(SpecialFile{"Fifo",
                                  [](const QString& p) {
                                      ASSERT_EQ(::mkfifo(QFile::encodeName(p).constData(), 0600), 0);
                                  }},
                      SpecialFile{"LinkToDevZero",
                                  [](const QString& p) {
                                      ASSERT_TRUE(QFile::link(QStringLiteral("/dev/zero"), p));
                                  }},
                      SpecialFile{"LargerThanAnyDatabase",
                                  [](const QString& p) {
                                      QFile f(p);
                                      ASSERT_TRUE(f.open(QIODevice::WriteOnly));
                                      // Sparse; beyond any real database and the readers' cap.
                                      ASSERT_TRUE(f.resize((qint64(1) << 30) + 1));
                                  }}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(SpecialFiles, ALoadOfAFifoReturnsWithoutAReport) {
    MusicFixture f;
    QDir().mkpath(QFileInfo(f.dbPath()).path());
    ASSERT_EQ(::mkfifo(QFile::encodeName(f.dbPath()).constData(), 0600), 0);
    crafted::withoutBlocking(f.dbPath(), [&] { f.load(); });
    EXPECT_TRUE(f.errors.isEmpty());
}

} // namespace
