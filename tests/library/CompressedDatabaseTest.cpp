#include "MusicFixture.h"
#include "TiPodError.h"

#include <gtest/gtest.h>

#include <QBuffer>
#include <QDir>

#include <zlib.h>

using namespace korvid;
using namespace korvid::test;
using namespace sampleplayer;

namespace {

MusicSample smallSample() {
    MusicSample s;
    s.tracks = {track(1, QStringLiteral("one")), track(2, QStringLiteral("two"))};
    s.playlists = {{QStringLiteral("iPod"), {1, 2}, true}, {QStringLiteral("Mine"), {2, 1}, false}};
    return s;
}

struct DataFolderFixture : MusicFixture {
    QString data = freshDir(QStringLiteral("data")) + QLatin1Char('/');
    DataFolderFixture() { ipod.setProcessInstalledPath(data); }
};

QString messageOf(const std::function<void()>& load) {
    try {
        load();
    } catch (const TiPodError& e) {
        return e.message();
    }
    return QStringLiteral("(no error)");
}

TEST(CompressedDatabase, LoadsLikeThePlainOne) {
    MusicFixture plain, packed;
    MusicSampleOptions o;
    o.songs = 80;
    o.playlists = 3;
    const MusicSample sample = makeMusicSample(o);
    const QByteArray db = writeITunesDB(sample);
    plain.writeBytes(db);
    plain.load();
    const QString cdb = packed.root + QStringLiteral("/iPod_Control/iTunes/iTunesCDB");
    writeFile(cdb, compressITunesDB(db));
    packed.ipod.loadtunes(cdb);

    EXPECT_EQ(packed.ipod.Songs, plain.ipod.Songs);
    EXPECT_EQ(packed.ipod.playlists, plain.ipod.playlists);
    EXPECT_EQ(packed.ipod.playlistcount, 4);
    EXPECT_EQ(packed.ipod.AmhsdListSongs, plain.ipod.AmhsdListSongs);
}

TEST(CompressedDatabase, FailuresPassTheReasonOnAndKeepTheTables) {
    const QByteArray db = writeITunesDB(smallSample());
    const QByteArray packed = compressITunesDB(db);
    QByteArray flipped = packed;
    flipped[flipped.size() / 2 + 60] = char(flipped[flipped.size() / 2 + 60] ^ 0x55);
    const struct {
        const char* name;
        QByteArray bytes;
        const char* message;
    } cases[] = {
        {"cut stream", packed.left(packed.size() - 20), "buffer error"},
        {"plain file", db, "incorrect header check"},
        {"damaged stream", flipped, nullptr}, // zlib names the fault; any message will do
        {"header only", db.left(0xBC), "buffer error"},
        {"shorter than a header", db.left(10), "Stream read error"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        MusicFixture f;
        f.write(smallSample());
        f.load(); // the tables to keep
        const QString cdb = f.root + QStringLiteral("/iPod_Control/iTunes/iTunesCDB");
        writeFile(cdb, c.bytes);
        const QString message = messageOf([&] { f.ipod.loadtunes(cdb); });
        if (c.message)
            EXPECT_EQ(message, QString::fromLatin1(c.message));
        else
            EXPECT_NE(message, QStringLiteral("(no error)"));
        EXPECT_EQ(f.ipod.Songs.size(), 2);
        EXPECT_EQ(f.ipod.playlists.size(), 1);
        EXPECT_TRUE(f.errors.isEmpty()); // only the plain load reports by itself
    }
}

TEST(CompressedDatabase, PlaylistsFromTheSecondListOnlyForTheDeviceCopy) {
    DataFolderFixture f;
    ITunesDbOptions noType2;
    noType2.sections = {1, 3};
    const QByteArray packed = compressITunesDB(writeITunesDB(smallSample(), noType2));
    writeFile(f.data + QStringLiteral("icdbt.ant"), packed);
    f.ipod.loadtunesfortouch();
    ASSERT_EQ(f.ipod.playlists.size(), 1);
    EXPECT_EQ(f.ipod.playlists[0], (Tplaylist{QStringLiteral("Mine"), {2, 1}}));

    f.ipod.loadtunes(f.data + QStringLiteral("icdbt.ant"));
    EXPECT_EQ(f.ipod.Songs.size(), 2);
    EXPECT_TRUE(f.ipod.playlists.isEmpty());
}

TEST(CompressedDatabase, DeviceCopiesLoadOnlyTheirOwnFile) {
    DataFolderFixture f;
    writeFile(f.data + QStringLiteral("idbt.ant"), writeITunesDB(smallSample()));
    f.ipod.loadtunesfortouch(); // no icdbt.ant: nothing happens, even with idbt.ant there
    EXPECT_TRUE(f.ipod.Songs.isEmpty());
    f.ipod.loadtunesfortouch_b30();
    EXPECT_EQ(f.ipod.Songs.size(), 2);
    EXPECT_EQ(f.ipod.Songs[0].filesize, QString()); // the songs are not on a mounted drive

    writeFile(f.data + QStringLiteral("idbt.ant"), writeITunesDB(smallSample()).left(300));
    EXPECT_EQ(messageOf([&] { f.ipod.loadtunesfortouch_b30(); }), QStringLiteral("Stream read error"));
    EXPECT_EQ(f.ipod.Songs.size(), 2);
    QFile::remove(f.data + QStringLiteral("idbt.ant"));
    f.ipod.loadtunesfortouch_b30();
    EXPECT_EQ(f.ipod.Songs.size(), 2);
}

TEST(CompressedDatabase, DecompressStreamLeavesTheOutputAtItsStart) {
    QByteArray source(300000, '\0');
    for (int i = 0; i < source.size(); ++i)
        source[i] = char(i % 251);
    uLongf bound = compressBound(uLong(source.size()));
    QByteArray packed(qsizetype(bound), '\0');
    ASSERT_EQ(compress(reinterpret_cast<Bytef*>(packed.data()), &bound,
                       reinterpret_cast<const Bytef*>(source.constData()), uLong(source.size())),
              Z_OK);
    packed.resize(qsizetype(bound));

    QByteArray inBytes = "skip" + packed;
    QBuffer in(&inBytes);
    in.open(QIODevice::ReadOnly);
    in.seek(4);
    QByteArray outBytes = "kept";
    QBuffer out(&outBytes);
    out.open(QIODevice::ReadWrite);
    out.seek(4);
    TiPod::DecompressStream(in, out);
    EXPECT_EQ(out.pos(), 0);
    EXPECT_EQ(outBytes, "kept" + source);

    QBuffer empty;
    empty.open(QIODevice::ReadOnly);
    out.seek(7);
    TiPod::DecompressStream(empty, out);
    EXPECT_EQ(out.pos(), 0);
}

TEST(CompressedDatabase, StreamsInflatingBeyondTheLimitAreRefused) {
    // About a megabyte of zlib data that would inflate to more than 1 GiB of zeros.
    QByteArray packed;
    z_stream z{};
    ASSERT_EQ(deflateInit(&z, 9), Z_OK);
    const QByteArray zeros(1 << 20, '\0');
    QByteArray chunk(1 << 16, '\0');
    const qint64 total = TiPod::kMaxInflatedSize + (1 << 20);
    for (qint64 fed = 0; fed < total; fed += zeros.size()) {
        z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(zeros.constData()));
        z.avail_in = uInt(zeros.size());
        const int flush = fed + zeros.size() >= total ? Z_FINISH : Z_NO_FLUSH;
        do {
            z.next_out = reinterpret_cast<Bytef*>(chunk.data());
            z.avail_out = uInt(chunk.size());
            deflate(&z, flush);
            packed.append(chunk.constData(), chunk.size() - z.avail_out);
        } while (z.avail_out == 0);
    }
    deflateEnd(&z);

    DataFolderFixture f;
    const QByteArray header = writeITunesDB(smallSample()).left(0xBC);
    writeFile(f.data + QStringLiteral("icdbt.ant"), header + packed);
    EXPECT_EQ(messageOf([&] { f.ipod.loadtunesfortouch(); }), QStringLiteral("database too large"));
    EXPECT_TRUE(f.ipod.Songs.isEmpty());
}

} // namespace
