// ipod-export reading an iPod touch over its file service, on both device backends: the simulated
// dock, and the real libimobiledevice talking to a device server at a usbmuxd socket of the
// test's own. The Dock checks at its end that no device file changed and that the device server
// was never asked to write.

#include "DockFixture.h"
#include "ExportFixture.h"
#include "ExportPlan.h"
#include "ExportRun.h"
#include "iPodcomponent.h"
#include "JpegWriter.h"
#include "PhotoPictures.h"
#include "PlayerTree.h"

#include <QCryptographicHash>
#include <QDirIterator>
#include <QImage>
#include <QJsonObject>
#include <QProcess>
#include <QSet>
#include <QTemporaryDir>
#include <QThread>

#include <algorithm>
#include <csignal>

using korvid::test::Backend;
using korvid::test::Dock;
using namespace korvid::exporting;
using exporttest::readAll;
using exporttest::treeDigest;

namespace {

// What the export of the touch must give: target below DEST -> the device file it copies, from
// the touch's own database planned as the command plans it.
QMap<QString, QString> expectedTargets(const Dock& dock) {
    QTemporaryDir dir;
    EXPECT_TRUE(QFile::copy(dock.touchFile(QStringLiteral("iTunes_Control/iTunes/iTunesCDB")),
                            dir.filePath(QStringLiteral("icdbt.ant"))));
    korvid::TiPod ipod;
    ipod.setProcessInstalledPath(dir.path() + QLatin1Char('/'));
    ipod.loadtunesfortouch();
    PlanOptions options;
    options.playlists = true;
    QMap<QString, QString> targets;
    for (const ExportItem& item : planExport(ipod, options).items)
        targets.insert(item.target, item.isPlaylist() ? QString() : QString(item.source).replace(':', '/'));
    return targets;
}

// A device file's bytes; names on the touch are matched without regard to case, as it does.
QByteArray deviceBytes(const Dock& dock, const QString& path) {
    QString at = dock.touchFile(QString());
    for (const QString& part : path.split(QLatin1Char('/'), Qt::SkipEmptyParts)) {
        const QStringList names =
            QDir(at).entryList({part}, QDir::AllEntries | QDir::Hidden | QDir::System, QDir::NoSort);
        if (names.size() != 1)
            return {};
        at += QLatin1Char('/') + names[0];
    }
    return readAll(at);
}

QStringList temporaries(const QString& dest) {
    QStringList found;
    QDirIterator it(dest, {QLatin1String(kTempPrefix) + QLatin1Char('*') + QLatin1String(kTempSuffix)},
                    QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext())
        found << it.next();
    return found;
}

// Every song target is byte for byte its device file; every playlist entry names a file.
void expectWhole(const Dock& dock, const QString& dest, const QMap<QString, QString>& targets, bool all) {
    for (auto [target, source] : targets.asKeyValueRange()) {
        const QString path = dest + QLatin1Char('/') + target;
        if (!QFileInfo::exists(path)) {
            EXPECT_FALSE(all) << "missing " << target.toStdString();
            continue;
        }
        if (!source.isEmpty()) {
            const QByteArray bytes = deviceBytes(dock, source);
            EXPECT_FALSE(bytes.isEmpty()) << source.toStdString();
            EXPECT_EQ(readAll(path), bytes) << target.toStdString();
            continue;
        }
        const QString folder = QFileInfo(path).path();
        for (const QByteArray& line : readAll(path).split('\n')) {
            if (!line.isEmpty() && !line.startsWith('#')) {
                EXPECT_TRUE(QFileInfo::exists(folder + QLatin1Char('/') + QString::fromUtf8(line)))
                    << line.toStdString();
            }
        }
    }
}

class TouchExport : public testing::TestWithParam<Backend> {};

TEST_P(TouchExport, TheFirstTouchOrTheNamedOneExportsWholeAndResumes) {
    Dock dock(Dock::small(), {}, GetParam());
    dock.seal();
    // The iPhone comes first and is passed over: without a name only an iPod is read.
    dock.plug(sampleplayer::kDockPhone);
    dock.plug(sampleplayer::kDockTouch);
    const QMap<QString, QString> targets = expectedTargets(dock);
    ASSERT_GT(targets.size(), 6);
    const QString dest = korvid::test::freshDir(QStringLiteral("touch-dest"));

    QList<QJsonObject> lines;
    QByteArray err;
    ASSERT_EQ(exporttest::runExport(
                  {QStringLiteral("--json"), QStringLiteral("--playlists"), QStringLiteral("touch"), dest},
                  &lines, &err),
              0)
        << err.toStdString();
    EXPECT_EQ(lines.size(), targets.size());
    for (const QJsonObject& o : lines)
        EXPECT_EQ(o.value(QStringLiteral("status")).toString(), QStringLiteral("copied"));
    expectWhole(dock, dest, targets, true);
    EXPECT_TRUE(temporaries(dest).isEmpty());

    // The same device by its identifier: nothing left to do.
    const QString id = GetParam() == Backend::Simulated
                           ? sampleplayer::kDockTouch
                           : QString::fromStdString(dock.simDevice(sampleplayer::kDockTouch).udid);
    lines.clear();
    ASSERT_EQ(exporttest::runExport({QStringLiteral("--json"), QStringLiteral("--playlists"),
                                     QStringLiteral("touch:") + id, dest},
                                    &lines, &err),
              0)
        << err.toStdString();
    EXPECT_EQ(lines.size(), targets.size());
    for (const QJsonObject& o : lines)
        EXPECT_EQ(o.value(QStringLiteral("status")).toString(), QStringLiteral("up to date"));

    // A device that is not there is an error, not a wait for ever.
    const QString none = korvid::test::freshDir(QStringLiteral("touch-none"));
    EXPECT_EQ(exporttest::runExport({QStringLiteral("touch:0000"), none}, nullptr, &err), 1);
    EXPECT_TRUE(err.contains("no device 0000 is connected")) << err.toStdString();
    EXPECT_TRUE(treeDigest(none).isEmpty());
}

TEST_P(TouchExport, UnplugMidExportEndsWithAFailureAndNoHalfFile) {
    sampleplayer::MusicSampleOptions songs = Dock::small();
    songs.songs = 5;
    songs.playlists = 0;
    songs.minFileSize = 3000000;
    songs.maxFileSize = 3500000;
    sampleplayer::TouchDockOptions slow;
    slow.readDelayMs = 150; // a slow cable, so that the plug can be pulled mid-file
    slow.photos = false;
    Dock dock(songs, slow, GetParam());
    dock.seal();
    dock.plug(sampleplayer::kDockTouch);
    const QMap<QString, QString> targets = expectedTargets(dock);
    const QString dest = korvid::test::freshDir(QStringLiteral("touch-unplug"));

    QProcess p;
    p.start(korvid::test::binDir() + QStringLiteral("/ipod-export"), {QStringLiteral("touch"), dest});
    ASSERT_TRUE(p.waitForStarted());
    bool midFile = false;
    for (int i = 0; i < 3000 && !midFile && p.state() == QProcess::Running; ++i) {
        for (const QString& temp : temporaries(dest))
            midFile = midFile || QFileInfo(temp).size() > 0;
        if (!midFile)
            QThread::msleep(10);
    }
    ASSERT_TRUE(midFile) << "the export ended before the plug could be pulled";
    dock.unplug(sampleplayer::kDockTouch);
    ASSERT_TRUE(p.waitForFinished(60000));
    EXPECT_EQ(p.exitStatus(), QProcess::NormalExit);
    const QByteArray err = p.readAllStandardError();
    EXPECT_EQ(p.exitCode(), 1) << err.toStdString();
    // Every file not copied says why; none claims it is missing from the device.
    EXPECT_TRUE(err.contains("failed: ")) << err.toStdString();
    EXPECT_FALSE(err.contains("not found on the player")) << err.toStdString();
    EXPECT_TRUE(temporaries(dest).isEmpty());
    expectWhole(dock, dest, targets, false);

    // Plugged in again, the next run completes what is missing.
    dock.plug(sampleplayer::kDockTouch);
    QByteArray again;
    ASSERT_EQ(exporttest::runExport({QStringLiteral("touch"), dest}, nullptr, &again), 0)
        << again.toStdString();
    expectWhole(dock, dest, targets, true);
    EXPECT_TRUE(temporaries(dest).isEmpty());
}

// A touch whose file service holds no music database (none at all, or the 0-byte iTunesDB a
// newer device leaves behind) is not an empty export: it fails and says why.
TEST_P(TouchExport, NoMusicDatabaseOnTheTouchFailsWithTheReason) {
    Dock dock(Dock::small(), {}, GetParam());
    ASSERT_TRUE(QFile::remove(dock.touchFile(QStringLiteral("iTunes_Control/iTunes/iTunesCDB"))));
    {
        QFile empty(dock.touchFile(QStringLiteral("iTunes_Control/iTunes/iTunesDB")));
        ASSERT_TRUE(empty.open(QIODevice::WriteOnly | QIODevice::Truncate));
    }
    dock.seal();
    dock.plug(sampleplayer::kDockTouch);
    const QString dest = korvid::test::freshDir(QStringLiteral("touch-empty"));
    QList<QJsonObject> lines;
    QByteArray err;
    EXPECT_EQ(exporttest::runExport({QStringLiteral("--json"), QStringLiteral("touch"), dest}, &lines, &err),
              1);
    EXPECT_EQ(err, QByteArray("ERROR: No music library found on this iPod touch.\n"));
    EXPECT_TRUE(lines.isEmpty());
    EXPECT_TRUE(treeDigest(dest).isEmpty());
}

// A touch of iOS 5 or later with only its own library (iOS 15 layout; the iOS 9 one beside a
// database a sync program left long ago): every song it holds is exported whole under the
// library's names, every song it only lists (streamed, in the cloud) is accounted for with its
// reason. A library that changes while it is read is read again: the export names the song as
// the touch does after the change.
TEST_P(TouchExport, ATouchThatKeepsItsOwnLibraryExportsTheSongsItHolds) {
    using sampleplayer::MediaLayout;
    struct Case {
        const char* name;
        MediaLayout layout;
        // 0: none; 1: its journal written to after it was read; 2: a checkpoint after the library
        // was read; 3: the journal cut short once while it was read
        int change;
    };
    const Case cases[] = {
        {"iOS 15", MediaLayout::Ios15, 0},
        {"iOS 9, a stale database beside the library", MediaLayout::Ios9, 0},
        {"iOS 15, the journal written to while it was read", MediaLayout::Ios15, 1},
        {"iOS 15, a checkpoint while the library was read", MediaLayout::Ios15, 2},
        {"iOS 15, the journal cut short once while it was read", MediaLayout::Ios15, 3},
    };
    const QString kLibrary = QStringLiteral("iTunes_Control/iTunes/MediaLibrary.sqlitedb");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const sampleplayer::TouchDockOptions options = korvid::test::modernDock();
        Dock dock(Dock::small(), options, GetParam());
        dock.seal();
        const QString touch = sampleplayer::modernTouchName(c.layout);
        sampleplayer::MediaLibrarySample library = sampleplayer::modernTouchSample(options, c.layout);
        if (c.change == 3)
            dock.shrink(kLibrary + QStringLiteral("-wal"), 1, touch);
        if (c.change == 1 || c.change == 2) {
            const QString changed = korvid::test::freshDir(QStringLiteral("changed"));
            library = korvid::test::writeChangedLibrary(changed, c.layout, c.change == 2, options);
            if (c.change == 1) {
                ASSERT_EQ(readAll(changed + u'/' + kLibrary), dock.deviceBytes(touch, kLibrary));
                ASSERT_TRUE(QFile::remove(changed + u'/' + kLibrary));
            }
            dock.changeAfterRead(touch, c.change == 1 ? kLibrary + QStringLiteral("-wal") : kLibrary,
                                 changed);
        }
        dock.plug(touch);
        const QString dest = korvid::test::freshDir(QStringLiteral("touch-library"));
        QList<QJsonObject> lines;
        QByteArray err;
        // Songs without a file on the touch are not in DEST: the run says so with its exit code.
        EXPECT_EQ(
            exporttest::runExport({QStringLiteral("--json"), QStringLiteral("touch"), dest}, &lines, &err), 1)
            << err.toStdString();
        QStringList copied, remote, expectedRemote;
        for (const QJsonObject& o : lines) {
            const QString status = o.value(QStringLiteral("status")).toString();
            const QString title = o.value(QStringLiteral("title")).toString();
            if (status == QLatin1String("copied")) {
                const QString source = o.value(QStringLiteral("source")).toString().replace(u':', u'/');
                EXPECT_EQ(readAll(dest + u'/' + o.value(QStringLiteral("target")).toString()),
                          dock.deviceBytes(touch, source))
                    << title.toStdString();
                copied << title;
            } else {
                EXPECT_EQ(status, QStringLiteral("failed")) << title.toStdString();
                EXPECT_EQ(o.value(QStringLiteral("reason")).toString(),
                          QStringLiteral("no file on the player"));
                remote << title;
            }
        }
        QStringList expectedCopied;
        for (const korvid::test::ModernSong& song : korvid::test::modernSongs(library))
            (song.path.isEmpty() ? expectedRemote : expectedCopied) << song.title;
        for (QStringList* list : {&copied, &remote, &expectedCopied, &expectedRemote})
            list->sort();
        EXPECT_EQ(copied, expectedCopied);
        EXPECT_EQ(remote, expectedRemote);
        if (c.change == 1 || c.change == 2) {
            EXPECT_TRUE(copied.contains(QStringLiteral("Renamed while it was read ✎")));
        }
        EXPECT_TRUE(temporaries(dest).isEmpty());
    }
}

