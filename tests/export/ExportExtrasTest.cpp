// ipod-export --art, --ratings and --photos: covers from the artwork database, counts in the
// copies' tags, a player's photos, each through the same verified, resumable run.

#include "ArtworkSample.h"
#include "ExportFixture.h"
#include "ExportPlan.h"
#include "ExportRun.h"
#include "ExportTags.h"
#include "ITunesDbWriter.h"
#include "PhotoSample.h"
#include "PlayerTree.h"
#include "SongMedia.h"
#include "TestEnv.h"

#include <gtest/gtest.h>

#include <QCryptographicHash>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QImage>
#include <QJsonDocument>

#include <fcntl.h>
#include <xxhash.h>
#include <unistd.h>

using namespace korvid;
using exporttest::expectLooksLike;
using exporttest::readAll;
using exporttest::runExport;
using exporttest::treeDigest;

namespace {

// A drive player with art in the cover stores of `model`, tagged song files and a Play Counts
// file; the description of what a reader must find.
struct ArtPlayer {
    QString root;
    sampleplayer::MusicSample sample;
    sampleplayer::SampleArt art;
    QVector<sampleplayer::CountedTrack> counted;

    ArtPlayer(const QString& dir, const QString& model, int songs) : root(dir) {
        sampleplayer::MusicSampleOptions o;
        o.songs = songs;
        o.playlists = 1;
        o.minFileSize = 60000;
        o.maxFileSize = 90000;
        sample = sampleplayer::makeMusicSample(o);
        for (sampleplayer::SampleTrack& t : sample.tracks)
            if (const QByteArray bytes = sampleplayer::songMediaBytes(t); !bytes.isEmpty())
                t.fileSize = bytes.size();
        art = sampleplayer::addSampleArt(sample, model);
        sampleplayer::PlayerTreeOptions tree;
        tree.files = tree.media = true;
        sampleplayer::writePlayerTree(root, sample, sampleplayer::writeITunesDB(sample),
                                      QStringLiteral("iTunesDB"), tree);
        for (auto it = art.files.cbegin(); it != art.files.cend(); ++it)
            sampleplayer::writeFile(root + u'/' + it.key(), it.value());
        sampleplayer::writeFile(root + QStringLiteral("/iPod_Control/iTunes/Play Counts"),
                                sampleplayer::writePlayCounts(sample, &counted));
    }
    int trackOf(const QString& source) const {
        for (int i = 0; i < sample.tracks.size(); ++i)
            if (sample.tracks[i].text(sampleplayer::Location) == source)
                return i;
        return -1;
    }
};

QHash<QString, QJsonObject> byTarget(const QList<QJsonObject>& lines) {
    QHash<QString, QJsonObject> out;
    for (const QJsonObject& l : lines)
        out.insert(l.value(QStringLiteral("target")).toString(), l);
    return out;
}

// A JPEG of `expected` (whose pixels went through 5-6-5 on the player) stays close to it.
QString templateArgs() {
    return QStringLiteral("{album}/{title}.{ext}");
}

TEST(ExportArt, EachAlbumGetsItsFirstSongsArtAndAUsersCoverStays) {
    const QString root = test::freshDir(QStringLiteral("art"));
    const ArtPlayer p(root + QStringLiteral("/player"), QStringLiteral("MA450"), 40);
    const QString dest = root + QStringLiteral("/dest");
    // The user's own cover of an album with art (not the first track's), there before the export.
    int users = -1;
    for (int i = 1; i < p.sample.tracks.size() && users < 0; ++i)
        if (!p.art.trackArt[i].isNull() &&
            p.sample.tracks[i].text(sampleplayer::Album) != p.sample.tracks[0].text(sampleplayer::Album))
            users = i;
    ASSERT_GT(users, 0);
    const QString usersCover = dest + u'/' +
                               exporting::cleanComponent(p.sample.tracks[users].text(sampleplayer::Album)) +
                               QStringLiteral("/cover.jpg");
    sampleplayer::writeFile(usersCover, "the user's own picture");
    const auto playerBefore = treeDigest(p.root);

    QList<QJsonObject> lines;
    QByteArray err;
    ASSERT_EQ(runExport({QStringLiteral("--art"), QStringLiteral("--json"), QStringLiteral("--template"),
                         templateArgs(), p.root, dest},
                        &lines, &err),
              0)
        << err.toStdString();
    const auto results = byTarget(lines);
    // The expected cover of each album folder: the art of its first track (database order) that has art.
    QHash<QString, int> firstWithArt;
    QSet<QString> folders;
    for (int i = 0; i < p.sample.tracks.size(); ++i) {
        const QString album = exporting::cleanComponent(p.sample.tracks[i].text(sampleplayer::Album));
        folders.insert(album);
        if (!p.art.trackArt[i].isNull() && !firstWithArt.contains(album))
            firstWithArt.insert(album, i);
    }
    int covers = 0;
    for (const QString& album : folders) {
        SCOPED_TRACE(album.toStdString());
        const QString target = album + QStringLiteral("/cover.jpg");
        const QString path = dest + u'/' + target;
        if (!firstWithArt.contains(album)) {
            EXPECT_FALSE(QFile::exists(path));
            continue;
        }
        if (path == usersCover) {
            EXPECT_EQ(results.value(target).value(QStringLiteral("status")).toString(),
                      QStringLiteral("kept"));
            EXPECT_EQ(readAll(path), QByteArray("the user's own picture"));
            continue;
        }
        ++covers;
        EXPECT_EQ(results.value(target).value(QStringLiteral("status")).toString(), QStringLiteral("copied"));
        QImage jpeg(path, "JPEG");
        ASSERT_FALSE(jpeg.isNull());
        expectLooksLike(jpeg, p.art.trackArt[firstWithArt.value(album)]);
    }
    EXPECT_GE(covers, 5);
    EXPECT_EQ(treeDigest(p.root), playerBefore);

    // A second run decodes nothing anew: everything is up to date and no file changes.
    const auto destBefore = treeDigest(dest);
    lines.clear();
    ASSERT_EQ(runExport({QStringLiteral("--art"), QStringLiteral("--json"), QStringLiteral("--template"),
                         templateArgs(), p.root, dest},
                        &lines),
              0);
    for (const QJsonObject& l : lines)
        EXPECT_TRUE(l.value(QStringLiteral("status")) == QStringLiteral("up to date") ||
                    l.value(QStringLiteral("status")) == QStringLiteral("kept"))
            << QJsonDocument(l).toJson().toStdString();
    EXPECT_EQ(treeDigest(dest), destBefore);

    // New art on the player (another sync): the export's own cover follows it.
    const QString store = p.root + QStringLiteral("/iPod_Control/Artwork/F1029_1.ithmb");
    QByteArray bytes = readAll(store);
    std::fill(bytes.begin(), bytes.begin() + 80000, '\x55'); // the first image's largest picture
    sampleplayer::writeFile(store, bytes);
    lines.clear();
    ASSERT_EQ(runExport({QStringLiteral("--art"), QStringLiteral("--json"), QStringLiteral("--template"),
                         templateArgs(), p.root, dest},
                        &lines),
              0);
    const QString changed = exporting::cleanComponent(p.sample.tracks[0].text(sampleplayer::Album)) +
                            QStringLiteral("/cover.jpg");
    EXPECT_EQ(byTarget(lines).value(changed).value(QStringLiteral("status")).toString(),
              QStringLiteral("copied"));
    const QImage now(dest + u'/' + changed, "JPEG");
    ASSERT_FALSE(now.isNull());
    EXPECT_NEAR(qRed(now.pixel(now.width() / 2, now.height() / 2)), 0x50, 8); // 0x5555 in 5-6-5
}

TEST(ExportRatings, CountsGoIntoTheTagsOnlyWhenAskedAndUntaggableFilesStayWhole) {
    const QString root = test::freshDir(QStringLiteral("ratings"));
    const ArtPlayer p(root + QStringLiteral("/player"), QStringLiteral("MB029"), 24);
    // One file TagLib takes for nothing it can tag.
    int garbage = -1;
    for (int i = 0; i < p.sample.tracks.size() && garbage < 0; ++i)
        if (p.sample.tracks[i].diskPath.endsWith(QLatin1String(".m4a")))
            garbage = i;
    ASSERT_GE(garbage, 0);
    const QString garbagePath = p.root + u'/' + p.sample.tracks[garbage].diskPath;
    sampleplayer::writeFile(garbagePath, QByteArray(int(p.sample.tracks[garbage].fileSize), 'g'));
    const QString dest = root + QStringLiteral("/dest");
    const QStringList plain = {QStringLiteral("--json"), QStringLiteral("--template"), templateArgs(), p.root,
                               dest};

    auto checkPlain = [&](const QList<QJsonObject>& lines) {
        for (const QJsonObject& l : lines) {
            const int t = p.trackOf(l.value(QStringLiteral("source")).toString());
            ASSERT_GE(t, 0);
            EXPECT_FALSE(l.contains(QStringLiteral("rating")));
            EXPECT_EQ(readAll(dest + u'/' + l.value(QStringLiteral("target")).toString()),
                      readAll(p.root + u'/' + p.sample.tracks[t].diskPath));
        }
    };
    QList<QJsonObject> lines;
    ASSERT_EQ(runExport(plain, &lines), 0);
    checkPlain(lines);

    // With --ratings every copy is made again with the counts (the Play Counts file added).
    lines.clear();
    QByteArray err;
    ASSERT_EQ(runExport(QStringList{QStringLiteral("--ratings")} + plain, &lines, &err), 0)
        << err.toStdString();
    ASSERT_EQ(lines.size(), p.sample.tracks.size());
    for (const QJsonObject& l : lines) {
        const int t = p.trackOf(l.value(QStringLiteral("source")).toString());
        SCOPED_TRACE(t);
        ASSERT_GE(t, 0);
        EXPECT_EQ(l.value(QStringLiteral("status")).toString(), QStringLiteral("copied"));
        const sampleplayer::CountedTrack& want = p.counted[t];
        EXPECT_EQ(l.value(QStringLiteral("rating")).toInt(), want.rating);
        EXPECT_EQ(l.value(QStringLiteral("playcount")).toInt(), want.playCount);
        EXPECT_EQ(l.value(QStringLiteral("skipcount")).toInt(), want.skipCount);
        const QString target = dest + u'/' + l.value(QStringLiteral("target")).toString();
        if (t == garbage) {
            EXPECT_TRUE(
                l.value(QStringLiteral("note")).toString().startsWith(QLatin1String("copied without tags")));
            EXPECT_EQ(readAll(target), readAll(garbagePath));
            continue;
        }
        const int fd = ::open(QFile::encodeName(target).constData(), O_RDONLY | O_CLOEXEC);
        ASSERT_GE(fd, 0);
        const exporting::detail::ReadTags tags = exporting::detail::readSongTags(fd);
        ::close(fd);
        EXPECT_EQ(tags.rating, want.rating > 0 ? want.rating : -1);
        EXPECT_EQ(tags.playCount, want.playCount);
        EXPECT_EQ(tags.skipCount, want.skipCount);
        // The player's clock is read as this computer's local time.
        const QDateTime played(QDate(1904, 1, 1).addDays(want.lastPlayed / 86400),
                               QTime(0, 0).addSecs(int(want.lastPlayed % 86400)), Qt::LocalTime);
        EXPECT_EQ(tags.lastPlayed, want.lastPlayed ? played.toSecsSinceEpoch() : -1);
        if (target.endsWith(QLatin1String(".mp3"))) {
            EXPECT_EQ(tags.popmCounter, want.playCount);
            EXPECT_EQ(tags.pcnt, want.playCount);
            EXPECT_EQ(tags.popmRating, want.rating * 255 / 100);
        }
    }

    // Resumed with the same counts: nothing to do; without --ratings the copies are the player's
    // files again.
    lines.clear();
    ASSERT_EQ(runExport(QStringList{QStringLiteral("--ratings")} + plain, &lines), 0);
    for (const QJsonObject& l : lines)
        EXPECT_EQ(l.value(QStringLiteral("status")).toString(), QStringLiteral("up to date"));
    lines.clear();
    ASSERT_EQ(runExport(plain, &lines), 0);
    checkPlain(lines);
}

// Songs up to 64 MiB are tagged in memory and only their changed bytes written back; larger ones
// go through TagLib's own file writes. Either way the counts read back and every byte of the
// song behind its tags stays, whether the tag fits the room left behind it, grows, or is new.
TEST(ExportRatings, TagsGoInAndTheSongBehindThemStaysAtEverySize) {
    const QString dir = test::freshDir(QStringLiteral("ratings-sizes"));
    struct Case {
        const char* name;
        const char* ext;
        qint64 size;
        bool stripTag; // an MP3 without any ID3v2 tag: ours is the first, and all behind it moves
    };
    const Case cases[] = {
        {"mp3 in memory", "mp3", 1 << 20, false},      {"mp3 through the file", "mp3", qint64(65) << 20, false},
        {"mp3 untagged, in memory", "mp3", 1 << 20, true},
        {"mp3 untagged, through the file", "mp3", qint64(65) << 20, true},
        {"m4a in memory", "m4a", 1 << 20, false},      {"m4a through the file", "m4a", qint64(65) << 20, false},
    };
    const exporting::SongTags tags{80, 1234, 7, 1700000000};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        sampleplayer::SampleTrack track;
        track.fileSize = c.size;
        track.diskPath = QStringLiteral("iPod_Control/Music/F00/SONG.") + QLatin1String(c.ext);
        QByteArray original = sampleplayer::songMediaBytes(track);
        ASSERT_GE(original.size(), c.size - 4096);
        if (c.stripTag) {
            ASSERT_TRUE(original.startsWith("ID3"));
            const auto b = [&](int i) { return qint64(quint8(original[i]) & 0x7f); };
            original.remove(0, int(10 + (b(6) << 21 | b(7) << 14 | b(8) << 7 | b(9))));
            ASSERT_FALSE(original.startsWith("ID3"));
        }
        const QString path = dir + QStringLiteral("/song.") + QLatin1String(c.ext);
        sampleplayer::writeFile(path, original);
        const int fd = ::open(QFile::encodeName(path).constData(), O_RDWR | O_CLOEXEC);
        ASSERT_GE(fd, 0);
        const exporting::detail::TagResult r = exporting::detail::writeSongTags(fd, tags);
        EXPECT_EQ(r.outcome, exporting::detail::TagResult::Tagged) << r.reason.toStdString();
        const exporting::detail::ReadTags back = exporting::detail::readSongTags(fd);
        ::close(fd);
        EXPECT_EQ(back.rating, 80);
        EXPECT_EQ(back.playCount, 1234);
        EXPECT_EQ(back.skipCount, 7);
        EXPECT_EQ(back.lastPlayed, 1700000000);
        // The song's data lies behind the tags (MP3 frames; the MPEG-4 samples behind moov): the
        // file ends in the very bytes it ended in, all but the first 64 KiB of them.
        const QByteArray tagged = readAll(path);
        // What the record keeps of a copy tagged in memory is what the file holds.
        EXPECT_EQ(r.known, c.size <= (qint64(64) << 20));
        if (r.known) {
            EXPECT_EQ(r.size, tagged.size());
            EXPECT_EQ(r.hash, XXH3_64bits(tagged.constData(), size_t(tagged.size())));
        }
        ASSERT_GE(tagged.size(), original.size());
        const qsizetype behind = original.size() - 65536;
        EXPECT_TRUE(tagged.right(behind) == original.right(behind));
        if (!c.stripTag && QLatin1String(c.ext) == QLatin1String("mp3")) {
            EXPECT_EQ(tagged.size(), original.size()) << "the counts fit the room behind the tag";
        }
    }
}

