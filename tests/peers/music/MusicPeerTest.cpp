// Music databases cross-checked with an independent implementation (libgpod), both ways.

#include "iPodcomponent.h"
#include "ITunesDbWriter.h"
#include "MusicSample.h"
#include "PlayerTree.h"
#include "TestEnv.h"

#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

using namespace korvid;
using namespace sampleplayer;

namespace {

// Runs the helper in the given mode and parses stdout as one JSON object. A failed run is
// recorded, and unparsable output gives an empty object, so the callers' size assertions stop the
// test.
QJsonObject runPeer(const char* mode, const QString& dir) {
    QByteArray out, err;
    const int code =
        test::runTool(QStringLiteral("gpod-music-peer"), {QString::fromLatin1(mode), dir}, &out, &err);
    EXPECT_EQ(code, 0) << err.toStdString();
    return QJsonDocument::fromJson(out).object();
}

// Songs are compared by position, so TiPod must keep libgpod's track order.
TEST(MusicPeer, ReadsWhatLibgpodWrote) {
    const QString dir = test::freshDir(QStringLiteral("gpod"));
    const QJsonObject wrote = runPeer("write", dir);
    const QJsonArray tracks = wrote.value(QStringLiteral("tracks")).toArray();
    ASSERT_EQ(tracks.size(), 200);

    TiPod ipod;
    QStringList errors;
    // Collects every error the parser reports; none may be left after loading.
    ipod.setErrorReporter([&](const QString& e) { errors << e; });
    ipod.setDrive(dir);
    ipod.loadtunes_b30(dir + QStringLiteral("/iPod_Control/iTunes/iTunesDB"));
    EXPECT_TRUE(errors.isEmpty()) << errors.join(QLatin1Char('\n')).toStdString();
    ASSERT_EQ(ipod.Songs.size(), tracks.size());
    for (int i = 0; i < tracks.size(); ++i) {
        const QJsonObject t = tracks[i].toObject();
        const TSong& s = ipod.Songs[i];
        SCOPED_TRACE(t.value(QStringLiteral("title")).toString().toStdString());
        EXPECT_EQ(s.songid, t.value(QStringLiteral("id")).toInteger());
        EXPECT_EQ(s.title, t.value(QStringLiteral("title")).toString());
        EXPECT_EQ(s.artist, t.value(QStringLiteral("artist")).toString());
        EXPECT_EQ(s.album, t.value(QStringLiteral("album")).toString());
        EXPECT_EQ(s.Genre, t.value(QStringLiteral("genre")).toString());
        EXPECT_EQ(s.Filetype, t.value(QStringLiteral("filetype")).toString());
        EXPECT_EQ(s.Comment, t.value(QStringLiteral("comment")).toString());
        EXPECT_EQ(s.Composer, t.value(QStringLiteral("composer")).toString());
        EXPECT_EQ(s.filename, t.value(QStringLiteral("location")).toString());
        EXPECT_EQ(s.albumartist, t.value(QStringLiteral("albumartist")).toString());
        EXPECT_EQ(s.tracknumber, t.value(QStringLiteral("track")).toInt());
        EXPECT_EQ(s.discnumber, t.value(QStringLiteral("disc")).toInt());
        EXPECT_EQ(s.year, t.value(QStringLiteral("year")).toInt());
    }

    // The master playlist is dropped from libgpod's list. TiPod counts it in playlistcount (3) but
    // keeps only the two user playlists in playlists.
    QList<QJsonObject> user;
    for (const QJsonValue& v : wrote.value(QStringLiteral("playlists")).toArray())
        if (!v.toObject().value(QStringLiteral("master")).toBool())
            user << v.toObject();
    ASSERT_EQ(user.size(), 2);
    EXPECT_EQ(ipod.playlistcount, 3);
    ASSERT_EQ(ipod.playlists.size(), 2);
    for (int p = 0; p < 2; ++p) {
        EXPECT_EQ(ipod.playlists[p].name, user[p].value(QStringLiteral("name")).toString());
        QVector<int32_t> ids;
        for (const QJsonValue& id : user[p].value(QStringLiteral("ids")).toArray())
            ids << int32_t(id.toInteger());
        // Ids are compared in order. The second playlist was built by inserting at the front, so a
        // reader that sorts or reverses members fails here. Requiring non-empty ids keeps two
        // empty lists from passing.
        EXPECT_EQ(ipod.playlists[p].songs, ids);
        EXPECT_FALSE(ids.isEmpty());
    }
}

// The reverse direction: the suite writes a 150-track, 3-playlist database, and libgpod must read
// back every field and every playlist, in order.
TEST(MusicPeer, LibgpodReadsWhatTheSampleWriterWrote) {
    const QString dir = test::freshDir(QStringLiteral("sample"));
    MusicSampleOptions o;
    o.songs = 150;
    o.playlists = 3;
    o.files = false;
    const MusicSample sample = makeMusicSample(o);
    writePlayerTree(dir, sample, writeITunesDB(sample), QStringLiteral("iTunesDB"), {});

    const QJsonObject read = runPeer("read", dir);
    const QJsonArray tracks = read.value(QStringLiteral("tracks")).toArray();
    ASSERT_EQ(tracks.size(), sample.tracks.size());
    for (int i = 0; i < tracks.size(); ++i) {
        const QJsonObject t = tracks[i].toObject();
        const SampleTrack& want = sample.tracks[i];
        EXPECT_EQ(t.value(QStringLiteral("id")).toInteger(), want.id);
        EXPECT_EQ(t.value(QStringLiteral("title")).toString(), want.text(Title));
        EXPECT_EQ(t.value(QStringLiteral("artist")).toString(), want.text(Artist));
        EXPECT_EQ(t.value(QStringLiteral("album")).toString(), want.text(Album));
        EXPECT_EQ(t.value(QStringLiteral("genre")).toString(), want.text(Genre));
        EXPECT_EQ(t.value(QStringLiteral("composer")).toString(), want.text(Composer));
        EXPECT_EQ(t.value(QStringLiteral("comment")).toString(), want.text(Comment));
        EXPECT_EQ(t.value(QStringLiteral("location")).toString(), want.text(Location));
        EXPECT_EQ(t.value(QStringLiteral("albumartist")).toString(), want.text(AlbumArtist));
        EXPECT_EQ(t.value(QStringLiteral("track")).toInt(), want.trackNumber);
        EXPECT_EQ(t.value(QStringLiteral("disc")).toInt(), want.disc);
        EXPECT_EQ(t.value(QStringLiteral("year")).toInt(), want.year);
    }
    const QJsonArray playlists = read.value(QStringLiteral("playlists")).toArray();
    ASSERT_EQ(playlists.size(), sample.playlists.size());
    for (int p = 0; p < playlists.size(); ++p) {
        const QJsonObject got = playlists[p].toObject();
        EXPECT_EQ(got.value(QStringLiteral("name")).toString(), sample.playlists[p].name);
        // The master flag is compared too, so the sample's playlists must include the master at
        // the same position libgpod lists it.
        EXPECT_EQ(got.value(QStringLiteral("master")).toBool(), sample.playlists[p].master);
        QVector<int32_t> ids;
        for (const QJsonValue& id : got.value(QStringLiteral("ids")).toArray())
            ids << int32_t(id.toInteger());
        EXPECT_EQ(ids, sample.playlists[p].ids);
    }
}

} // namespace