// What the album art of a modern touch's sample must give: per album folder (of the songs
// copied, in plan order) the art of its first song that has art the touch holds, the song's own
// before its album's. A name that would leave the artwork folder counts as no art.
QMap<QString, const sampleplayer::MediaArtwork*>
expectedCovers(const sampleplayer::MediaLibrarySample& sample, const QList<QJsonObject>& lines) {
    auto usable = [&](const sampleplayer::MediaItem& item,
                      int entityType) -> const sampleplayer::MediaArtwork* {
        for (const sampleplayer::MediaArtwork& a : sample.artwork) {
            const bool linked = entityType == 0 ? a.entityType == 0 && a.itemPid == item.pid
                                                : a.entityType == 4 && a.album == item.album;
            if (linked && !a.relativePath.isEmpty())
                return a.file.isEmpty() || a.relativePath.startsWith(u'/') || a.relativePath.contains(u"..")
                           ? nullptr
                           : &a;
        }
        return nullptr;
    };
    QMap<int, QJsonObject> byIndex;
    for (const QJsonObject& o : lines)
        byIndex.insert(o.value(QStringLiteral("index")).toInt(), o);
    QMap<QString, const sampleplayer::MediaArtwork*> covers;
    QSet<QString> folders;
    for (const QJsonObject& o : byIndex) {
        const QString target = o.value(QStringLiteral("target")).toString();
        if (o.value(QStringLiteral("status")) != QStringLiteral("copied") ||
            target.endsWith(QLatin1String("/cover.jpg")))
            continue;
        const QString folder = QFileInfo(target).path();
        if (folders.contains(folder))
            continue;
        const QString source = o.value(QStringLiteral("source")).toString();
        for (const sampleplayer::MediaItem& item : sample.items) {
            if (!item.onDevice() ||
                u':' + QString(item.basePath).replace(u'/', u':') + u':' + item.location != source)
                continue;
            const sampleplayer::MediaArtwork* art = usable(item, 0);
            if (!art)
                art = usable(item, 4);
            if (art) {
                covers.insert(folder, art);
                folders.insert(folder);
            }
        }
    }
    return covers;
}

