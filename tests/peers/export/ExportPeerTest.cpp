// ipod-export against players libgpod filled, libgpod being the independent writer: each
// album's cover.jpg shows what libgpod itself decodes of that album's art, the copies' tags
// hold the rating and counts libgpod wrote, and --photos writes every photo libgpod stored.

#include "ExportFixture.h"
#include "ExportTags.h"
#include "GpodPhotoLibrary.h"
#include "JpegWriter.h"
#include "MusicSample.h"
#include "PhotoPictures.h"
#include "PlayerTree.h"
#include "SongMedia.h"
#include "TestEnv.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QImage>
#include <QJsonObject>

#include <gdk-pixbuf/gdk-pixbuf.h>
#include <gpod/itdb.h>

#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>

using namespace korvid;

namespace {

// What the test gives libgpod for one track.
struct PeerTrack {
    QString title, artist, album;
    QString media; // the song file libgpod copies onto the player
    int art = -1;  // the album's picture, -1 for none
    guint32 rating = 0, playcount = 0, skipcount = 0;
    time_t played = 0;
};

// Lets libgpod make `mountpoint` a player of `model` and fill it with `tracks`, their files, art,
// ratings and counts. Empty on success, else libgpod's message.
QString writeGpodMusicPlayer(const QString& mountpoint, const char* model, const QVector<PeerTrack>& tracks,
                             const QVector<QByteArray>& pictures) {
    const QByteArray mp = QFile::encodeName(mountpoint);
    // A classic's database carries a checksum made with the player's FireWire id: without one in
    // SysInfo, libgpod refuses to write it.
    sampleplayer::writeFile(mountpoint + QStringLiteral("/iPod_Control/Device/SysInfo"),
                            QByteArray("ModelNumStr: ") + model + "\nFirewireGuid: 0x000A2700139A4B5C\n");
    GError* error = nullptr;
    if (!itdb_init_ipod(mp.constData(), model, "Peer", &error))
        return peer::takeGpodError(error);
    Itdb_iTunesDB* db = itdb_parse(mp.constData(), &error);
    if (!db)
        return peer::takeGpodError(error);
    Itdb_Playlist* mpl = itdb_playlist_mpl(db);
    for (const PeerTrack& p : tracks) {
        Itdb_Track* t = itdb_track_new();
        t->title = g_strdup(p.title.toUtf8().constData());
        t->artist = g_strdup(p.artist.toUtf8().constData());
        t->album = g_strdup(p.album.toUtf8().constData());
        t->filetype =
            g_strdup(p.media.endsWith(QLatin1String(".mp3")) ? "MPEG audio file" : "AAC audio file");
        t->size = guint32(QFileInfo(p.media).size());
        t->mediatype = ITDB_MEDIATYPE_AUDIO;
        t->rating = p.rating;
        t->playcount = t->playcount2 = p.playcount;
        t->skipcount = p.skipcount;
        t->time_played = p.played;
        itdb_track_add(db, t, -1);
        itdb_playlist_add_track(mpl, t, -1);
        if (!itdb_cp_track_to_ipod(t, QFile::encodeName(p.media).constData(), &error)) {
            itdb_free(db);
            return peer::takeGpodError(error);
        }
        if (p.art >= 0) {
            const QByteArray& jpeg = pictures[p.art];
            if (!itdb_track_set_thumbnails_from_data(t, reinterpret_cast<const guchar*>(jpeg.constData()),
                                                     gsize(jpeg.size()))) {
                itdb_free(db);
                return QStringLiteral("libgpod took no art for ") + p.title;
            }
        }
    }
    const bool ok = itdb_write(db, &error);
    itdb_free(db);
    return ok ? QString() : peer::takeGpodError(error);
}

// What libgpod reads back of the player: per track (by its path on the player), its counts and
// its own decode of its largest cover picture.
struct GpodRead {
    guint32 rating = 0, playcount = 0, skipcount = 0;
    time_t played = 0;
    QImage cover;
};
QHash<QString, GpodRead> readGpodMusicPlayer(const QString& mountpoint) {
    QHash<QString, GpodRead> out;
    GError* error = nullptr;
    Itdb_iTunesDB* db = itdb_parse(QFile::encodeName(mountpoint).constData(), &error);
    if (!db) {
        ADD_FAILURE() << peer::takeGpodError(error).toStdString();
        return out;
    }
    for (GList* l = db->tracks; l; l = l->next) {
        auto* t = static_cast<Itdb_Track*>(l->data);
        GpodRead r{t->rating, t->playcount, t->skipcount, t->time_played, {}};
        if (auto* pixbuf = static_cast<GdkPixbuf*>(itdb_track_get_thumbnail(t, -1, -1))) {
            r.cover = peer::gpodImage(pixbuf);
            g_object_unref(pixbuf);
        }
        out.insert(QString::fromUtf8(t->ipod_path), r);
    }
    itdb_free(db);
    return out;
}

struct Difference {
    double mean = 0;
    double far = 0; // the share of channel values more than 32 apart
};
// Per channel, over the pixels both show; the sizes must already agree.
Difference differenceOf(const QImage& a, const QImage& b) {
    const QImage x = a.convertToFormat(QImage::Format_RGB888), y = b.convertToFormat(QImage::Format_RGB888);
    qint64 sum = 0, far = 0;
    for (int row = 0; row < x.height(); ++row)
        for (int i = 0; i < 3 * x.width(); ++i) {
            const int d = std::abs(int(x.constScanLine(row)[i]) - int(y.constScanLine(row)[i]));
            sum += d;
            far += d > 32;
        }
    const qint64 n = qint64(3) * x.width() * x.height();
    return {n ? double(sum) / double(n) : 0.0, n ? double(far) / double(n) : 0.0};
}

// A JPEG at quality 92 of a picture libgpod decoded: small errors, a few larger ones at sharp
// edges (and where libgpod shares one red between two UYVY pixels), none spread over the picture.
void expectSamePicture(const QImage& ours, const QImage& theirs, const std::string& what) {
    ASSERT_FALSE(ours.isNull()) << what;
    ASSERT_FALSE(theirs.isNull()) << what;
    ASSERT_EQ(ours.size(), theirs.size()) << what;
    const Difference d = differenceOf(ours, theirs);
    EXPECT_LE(d.mean, 3.0) << what;
    EXPECT_LE(d.far, 0.01) << what;
}

class GpodFilled : public ::testing::TestWithParam<const char*> {};

} // namespace