QString checksumOf(const QString& root) {
    QByteArray all;
    const auto tree = treeDigest(root);
    for (auto it = tree.cbegin(); it != tree.cend(); ++it)
        all += (it.key() + u' ' + it.value() + u'\n').toUtf8();
    return QString::fromLatin1(QCryptographicHash::hash(all, QCryptographicHash::Sha256).toHex());
}

TEST(ExportPhotos, EachPhotoOnceInItsFirstAlbumFromAFolderAndAnImage) {
    const QString root = test::freshDir(QStringLiteral("photos"));
    const QString player = root + QStringLiteral("/player");
    sampleplayer::PhotoSampleOptions o;
    o.images = 9;
    const sampleplayer::PhotoSample sample = sampleplayer::makePhotoSample(o);
    sampleplayer::writeTree(player, sample.playerFiles);
    // A photo that only the library holds goes into the library's folder.
    const QString image = root + QStringLiteral("/player.img");
    QByteArray err;
    ASSERT_EQ(test::runTool(
                  QStringLiteral("sample-player"),
                  {QStringLiteral("mac"), QStringLiteral("--out"), image, QStringLiteral("--tree"), player},
                  nullptr, &err),
              0)
        << err.toStdString();
    const QString playerSum = checksumOf(player);

    // The folder of each image: its first album other than the library in the player's order.
    QHash<int32_t, QString> folderOf;
    for (const sampleplayer::PhotoAlbum& a : sample.player.albums)
        if (!a.master)
            for (int32_t id : a.items)
                if (!folderOf.contains(id))
                    folderOf.insert(id, a.name);
    QMap<QString, QString> trees[2];
    int n = 0;
    for (const QString& source : {player, image}) {
        const QString dest = root + QStringLiteral("/dest%1").arg(n);
        QList<QJsonObject> lines;
        ASSERT_EQ(
            runExport({QStringLiteral("--photos"), QStringLiteral("--json"), source, dest}, &lines, &err), 0)
            << err.toStdString();
        ASSERT_EQ(lines.size(), sample.player.images.size());
        for (const sampleplayer::PhotoImage& im : sample.player.images) {
            SCOPED_TRACE(im.id);
            const bool missing = sample.missingFullResolution.contains(im.id);
            const QString folder = folderOf.value(im.id, QStringLiteral("Photo Library"));
            const QString name = missing ? QStringLiteral("%1.jpg").arg(im.id)
                                         : QFileInfo(im.children[0].name.split(u':').last()).fileName();
            const QString target = dest + u'/' + folder + u'/' + name;
            ASSERT_TRUE(QFile::exists(target)) << target.toStdString();
            if (!missing) {
                EXPECT_EQ(readAll(target),
                          sample.playerFiles.value(sampleplayer::photosPath(im.children[0].name)));
                continue;
            }
            // No original: its largest stored thumbnail, decoded (720 x 480 less its bars).
            const QImage jpeg(target, "JPEG");
            ASSERT_FALSE(jpeg.isNull());
            int mode1 = 0;
            for (const sampleplayer::StoredPicture& sp : sample.playerPictures)
                if (sp.imageId == im.id && sp.mode == 1) {
                    ++mode1;
                    EXPECT_EQ(jpeg.size(), sp.expected.size());
                }
            EXPECT_EQ(mode1, 1);
        }
        trees[n] = treeDigest(dest);
        trees[n].remove(QString::fromLatin1(exporting::kJournalName));
        ++n;
    }
    EXPECT_EQ(trees[0], trees[1]);
    EXPECT_EQ(checksumOf(player), playerSum);

    // Resumed: nothing to do. A dry run into a fresh folder writes nothing and names every photo.
    QList<QJsonObject> again;
    ASSERT_EQ(runExport({QStringLiteral("--photos"), QStringLiteral("--json"), player,
                         root + QStringLiteral("/dest0")},
                        &again),
              0);
    for (const QJsonObject& l : again)
        EXPECT_EQ(l.value(QStringLiteral("status")).toString(), QStringLiteral("up to date"));
    QList<QJsonObject> dry;
    ASSERT_EQ(runExport({QStringLiteral("--photos"), QStringLiteral("--json"), QStringLiteral("--dry-run"),
                         player, root + QStringLiteral("/fresh")},
                        &dry),
              0);
    EXPECT_EQ(dry.size(), sample.player.images.size());
    for (const QJsonObject& l : dry)
        EXPECT_EQ(l.value(QStringLiteral("status")).toString(), QStringLiteral("would copy"));
    EXPECT_FALSE(QFileInfo::exists(root + QStringLiteral("/fresh")));

    // --photos is a mode of its own.
    EXPECT_EQ(
        runExport({QStringLiteral("--photos"), QStringLiteral("--art"), player, root + QStringLiteral("/x")}),
        2);
}

} // namespace