// The album art of a touch that keeps its own library: each album's folder gets the picture of its
// first song that has one (the song's own, else its album's), a JPEG as the touch holds it, a PNG
// written as a JPEG; an album without art gets none, and one whose picture is missing or named
// outside the artwork folder gets none and a note. Nothing outside the artwork folder is read:
// pictures planted where the hostile names lead are never taken. A touch whose library has no
// artwork tables says so, and its songs are exported all the same.
TEST_P(TouchExport, AlbumArtOfATouchThatKeepsItsOwnLibrary) {
    using sampleplayer::MediaLayout;
    const struct {
        const char* name;
        MediaLayout layout;
        bool hostile; // two pictures named "../../x" and "/etc/passwd"
    } cases[] = {
        {"iOS 15", MediaLayout::Ios15, false},
        {"iOS 15, names that lead out of the artwork folder", MediaLayout::Ios15, true},
        {"iOS 9", MediaLayout::Ios9, false},
        {"iOS 6: no artwork tables", MediaLayout::Ios6, false},
    };
    const QString kLibrary = QStringLiteral("iTunes_Control/iTunes/MediaLibrary.sqlitedb");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        sampleplayer::TouchDockOptions options = korvid::test::modernDock();
        options.modern = {c.layout};
        Dock dock(Dock::small(), options, GetParam());
        const QString touch = sampleplayer::modernTouchName(c.layout);
        sampleplayer::MediaLibrarySample sample = sampleplayer::modernTouchSample(options, c.layout);
        QStringList refused;
        if (c.hostile) {
            // The album without art gets a picture of its own named "../../x" and its last song one
            // named "/etc/passwd"; real pictures lie where those names would lead.
            QString album;
            for (const sampleplayer::MediaItem& item : sample.items) {
                const bool hasArt = std::any_of(sample.artwork.begin(), sample.artwork.end(),
                                                [&](const auto& a) { return a.album == item.album; });
                if (item.onDevice() && !item.deletedInJournal && !hasArt)
                    album = item.album;
            }
            ASSERT_FALSE(album.isEmpty());
            const struct {
                int entityType;
                QString name, leadsTo;
            } hostile[] = {{4, QStringLiteral("../../x"), QStringLiteral("iTunes_Control/iTunes/x")},
                           {0, QStringLiteral("/etc/passwd"), QStringLiteral("etc/passwd")}};
            for (const auto& h : hostile) {
                sampleplayer::MediaArtwork a = sample.artwork.first();
                a.token = QString::number(9000 + h.entityType);
                a.entityType = h.entityType;
                a.album = album;
                a.itemPid = 0;
                for (const sampleplayer::MediaItem& item : sample.items)
                    if (item.album == album && item.onDevice() && !item.deletedInJournal)
                        a.itemPid = item.pid;
                a.sourceType = 300;
                a.relativePath = h.name;
                a.file = sampleplayer::writeJpeg(a.shown = sampleplayer::samplePicture(900, 160, 160, 1));
                sampleplayer::writeFile(dock.deviceFile(touch, h.leadsTo), a.file);
                refused << QStringLiteral("note: album art \"%1\" (token %2) not read")
                               .arg(a.relativePath, a.token);
                sample.artwork.append(a);
            }
            sampleplayer::writeMediaLibrary(dock.deviceFile(touch, kLibrary), sample, c.layout);
        }
        dock.seal();
        dock.plug(touch);
        const QString dest = korvid::test::freshDir(QStringLiteral("touch-art"));
        QList<QJsonObject> lines;
        QByteArray err;
        // Songs the library lists without a file on the touch make the exit code 1, as without --art.
        EXPECT_EQ(exporttest::runExport(
                      {QStringLiteral("--art"), QStringLiteral("--json"), QStringLiteral("touch"), dest},
                      &lines, &err),
                  1)
            << err.toStdString();
        if (c.layout == MediaLayout::Ios6) {
            EXPECT_TRUE(err.contains("note: the music library has no artwork_token table"))
                << err.toStdString();
            for (const QJsonObject& o : lines)
                EXPECT_FALSE(
                    o.value(QStringLiteral("target")).toString().endsWith(QLatin1String("cover.jpg")));
            EXPECT_FALSE(lines.isEmpty());
            continue;
        }
        const QMap<QString, const sampleplayer::MediaArtwork*> expected = expectedCovers(sample, lines);
        QSet<QString> songFolders, coverFolders;
        for (const QJsonObject& o : lines) {
            const QString target = o.value(QStringLiteral("target")).toString();
            if (target.endsWith(QLatin1String("/cover.jpg"))) {
                EXPECT_EQ(o.value(QStringLiteral("status")).toString(), QStringLiteral("copied"))
                    << target.toStdString();
                coverFolders.insert(QFileInfo(target).path());
            } else if (!target.isEmpty()) {
                songFolders.insert(QFileInfo(target).path());
            }
        }
        EXPECT_EQ(coverFolders, QSet<QString>(expected.keyBegin(), expected.keyEnd()));
        // Some album has no art at all, and gets no cover.
        EXPECT_GT(songFolders.size(), coverFolders.size());
        bool png = false, jpeg = false;
        for (auto [folder, art] : expected.asKeyValueRange()) {
            SCOPED_TRACE(folder.toStdString());
            const QString cover = dest + u'/' + folder + QStringLiteral("/cover.jpg");
            const QImage picture(cover, "JPEG");
            ASSERT_FALSE(picture.isNull());
            exporttest::expectLooksLike(picture, art->shown);
            // A JPEG is the touch's file as it is; any other picture was made a JPEG.
            const bool isJpeg = art->file.startsWith("\xff\xd8");
            EXPECT_EQ(readAll(cover) == art->file, isJpeg);
            (isJpeg ? jpeg : png) = true;
        }
        EXPECT_TRUE(jpeg);
        EXPECT_TRUE(png);
        // The picture the library names but the touch does not hold, and the names refused.
        int missing = 0;
        for (const sampleplayer::MediaArtwork& a : sample.artwork)
            if (!a.relativePath.isEmpty() && a.file.isEmpty()) {
                ++missing;
                EXPECT_TRUE(err.contains(
                    QStringLiteral("note: album art %1 (token %2) not used: the file is not on the "
                                   "iPod touch")
                        .arg(a.relativePath, a.token)
                        .toUtf8()))
                    << err.toStdString();
            }
        EXPECT_GE(missing, 1);
        for (const QString& note : refused)
            EXPECT_TRUE(err.contains(note.toUtf8())) << err.toStdString();

        // A second run finds every cover up to date.
        lines.clear();
        exporttest::runExport(
            {QStringLiteral("--art"), QStringLiteral("--json"), QStringLiteral("touch"), dest}, &lines);
        for (const QJsonObject& o : lines)
            EXPECT_NE(o.value(QStringLiteral("status")).toString(), QStringLiteral("copied"))
                << o.value(QStringLiteral("target")).toString().toStdString();
    }
}