// The player libgpod filled: every album with art gets its first track's art, as libgpod decodes
// it; every copy holds libgpod's rating and counts; the player is left as it was.
TEST_P(GpodFilled, CoversAndCountsAreWhatLibgpodWrote) {
    const QString work = test::freshDir(QStringLiteral("peer"));
    const QString player = work + QStringLiteral("/player");
    sampleplayer::MusicSampleOptions o;
    o.songs = 8;
    o.minFileSize = 30000;
    o.maxFileSize = 50000;
    o.seed = 7;
    const sampleplayer::MusicSample sample = sampleplayer::makeMusicSample(o);
    QDir().mkpath(work + QStringLiteral("/media"));
    QVector<PeerTrack> tracks;
    QVector<QByteArray> pictures;
    QHash<QString, int> artOfAlbum;
    for (int i = 0; i < sample.tracks.size(); ++i) {
        const sampleplayer::SampleTrack& s = sample.tracks[i];
        const QByteArray bytes = sampleplayer::songMediaBytes(s);
        if (bytes.isEmpty())
            continue; // a kind of file the sample writes no media for
        PeerTrack p;
        p.title = s.text(sampleplayer::Title);
        p.artist = s.text(sampleplayer::Artist);
        // Two albums, one without art: every fourth track.
        p.album = i % 4 == 3 ? QStringLiteral("No Art") : QStringLiteral("Album %1").arg(i % 2);
        p.media = work + QStringLiteral("/media/%1.%2").arg(i).arg(QFileInfo(s.diskPath).suffix().toLower());
        sampleplayer::writeFile(p.media, bytes);
        if (i % 4 != 3) {
            if (!artOfAlbum.contains(p.album)) {
                artOfAlbum.insert(p.album, int(pictures.size()));
                pictures.append(sampleplayer::writeJpeg(
                    sampleplayer::samplePicture(int(pictures.size()), 480, 480, 11), 95));
            }
            p.art = artOfAlbum.value(p.album);
        }
        p.rating = guint32(i % 6) * 20;
        p.playcount = guint32(3 * i + 1);
        p.skipcount = guint32(i % 3);
        p.played = i % 2 ? time_t(1700000000 + 3600 * i) : 0;
        tracks.append(p);
    }
    ASSERT_GE(tracks.size(), 4);
    const QString written = writeGpodMusicPlayer(player, GetParam(), tracks, pictures);
    ASSERT_TRUE(written.isEmpty()) << written.toStdString();
    const QHash<QString, GpodRead> gpod = readGpodMusicPlayer(player);
    ASSERT_EQ(gpod.size(), tracks.size());
    const QMap<QString, QString> before = exporttest::treeDigest(player);

    const QString dest = work + QStringLiteral("/export");
    QList<QJsonObject> lines;
    QByteArray err;
    ASSERT_EQ(exporttest::runExport({QStringLiteral("--art"), QStringLiteral("--ratings"),
                                     QStringLiteral("--json"), QStringLiteral("--template"),
                                     QStringLiteral("{album}/{title}.{ext}"), player, dest},
                                    &lines, &err),
              0)
        << err.toStdString();
    EXPECT_EQ(exporttest::treeDigest(player), before);

    // The first track of each album in the database's order is the one whose art it takes.
    QHash<QString, QImage> firstArt;
    int songs = 0;
    for (const QJsonObject& l : std::as_const(lines)) {
        const QString target = l.value(QStringLiteral("target")).toString();
        if (target.endsWith(QLatin1String("/cover.jpg")))
            continue;
        const QString source = l.value(QStringLiteral("source")).toString();
        SCOPED_TRACE(source.toStdString());
        ASSERT_TRUE(gpod.contains(source));
        const GpodRead& want = gpod.value(source);
        const QString album = target.section(QLatin1Char('/'), 0, 0);
        if (!firstArt.contains(album))
            firstArt.insert(album, want.cover);
        EXPECT_EQ(l.value(QStringLiteral("status")).toString(), QStringLiteral("copied"));
        const int fd =
            ::open(QFile::encodeName(dest + QLatin1Char('/') + target).constData(), O_RDONLY | O_CLOEXEC);
        ASSERT_GE(fd, 0);
        const exporting::detail::ReadTags tags = exporting::detail::readSongTags(fd);
        ::close(fd);
        ASSERT_TRUE(tags.any);
        EXPECT_EQ(tags.rating, want.rating > 0 ? int(want.rating) : -1);
        EXPECT_EQ(tags.playCount, int(want.playcount));
        EXPECT_EQ(tags.skipCount, int(want.skipcount));
        EXPECT_EQ(tags.lastPlayed, want.played > 0 ? qint64(want.played) : qint64(-1));
        if (target.endsWith(QLatin1String(".mp3"))) {
            EXPECT_EQ(tags.popmCounter, int(want.playcount));
            EXPECT_EQ(tags.pcnt, int(want.playcount));
        }
        ++songs;
    }
    EXPECT_EQ(songs, tracks.size());

    int covers = 0;
    for (auto it = firstArt.cbegin(); it != firstArt.cend(); ++it) {
        const QString cover = dest + QLatin1Char('/') + it.key() + QStringLiteral("/cover.jpg");
        if (it.value().isNull()) {
            EXPECT_FALSE(QFileInfo::exists(cover)) << it.key().toStdString();
            continue;
        }
        expectSamePicture(QImage(cover), it.value(), it.key().toStdString());
        ++covers;
    }
    EXPECT_EQ(covers, artOfAlbum.size());
}