// The touch's photos as the photo program shows them: the camera roll (DCIM, and the library's
// camera rows, each file once) and the library's synced photos; without a photo library, the
// Photo Database's albums (the phone's own originals where it flags them, else its largest
// thumbnail decoded) beside the camera roll.
TEST_P(TouchExport, PhotosOfTheCameraRollAndTheLibraryEachOnce) {
    for (const bool library : {true, false}) {
        SCOPED_TRACE(library ? "with a photo library" : "Photo Database only");
        Dock dock(Dock::small(), {}, GetParam());
        if (!library) {
            for (const char* name : {"Photos.sqlite", "Photos.sqlite-wal", "Photos.sqlite-shm"}) {
                ASSERT_TRUE(
                    QFile::remove(dock.touchFile(QStringLiteral("PhotoData/") + QLatin1String(name))));
            }
        }
        dock.seal();
        dock.plug(sampleplayer::kDockTouch);
        QMap<QString, QString> expected; // target -> device file, for files copied whole
        for (const QString& name :
             QDir(dock.touchFile(QStringLiteral("DCIM/100APPLE"))).entryList(QDir::Files))
            if (!name.endsWith(QLatin1String(".THM")))
                expected.insert(QStringLiteral("Camera Roll/") + name,
                                QStringLiteral("DCIM/100APPLE/") + name);
        int decoded = 0;
        if (library) {
            for (const QString& name :
                 QDir(dock.touchFile(QStringLiteral("PhotoData/Sync/100SYNCF"))).entryList(QDir::Files))
                expected.insert(QStringLiteral("Photo Library/") + name,
                                QStringLiteral("PhotoData/Sync/100SYNCF/") + name);
        } else {
            for (const QString& name :
                 QDir(dock.touchFile(QStringLiteral("Photos/Full Resolution"))).entryList(QDir::Files))
                expected.insert(name, QStringLiteral("Photos/Full Resolution/") + name); // album folder below
            decoded = 3; // the touch sample's images without an original
        }
        const QString dest = korvid::test::freshDir(QStringLiteral("touch-photos"));
        QList<QJsonObject> lines;
        QByteArray err;
        ASSERT_EQ(exporttest::runExport(
                      {QStringLiteral("--photos"), QStringLiteral("--json"), QStringLiteral("touch"), dest},
                      &lines, &err),
                  0)
            << err.toStdString();
        EXPECT_EQ(lines.size(), expected.size() + decoded);
        int made = 0;
        for (const QJsonObject& o : lines) {
            EXPECT_EQ(o.value(QStringLiteral("status")).toString(), QStringLiteral("copied"));
            const QString target = o.value(QStringLiteral("target")).toString();
            QString key = target;
            if (!library && !target.startsWith(QLatin1String("Camera Roll/")))
                key = QFileInfo(target).fileName();
            if (expected.contains(key)) {
                EXPECT_EQ(readAll(dest + u'/' + target), deviceBytes(dock, expected.value(key)))
                    << target.toStdString();
                expected.remove(key);
                continue;
            }
            const QImage picture(dest + u'/' + target, "JPEG");
            EXPECT_EQ(picture.width(), 640) << target.toStdString();
            ++made;
        }
        EXPECT_TRUE(expected.isEmpty()) << expected.firstKey().toStdString();
        EXPECT_EQ(made, decoded);

        lines.clear();
        ASSERT_EQ(exporttest::runExport(
                      {QStringLiteral("--photos"), QStringLiteral("--json"), QStringLiteral("touch"), dest},
                      &lines),
                  0);
        for (const QJsonObject& o : lines)
            EXPECT_EQ(o.value(QStringLiteral("status")).toString(), QStringLiteral("up to date"));
    }
}