INSTANTIATE_TEST_SUITE_P(Players, GpodFilled, ::testing::Values("MA450", "MB029"),
                         [](const auto& info) { return std::string(info.param); });

// The photo player libgpod wrote: every photo it stored is written once, in its first album's
// folder, showing what libgpod decodes as its largest picture.
TEST(GpodPhotos, EveryPhotoLibgpodStoredIsExported) {
    const QString work = test::freshDir(QStringLiteral("photopeer"));
    const QString player = work + QStringLiteral("/player");
    QDir().mkpath(work + QStringLiteral("/jpegs"));
    QStringList jpegs = peer::writeSampleJpegs(work + QStringLiteral("/jpegs"), 0, 3);
    const QString error = peer::writeGpodPhotoLibrary(
        player, "MA450", jpegs, {{QStringLiteral("Trip"), {0, 2}}, {QStringLiteral("Été"), {1, 2}}});
    ASSERT_TRUE(error.isEmpty()) << error.toStdString();
    const peer::GpodLibrary gpod = peer::readGpodPhotoLibrary(player, true);
    ASSERT_EQ(gpod.photos.size(), jpegs.size());
    const QMap<QString, QString> before = exporttest::treeDigest(player);

    const QString dest = work + QStringLiteral("/export");
    QList<QJsonObject> lines;
    QByteArray err;
    ASSERT_EQ(exporttest::runExport({QStringLiteral("--photos"), QStringLiteral("--json"), player, dest},
                                    &lines, &err),
              0)
        << err.toStdString();
    EXPECT_EQ(exporttest::treeDigest(player), before);
    ASSERT_EQ(lines.size(), gpod.photos.size());

    // Where each photo is to go: the first album (after the library) that holds it.
    QHash<uint32_t, QString> folderOf;
    for (qsizetype a = 1; a < gpod.albums.size(); ++a)
        for (uint32_t id : gpod.albums[a].ids)
            if (!folderOf.contains(id))
                folderOf.insert(id, gpod.albums[a].name);
    for (const peer::GpodPhoto& photo : gpod.photos) {
        SCOPED_TRACE(photo.id);
        const QString target = folderOf.value(photo.id, QStringLiteral("Photo Library")) +
                               QStringLiteral("/%1.jpg").arg(photo.id);
        qsizetype found = 0;
        for (const QJsonObject& l : std::as_const(lines))
            if (l.value(QStringLiteral("target")).toString() == target) {
                ++found;
                EXPECT_EQ(l.value(QStringLiteral("status")).toString(), QStringLiteral("copied"));
            }
        ASSERT_EQ(found, 1) << target.toStdString();
        ASSERT_FALSE(photo.thumbnails.isEmpty());
        const QImage* largest = &photo.thumbnails.first();
        for (const QImage& t : photo.thumbnails)
            if (qint64(t.width()) * t.height() > qint64(largest->width()) * largest->height())
                largest = &t;
        expectSamePicture(QImage(dest + QLatin1Char('/') + target), *largest, target.toStdString());
    }
}