INSTANTIATE_TEST_SUITE_P(Backends, TouchExport, testing::Values(Backend::Simulated, Backend::Usbmux),
                         korvid::test::backendName);

} // namespace

namespace {

// Whether the process has its own handler for SIGINT yet (the mask of caught signals in its
// status), so that a Ctrl-C sent now reaches the program rather than ending it outright.
bool catchesInterrupt(qint64 pid) {
    QFile status(QStringLiteral("/proc/%1/status").arg(pid));
    if (!status.open(QIODevice::ReadOnly))
        return false;
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith("SigCgt:"))
            return line.mid(7).trimmed().toULongLong(nullptr, 16) & (1ull << (SIGINT - 1));
    return false;
}

// Ctrl-C is heard before copying starts: here while the command waits for the device it was
// asked for (which would otherwise end only when the wait is over, with "no device").
TEST(TouchExportStop, CtrlCWhileWaitingForTheDeviceStops) {
    Dock dock(Dock::small(), {}, Backend::Simulated);
    dock.seal();
    const QString dest = korvid::test::freshDir(QStringLiteral("touch-stop"));
    QProcess p;
    p.start(korvid::test::binDir() + QStringLiteral("/ipod-export"),
            {QStringLiteral("touch:nothing-here"), dest});
    ASSERT_TRUE(p.waitForStarted());
    for (int i = 0; i < 5000 && p.state() == QProcess::Running && !catchesInterrupt(p.processId()); ++i)
        QThread::msleep(1);
    ASSERT_TRUE(catchesInterrupt(p.processId()));
    ::kill(pid_t(p.processId()), SIGINT);
    ASSERT_TRUE(p.waitForFinished(30000));
    const QByteArray err = p.readAllStandardError();
    EXPECT_EQ(p.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(p.exitCode(), 1);
    EXPECT_EQ(err, QByteArray("ERROR: stopped before anything was copied\n"));
    EXPECT_TRUE(treeDigest(dest).isEmpty());
}

} // namespace
