// The photo window's logic with an iPod touch: the real picbridge process started by the
// controller, the simulated dock or the real libimobiledevice at the device server, and the
// photo window's bus window. Tiles from each source, the export of each kind of tile, an unplug
// mid-export, and a photo library that cannot be read.

#include "DockFixture.h"
#include "PhotoFixture.h"

#include "Folders.h"
#include "PhotoKeys.h"
#include "PhotoPictures.h"
#include "PhotoProtocol.h"
#include "PhotoSample.h"
#include "QtBusWindow.h"
#include "QtPrinters.h"

#include <QFileInfo>
#include <QImageReader>
#include <QSignalSpy>
#include <QTest>

#include <sqlite3.h>

#include <cstring>

namespace phototest {
namespace {

using korvid::test::Backend;
using korvid::test::Dock;

QStringList keysOf(photo::MainController& c) {
    QStringList keys;
    for (int i = 0; i < c.tiles().count(); ++i)
        keys << c.tiles().key(i);
    return keys;
}

class TouchPhotos : public ::testing::TestWithParam<Backend> {
protected:
    void SetUp() override {
        resetPhotoSettings();
        out = korvid::test::freshDir(QStringLiteral("out"));
        for (const char* name :
             {"pdsq.ant", "pdsq.ant-wal", "pdsq.ant-shm", "pdst.ant", "pdbp.ant", "pdaq.ant"})
            QFile::remove(korvid::dataFolder() + QLatin1String(name));
        QDir(korvid::dataFolder() + QStringLiteral("camera")).removeRecursively();
    }
    void TearDown() override {
        if (controller)
            controller->FormClose();
        EXPECT_TRUE(korvid::test::waitGone(photo::kConnecterClass, photo::kConnecterTitle));
        bus.reset();
        controller.reset();
        dock.reset();
    }

    // The touch staged (changed by `edit` first), the window created, the touch plugged and its
    // first view loaded.
    void open(const sampleplayer::TouchDockOptions& options = {},
              const std::function<void(const QString& root)>& edit = {}) {
        dock = std::make_unique<Dock>(Dock::small(), options, GetParam());
        if (edit)
            edit(dock->stage + u'/' + touchName);
        dock->seal();
        controller = std::make_unique<photo::MainController>(view, prompter, shell);
        controller->TimerLoadData().setInterval(0);
        bus = std::make_unique<korvid::QtBusWindow>(
            photo::kMainWindowClass, photo::kMainWindowTitle,
            [this](quint32 m, quint64 w, qint64 l, const korvid::CopyData& d) -> qint64 {
                return controller->busProc(m, w, l, d);
            });
        controller->FormCreate();
        controller->SavePath = out;
        for (int t = 0;
             t < 10000 && !korvid::MessageBus::findWindow(photo::kConnecterClass, photo::kConnecterTitle);
             t += 10)
            QTest::qWait(10);
        if (beforePlug)
            beforePlug();
        QSignalSpy loaded(controller.get(), &photo::MainController::tilesLoaded);
        dock->plug(touchName);
        ASSERT_TRUE(loaded.wait(20000)) << "no tiles after the plug";
    }
    photo::MainController& c() { return *controller; }
    void load(const QString& button) {
        QSignalSpy loaded(controller.get(), &photo::MainController::tilesLoaded);
        c().ChangeView(button);
        if (loaded.isEmpty()) {
            ASSERT_TRUE(loaded.wait(10000));
        }
    }
    void exportAll() {
        c().SelectAllClick();
        QSignalSpy ended(controller.get(), &photo::MainController::exportEnded);
        c().CopyOutPhoto();
        ASSERT_TRUE(ended.wait(30000)) << "the export did not end";
        EXPECT_FALSE(c().Copying);
    }
    QByteArray device(const QString& relative) const { return dock->touchBytes(relative); }

    QString out;
    RecordingView view;
    korvid::ScriptedPrompter prompter;
    RecordingOpener shell;
    std::unique_ptr<Dock> dock;
    std::unique_ptr<photo::MainController> controller;
    std::unique_ptr<korvid::QtBusWindow> bus;
    std::function<void()> beforePlug;             // runs once the window is created, before the plug
    QString touchName = sampleplayer::kDockTouch; // the device plugged
};

TEST_P(TouchPhotos, LibraryAndCameraTilesExportAsTheDeviceFiles) {
    open();
    // The synced photos are rows of the journal only: read without it, the view would be empty.
    EXPECT_TRUE(c().GenericAssetView);
    EXPECT_EQ(keysOf(c()),
              (QStringList{QStringLiteral("PhotoDataSLASHSyncSLASH100SYNCFSLASHIMG_100DOTJPG"),
                           QStringLiteral("PhotoDataSLASHSyncSLASH100SYNCFSLASHIMG_101DOTJPG")}));
    EXPECT_EQ(view.notifier.last(), QStringLiteral("Photos in iPod."));
    // The 120 x 120 store's picture less its bars (115 x 115), fitted into the tile.
    EXPECT_EQ(tilePicture(c(), 0).size(), QSize(55, 55));
    EXPECT_EQ(c().tiles().rect(1), QRect(81, 10, 61, 61));
    exportAll();
    EXPECT_EQ(fileBytes(out + QStringLiteral("/PhotoDataSync100SYNCFIMG_100.JPG")),
              device(QStringLiteral("PhotoData/Sync/100SYNCF/IMG_100.JPG")));
    EXPECT_EQ(fileBytes(out + QStringLiteral("/PhotoDataSync100SYNCFIMG_101.JPG")),
              device(QStringLiteral("PhotoData/Sync/100SYNCF/IMG_101.JPG")));
    EXPECT_EQ(view.reports, QStringList{out});

    load(QStringLiteral("ButtonCamera"));
    EXPECT_EQ(keysOf(c()), (QStringList{QStringLiteral("DCIMSLASH100APPLESLASHIMG_0001"),
                                        QStringLiteral("DCIMSLASH100APPLESLASHIMG_0002"),
                                        QStringLiteral("DCIMSLASH100APPLESLASHIMG_0003"),
                                        QStringLiteral("DCIMSLASH100APPLESLASHIMG_0004")}));
    for (int i = 0; i < c().tiles().count(); ++i)
        EXPECT_EQ(tilePicture(c(), i).size(), QSize(55, 55)) << c().tiles().key(i).toStdString();
    EXPECT_EQ(view.notifier.last(), QStringLiteral("Photos in iPod Camera."));
    // The thumbnails were renamed on the first camera view.
    EXPECT_TRUE(QFileInfo::exists(c().CameraFolder + QStringLiteral("100APPLESLASHIMG_0001.JPG")));
    EXPECT_FALSE(QFileInfo::exists(c().CameraFolder + QStringLiteral("100APPLESLASHIMG_0001.THM")));
    exportAll();
    for (const char* name : {"IMG_0001.JPG", "IMG_0002.JPG", "IMG_0003.PNG", "IMG_0004.MOV"}) {
        EXPECT_EQ(fileBytes(out + QStringLiteral("/100APPLE") + QLatin1String(name)),
                  device(QStringLiteral("DCIM/100APPLE/") + QLatin1String(name)))
            << name;
    }
    EXPECT_EQ(view.notifier.last(), QStringLiteral("Copy Finished."));
    EXPECT_EQ(view.reports.size(), 2);
}

TEST_P(TouchPhotos, AlbumTilesOfTheClassicDatabaseExportInBothFormats) {
    // A drive player's database copy from earlier in the run must not stand in for the touch's.
    const QByteArray driveDatabase = fileBytes(samplePlayer() + QStringLiteral("/Photos/Photo Database"));
    beforePlug = [&] {
        QFile stale(korvid::dataFolder() + QStringLiteral("Pdbp.ant"));
        ASSERT_TRUE(stale.open(QIODevice::WriteOnly));
        stale.write(driveDatabase);
    };
    // Without the newer library the albums come from the classic database.
    open({}, [](const QString& root) {
        for (const char* name : {"Photos.sqlite", "Photos.sqlite-wal", "Photos.sqlite-shm"})
            QFile::remove(root + QStringLiteral("/PhotoData/") + QLatin1String(name));
    });
    EXPECT_FALSE(c().GenericAssetView);
    ASSERT_FALSE(view.albums.isEmpty());
    const QStringList ids = c().iPod().PhotoAlbumsItems[0].mid(1);
    EXPECT_EQ(keysOf(c()), ids);
    ASSERT_GE(ids.size(), 2);
    const sampleplayer::PhotoSample sample = sampleplayer::touchPhotoSample();
    for (const QString& id : ids) {
        EXPECT_TRUE(std::any_of(sample.touch.images.begin(), sample.touch.images.end(),
                                [&](const auto& im) { return im.id == id.toInt(); }))
            << "not an image of the touch: " << id.toStdString();
    }
    auto expected = [&](const QString& id, int mode) {
        for (const auto& p : sample.touchPictures)
            if (p.imageId == id.toInt() && p.mode == mode)
                return p.expected;
        return QImage();
    };

    // The export cuts the record's bars off every side of the stored rows; a reader of these
    // stores shows the rows from the top, side bars included. What both show of the picture:
    // the export's rows 0.. against the reader's rows from the vertical bar on.
    auto comparable = [&](const QString& id, int mode, const QImage& written) -> std::pair<QImage, QImage> {
        QString path;
        int32_t offset = 0, size = 0, vertical = 0, horizontal = 0;
        c().iPod().readImageDetailByIDAndMode(id.toInt(), mode - 15, path, offset, size, vertical,
                                              horizontal);
        const QImage shown = expected(id, mode);
        if (shown.isNull() || written.width() != shown.width() - 2 * horizontal ||
            written.height() != shown.height())
            return {shown, written};
        const int rows = shown.height() - vertical;
        return {shown.copy(horizontal, vertical, written.width(), rows),
                written.copy(0, 0, written.width(), rows)};
    };

    struct Case {
        int resolution;
        int format;
        const char* ext;
        int mode;
    } cases[] = {{2, 1, ".bmp", 18}, {3, 2, ".jpg", 17}};
    for (const Case& k : cases) {
        SCOPED_TRACE(k.ext);
        QDir(out).removeRecursively();
        QDir().mkpath(out);
        c().Resolution = k.resolution;
        c().FileFormat = k.format;
        c().ClearSelectClick();
        exportAll();
        for (const QString& id : ids) {
            const QImage written(out + u'/' + id + QLatin1String(k.ext));
            const auto [want, got] = comparable(id, k.mode, written);
            ASSERT_FALSE(want.isNull()) << id.toStdString();
            ASSERT_EQ(got.size(), want.size()) << id.toStdString();
            const PixelDifference d = pixelDifference(got, want);
            // 5-5-5 keeps 4 bits of red and 5 of the rest; JPEG adds its own loss.
            EXPECT_LE(d.mean, k.format == 1 ? 8.0 : 10.0) << id.toStdString();
            if (k.format == 1) {
                EXPECT_LE(d.max, 16) << id.toStdString();
            }
        }
    }

    // Big: the originals the database flags are copied whole, the others rendered from the
    // largest store.
    QDir(out).removeRecursively();
    QDir().mkpath(out);
    c().Resolution = 1;
    c().FileFormat = 2;
    exportAll();
    int originals = 0;
    for (const QString& id : ids) {
        const QString original = QStringLiteral("Photos/Full Resolution/IMG_%1.JPG").arg(id);
        if (!device(original).isEmpty()) {
            ++originals;
            EXPECT_EQ(fileBytes(out + u'/' + id + QStringLiteral(".JPG")), device(original))
                << id.toStdString();
        } else {
            const auto [want, got] = comparable(id, 19, QImage(out + u'/' + id + QStringLiteral(".jpg")));
            ASSERT_EQ(got.size(), want.size()) << id.toStdString();
            EXPECT_LE(pixelDifference(got, want).mean, 10.0) << id.toStdString();
        }
    }
    EXPECT_GT(originals, 0);
}

TEST_P(TouchPhotos, UnplugMidExportEndsItWithTheReport) {
    sampleplayer::TouchDockOptions slow;
    slow.readDelayMs = 30;
    slow.originalWidth = 1600;
    slow.cameraPictures = 8;
    open(slow);
    load(QStringLiteral("ButtonCamera"));
    ASSERT_EQ(c().tiles().count(), 8);
    c().SelectAllClick();
    QSignalSpy ended(controller.get(), &photo::MainController::exportEnded);
    c().CopyOutPhoto();
    for (int t = 0; t < 20000 && c().CopyIndex < 3; t += 5)
        QTest::qWait(5);
    dock->unplug(sampleplayer::kDockTouch);
    ASSERT_TRUE(ended.wait(20000));
    EXPECT_FALSE(c().Copying);
    EXPECT_FALSE(c().Connected);
    EXPECT_EQ(view.reports, QStringList{out});
    EXPECT_EQ(view.notifier.last(), QStringLiteral("iPod Touch Connection Lost."));
    // What was written is whole; the rest is missing, not cut. The connecter removes a cut file
    // once its request ends, which may come after the loss.
    for (int t = 0;
         t < 5000 && korvid::MessageBus::findWindow(photo::kConnecterClass, photo::kConnecterTitle) &&
         c().CopyIndex > 0 && QDir(out).entryInfoList(QDir::Files).size() > 0 &&
         QDir(out).entryInfoList(QDir::Files).constLast().size() == 0;
         t += 20)
        QTest::qWait(20);
    QTest::qWait(1200);
    const QStringList written = QDir(out).entryList(QDir::Files);
    EXPECT_LT(written.size(), 8);
    for (const QString& name : written) {
        const QString device = QStringLiteral("DCIM/100APPLE/") + name.mid(8);
        EXPECT_EQ(fileBytes(out + u'/' + name), dock->touchBytes(device)) << name.toStdString();
    }
    // The report says the touch went, after how many, and counts what was written.
    EXPECT_EQ(view.lastReport.ending, photo::ExportReport::Ending::Lost);
    EXPECT_EQ(view.lastReport.written, written.size());
    EXPECT_TRUE(view.lastReport.headline().startsWith(QStringLiteral("The iPod went away after ")));
    // The camera thumbnails went with the device.
    EXPECT_TRUE(QDir(c().CameraFolder).entryList(QDir::Files).isEmpty());
}

// A nearly full disk gave zero-byte and cut files under the photos' names, and "Copy Finished.".
TEST_P(TouchPhotos, AFullDiskFailsTheFilesWithTheReason) {
    // The same content as the touch will hold: the disk fills during the second picture.
    const QString probe = korvid::test::freshDir(QStringLiteral("probe"));
    sampleplayer::writeTouchPhotos(probe, {});
    const QByteArray first = fileBytes(probe + QStringLiteral("/DCIM/100APPLE/IMG_0001.JPG"));
    ASSERT_FALSE(first.isEmpty());
    using korvid::test::EnvGuard;
    const EnvGuard preload("LD_PRELOAD",
                           QFile::encodeName(korvid::test::binDir() + QStringLiteral("/korvid_diskfull.so")));
    const EnvGuard full("KORVID_TEST_FULL_DISK", QFile::encodeName(out));
    const EnvGuard after("KORVID_TEST_FULL_DISK_AFTER", QByteArray::number(first.size() + 10));
    const EnvGuard asan("ASAN_OPTIONS", qgetenv("ASAN_OPTIONS") + ":verify_asan_link_order=0");
    open();
    load(QStringLiteral("ButtonCamera"));
    ASSERT_EQ(c().tiles().count(), 4);
    exportAll();
    // Every later photo would fail the same way: the export ends there.
    EXPECT_EQ(view.notifier.last(), QStringLiteral("Copy failed: disk full"));
    EXPECT_EQ(view.lastReport.ending, photo::ExportReport::Ending::Failed);
    EXPECT_EQ(view.lastReport.written, 1);
    EXPECT_EQ(view.lastReport.failure, QStringLiteral("disk full"));
    EXPECT_EQ(QDir(out).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
              QStringList{QStringLiteral("100APPLEIMG_0001.JPG")});
    EXPECT_EQ(fileBytes(out + QStringLiteral("/100APPLEIMG_0001.JPG")), first);
}

// A camera or library file went straight to its name in the folder, over a file of the user's.
TEST_P(TouchPhotos, AFileOfTheUsersIsKeptAndTheCopyTakesAFreeName) {
    const QByteArray users = "the user's own picture";
    {
        QFile f(out + QStringLiteral("/100APPLEIMG_0001.JPG"));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(users);
    }
    open();
    load(QStringLiteral("ButtonCamera"));
    exportAll();
    EXPECT_EQ(fileBytes(out + QStringLiteral("/100APPLEIMG_0001.JPG")), users);
    EXPECT_EQ(fileBytes(out + QStringLiteral("/100APPLEIMG_0001(1).JPG")),
              device(QStringLiteral("DCIM/100APPLE/IMG_0001.JPG")));
    EXPECT_EQ(view.notifier.last(), QStringLiteral("Copy Finished."));
}

// Requests that found nothing on the touch ended as "Copy Finished.".
TEST_P(TouchPhotos, PhotosTheTouchDoesNotHaveAreCountedAsFailed) {
    // Two thumbnails whose originals are not on the touch (the first layout fetches them anyway).
    open({}, [](const QString& root) {
        for (const char* name : {"IMG_0001.JPG", "IMG_0002.JPG"})
            QFile::remove(root + QStringLiteral("/DCIM/100APPLE/") + QLatin1String(name));
    });
    load(QStringLiteral("ButtonCamera"));
    ASSERT_EQ(c().tiles().count(), 4);
    exportAll();
    EXPECT_EQ(view.notifier.last(), QStringLiteral("Copied 2 of 4 photos, 2 not copied"));
    EXPECT_EQ(view.lastReport.ending, photo::ExportReport::Ending::Finished);
    EXPECT_EQ(view.lastReport.written, 2);
    ASSERT_EQ(view.lastReport.failed(), 2);
    EXPECT_EQ(view.lastReport.itemLines()[0],
              QStringLiteral("Failed: 100APPLEIMG_0001: not found on the iPod touch"));
}

// A photo without a picture of the chosen size was left out without a word.
TEST_P(TouchPhotos, APhotoWithoutTheChosenSizeIsSkippedAndSaidSo) {
    open({}, [](const QString& root) {
        for (const char* name : {"Photos.sqlite", "Photos.sqlite-wal", "Photos.sqlite-shm"})
            QFile::remove(root + QStringLiteral("/PhotoData/") + QLatin1String(name));
        // The first image's picture of the store F3011 (Small) gets a size no picture has.
        QFile db(root + QStringLiteral("/Photos/Photo Database"));
        ASSERT_TRUE(db.open(QIODevice::ReadWrite));
        QByteArray bytes = db.readAll();
        for (qsizetype at = bytes.indexOf("mhni"); at >= 0; at = bytes.indexOf("mhni", at + 4)) {
            int32_t format = 0;
            std::memcpy(&format, bytes.constData() + at + 16, 4);
            if (format != 3011)
                continue;
            const int32_t odd = 12345;
            std::memcpy(bytes.data() + at + 24, &odd, 4);
            std::memcpy(bytes.data() + at + 40, &odd, 4);
            break;
        }
        db.seek(0);
        db.write(bytes);
    });
    const int n = c().tiles().count();
    ASSERT_GE(n, 2);
    c().Resolution = 3;
    exportAll();
    EXPECT_EQ(view.notifier.last(), QStringLiteral("Copied %1 of %2 photos, 1 not copied").arg(n - 1).arg(n));
    ASSERT_EQ(view.lastReport.skipped(), 1);
    EXPECT_EQ(view.lastReport.itemLines()[0],
              QStringLiteral("Skipped: Photo %1: no picture of the chosen size").arg(c().tiles().key(0)));
}

// One library row whose thumbnail slot lies past the camera store ended the whole view.
TEST_P(TouchPhotos, ALibraryRowPastTheStoreIsLeftOutAndCounted) {
    open({}, [](const QString& root) {
        // Opened and closed once, the journal is folded into the database file.
        sqlite3* db = nullptr;
        ASSERT_EQ(sqlite3_open(
                      QFile::encodeName(root + QStringLiteral("/PhotoData/Photos.sqlite")).constData(), &db),
                  SQLITE_OK);
        EXPECT_EQ(
            sqlite3_exec(db,
                         "UPDATE ZGENERICASSET SET ZTHUMBNAILINDEX = 99999 WHERE Z_PK = (SELECT MIN(Z_PK) "
                         "FROM ZGENERICASSET WHERE ZSAVEDASSETTYPE = 256)",
                         nullptr, nullptr, nullptr),
            SQLITE_OK)
            << sqlite3_errmsg(db);
        EXPECT_EQ(sqlite3_changes(db), 1);
        sqlite3_close(db);
    });
    EXPECT_TRUE(c().GenericAssetView);
    EXPECT_EQ(keysOf(c()), QStringList{QStringLiteral("PhotoDataSLASHSyncSLASH100SYNCFSLASHIMG_101DOTJPG")});
    EXPECT_EQ(view.notifier.last(), QStringLiteral("1 of 2 photos unreadable in iPod"));
}

// The library's journal shrinking while it was read counted as a lost device: no photos.
TEST_P(TouchPhotos, ALibraryJournalThatShrinksIsFetchedAgain) {
    beforePlug = [this] {
        dock->shrink(QStringLiteral("PhotoData/Photos.sqlite-wal"), 1);
    };
    open();
    // The synced rows are in the journal only: they are there when it came whole.
    EXPECT_TRUE(c().GenericAssetView);
    EXPECT_EQ(keysOf(c()),
              (QStringList{QStringLiteral("PhotoDataSLASHSyncSLASH100SYNCFSLASHIMG_100DOTJPG"),
                           QStringLiteral("PhotoDataSLASHSyncSLASH100SYNCFSLASHIMG_101DOTJPG")}));
    EXPECT_EQ(fileBytes(korvid::dataFolder() + QStringLiteral("pdsq.ant-wal")),
              device(QStringLiteral("PhotoData/Photos.sqlite-wal")));
}

INSTANTIATE_TEST_SUITE_P(Backends, TouchPhotos, testing::Values(Backend::Simulated, Backend::Usbmux),
                         korvid::test::backendName);

// Makes a database file with `sql` run in it and returns its bytes.
QByteArray databaseBytes(const char* sql) {
    const QString path = korvid::test::freshDir(QStringLiteral("db")) + QStringLiteral("/made.sqlite");
    sqlite3* db = nullptr;
    EXPECT_EQ(sqlite3_open(QFile::encodeName(path).constData(), &db), SQLITE_OK);
    EXPECT_EQ(sqlite3_exec(db, sql, nullptr, nullptr, nullptr), SQLITE_OK) << sqlite3_errmsg(db);
    sqlite3_close(db);
    return fileBytes(path);
}

// An iPod touch of iOS 15: camera pictures without thumbnail files (HEIC, some turned by their
// irot; JPEG, one with an Exif turn; a movie), synced pictures, and a library in the newer asset
// table without the 120 x 120 store.
class ModernTouchPhotos : public TouchPhotos {
protected:
    void SetUp() override {
        TouchPhotos::SetUp();
        touchName = sampleplayer::modernTouchName(sampleplayer::MediaLayout::Ios15);
        // The same pictures the dock's touch holds, for what each shows upright.
        made = sampleplayer::writeModernTouchPhotos(korvid::test::freshDir(QStringLiteral("made")), 6, 640);
    }
    QByteArray deviceFile(const QString& relative) const {
        const QString staged = dock->stage + u'/' + touchName;
        return fileBytes((QFileInfo::exists(staged) ? staged : dock->dock + u'/' + touchName) + u'/' +
                         relative);
    }
    // The camera picture `item` as a person sees it (the sample's picture upright).
    static QImage upright(const sampleplayer::ModernCameraItem& item, int number) {
        return sampleplayer::samplePicture(number, item.shown.width(), item.shown.height(), 13);
    }
    sampleplayer::ModernTouchPhotos made;
};

TEST_P(ModernTouchPhotos, CameraRollAndLibraryShowAndExportAsOriginalsJpegAndBmp) {
    sampleplayer::TouchDockOptions options;
    options.modern = {sampleplayer::MediaLayout::Ios15};
    open(options);
    ASSERT_EQ(made.camera.size(), 6);
    // The library: the synced pictures, from the asset table of iOS 14 and later; no store,
    // so their tiles come from the pictures the connecter copied.
    EXPECT_TRUE(c().GenericAssetView);
    EXPECT_EQ(keysOf(c()),
              (QStringList{QStringLiteral("PhotoDataSLASHSyncSLASH100SYNCFSLASHIMG_200DOTJPG"),
                           QStringLiteral("PhotoDataSLASHSyncSLASH100SYNCFSLASHIMG_201DOTJPG")}));
    EXPECT_EQ(view.notifier.last(), QStringLiteral("Photos in iPod."));
    for (int i = 0; i < 2; ++i)
        EXPECT_EQ(tilePicture(c(), i).size(), QSize(55, 41)) << i;
    exportAll();
    for (const char* name : {"IMG_200.JPG", "IMG_201.JPG"})
        EXPECT_EQ(fileBytes(out + QStringLiteral("/PhotoDataSync100SYNCF") + QLatin1String(name)),
                  deviceFile(QStringLiteral("PhotoData/Sync/100SYNCF/") + QLatin1String(name)))
            << name;

    load(QStringLiteral("ButtonCamera"));
    QStringList keys;
    for (const auto& item : made.camera)
        keys << QStringLiteral("DCIMSLASH100APPLESLASH") + item.path.section(u'/', -1);
    ASSERT_EQ(keysOf(c()), keys);
    EXPECT_EQ(view.notifier.last(), QStringLiteral("Photos in iPod Camera."));
    // Tiles fitted into 55 x 55, upright; the movie gets the video tile.
    for (int i = 0; i < 6; ++i) {
        const auto& item = made.camera[i];
        const QImage tile = tilePicture(c(), i);
        SCOPED_TRACE(item.path.toStdString());
        ASSERT_FALSE(tile.isNull());
        EXPECT_EQ(tile.size(), item.video ? QSize(55, 55) : item.shown.scaled(55, 55, Qt::KeepAspectRatio));
        if (!item.video) {
            EXPECT_LE(
                pixelDifference(
                    tile,
                    upright(item, i + 1).scaled(tile.size(), Qt::IgnoreAspectRatio, Qt::SmoothTransformation))
                    .mean,
                24.0);
        }
    }

    // Originals: Big with "Backup Full Resolution" copies the files as they are, HEIC included.
    exportAll();
    for (const auto& item : made.camera)
        EXPECT_EQ(fileBytes(out + QStringLiteral("/100APPLE") + item.path.section(u'/', -1)),
                  deviceFile(item.path))
            << item.path.toStdString();
    EXPECT_EQ(view.notifier.last(), QStringLiteral("Copy Finished."));

    // JPEG at Big without the originals: each picture whole and upright; BMP at Mid: fitted into
    // 160 x 120. The movie is copied as it is either way.
    struct Case {
        int resolution;
        int format;
        const char* ext;
        QSize box;
        double tolerance;
    } cases[] = {{1, 2, ".jpg", QSize(), 12.0}, {2, 1, ".bmp", QSize(160, 120), 16.0}};
    view.fullResolution = false;
    for (const Case& k : cases) {
        SCOPED_TRACE(k.ext);
        QDir(out).removeRecursively();
        QDir().mkpath(out);
        c().Resolution = k.resolution;
        c().FileFormat = k.format;
        c().ClearSelectClick();
        exportAll();
        EXPECT_EQ(view.notifier.last(), QStringLiteral("Copy Finished."));
        QStringList expected;
        for (int i = 0; i < 6; ++i) {
            const auto& item = made.camera[i];
            const QString base = QStringLiteral("100APPLE") + QFileInfo(item.path).completeBaseName();
            if (item.video) {
                expected << base + QStringLiteral(".MOV");
                EXPECT_EQ(fileBytes(out + u'/' + expected.last()), deviceFile(item.path));
                continue;
            }
            expected << base + QLatin1String(k.ext);
            SCOPED_TRACE(expected.last().toStdString());
            const QImage written(out + u'/' + expected.last());
            const QSize size = k.box.isEmpty() ? item.shown : item.shown.scaled(k.box, Qt::KeepAspectRatio);
            ASSERT_EQ(written.size(), size);
            EXPECT_LE(pixelDifference(
                          written,
                          upright(item, i + 1).scaled(size, Qt::IgnoreAspectRatio, Qt::SmoothTransformation))
                          .mean,
                      k.tolerance);
        }
        expected.sort();
        EXPECT_EQ(QDir(out).entryList(QDir::Files, QDir::Name), expected);
    }
}

// A picture that cannot be decoded fails alone: a blank tile, and the export names it and goes
// on; its original is still copied as it is.
TEST_P(ModernTouchPhotos, AMalformedPictureFailsAlone) {
    sampleplayer::TouchDockOptions options;
    options.modern = {sampleplayer::MediaLayout::Ios15};
    open(options, [](const QString& root) {
        const QString roll = root + QStringLiteral("/DCIM/100APPLE/");
        QFile cut(roll + QStringLiteral("IMG_0003.JPG")); // a JPEG cut after its first bytes
        ASSERT_TRUE(cut.resize(600));
        QFile heic(roll + QStringLiteral("IMG_0001.HEIC")); // a HEIC whose size box claims 100,000 x 100,000
        ASSERT_TRUE(heic.open(QIODevice::ReadWrite));
        QByteArray bytes = heic.readAll();
        const qsizetype ispe = bytes.indexOf("ispe");
        ASSERT_GT(ispe, 0);
        for (int side = 0; side < 2; ++side)
            for (int b = 0; b < 4; ++b)
                bytes[ispe + 8 + 4 * side + b] = char((100000u >> (24 - 8 * b)) & 0xff);
        heic.seek(0);
        heic.write(bytes);
    });
    load(QStringLiteral("ButtonCamera"));
    ASSERT_EQ(c().tiles().count(), 6);
    for (int i = 0; i < 6; ++i)
        tilePicture(c(), i);
    EXPECT_TRUE(c().tileUnreadable(0));
    EXPECT_TRUE(c().tileUnreadable(2));
    EXPECT_EQ(c().thumbnails().unreadableCount(), 2);

    view.fullResolution = false; // JPEG of the whole pictures
    exportAll();
    const photo::ExportReport& report = c().lastReport();
    EXPECT_EQ(report.written, 4);
    EXPECT_EQ(report.failed(), 2);
    QStringList reasons;
    for (const auto& item : report.items)
        reasons << item.reason;
    // Refused from the size box, before any pixel (libheif is given the same side limit).
    EXPECT_TRUE(reasons.join(u'|').contains(QStringLiteral("100000x100000 exceeds the maximum")))
        << reasons.join(u'|').toStdString();
    EXPECT_EQ(QDir(out).entryList(QDir::Files).size(), 4);
    view.fullResolution = true; // the originals, as they are
    c().ClearSelectClick();
    exportAll();
    EXPECT_EQ(c().lastReport().written, 6);
    EXPECT_EQ(fileBytes(out + QStringLiteral("/100APPLEIMG_0003.JPG")),
              deviceFile(QStringLiteral("DCIM/100APPLE/IMG_0003.JPG")));
}

INSTANTIATE_TEST_SUITE_P(Backends, ModernTouchPhotos, testing::Values(Backend::Simulated, Backend::Usbmux),
                         korvid::test::backendName);

class TouchLibraryBadInput : public TouchPhotos {};

TEST_P(TouchLibraryBadInput, AnUnreadableLibraryEndsTheViewWithAReason) {
    struct Case {
        const char* name;
        QByteArray bytes;
        const char* reason;
    } cases[] = {
        {"not a database", QByteArray(8192, 'x'), "file is not a database"},
        {"other tables", QByteArray(), "no photo table"},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        open({}, [&](const QString& root) {
            const QString db = root + QStringLiteral("/PhotoData/Photos.sqlite");
            for (const char* s : {"", "-wal", "-shm"})
                QFile::remove(db + QLatin1String(s));
            QByteArray bytes = k.bytes;
            if (bytes.isEmpty()) // a real database without either table
                bytes = databaseBytes("create table Other(a); insert into Other values(1);");
            QFile f(db);
            ASSERT_TRUE(f.open(QIODevice::WriteOnly));
            f.write(bytes);
            // No camera roll: the camera view reads the library.
            QDir(root + QStringLiteral("/PhotoData/100APPLE")).removeRecursively();
            QDir(root + QStringLiteral("/DCIM/100APPLE/.MISC")).removeRecursively();
            QFile::remove(root + QStringLiteral("/DCIM/100APPLE/IMG_0002.THM"));
        });
        EXPECT_TRUE(c().ReceivedFiles[1]);
        load(QStringLiteral("ButtonCamera"));
        EXPECT_EQ(c().tiles().count(), 0);
        EXPECT_TRUE(view.notifier.last().startsWith(QStringLiteral("Photo library unreadable")))
            << view.notifier.last().toStdString();
        TearDown();
        view = RecordingView();
    }
}

INSTANTIATE_TEST_SUITE_P(Backends, TouchLibraryBadInput, testing::Values(Backend::Simulated),
                         korvid::test::backendName);

class TouchOlderLibrary : public TouchPhotos {};

TEST_P(TouchOlderLibrary, PhotoTableRowsBecomeCameraTiles) {
    const QByteArray older =
        databaseBytes("create table Photo(title, directory, filename, thumbnailIndex);"
                      "insert into Photo values('IMG_0001.JPG', 'DCIM/100APPLE', 'IMG_0001.JPG', 1);"
                      "insert into Photo values('IMG_0002.JPG', 'DCIM/100APPLE', 'x', 'two');"
                      "insert into Photo values('IMG-3.JPG', 'DCIM/100APPLE', 'x', '0');");
    open({}, [&](const QString& root) {
        const QString db = root + QStringLiteral("/PhotoData/Photos.sqlite");
        for (const char* s : {"", "-wal", "-shm"})
            QFile::remove(db + QLatin1String(s));
        QFile f(db);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(older);
        QDir(root + QStringLiteral("/PhotoData/100APPLE")).removeRecursively();
        QDir(root + QStringLiteral("/DCIM/100APPLE/.MISC")).removeRecursively();
        QFile::remove(root + QStringLiteral("/DCIM/100APPLE/IMG_0002.THM"));
    });
    load(QStringLiteral("ButtonCamera"));
    // A thumbnail index that is not a number drops its row; only "/" is encoded in these keys.
    EXPECT_EQ(keysOf(c()), (QStringList{QStringLiteral("DCIMSLASH100APPLESLASHIMG_0001.JPG"),
                                        QStringLiteral("DCIMSLASH100APPLESLASHIMG-3.JPG")}));
    EXPECT_EQ(view.notifier.last(), QStringLiteral("Photos in iPod Camera."));
    exportAll();
    EXPECT_EQ(fileBytes(out + QStringLiteral("/100APPLEIMG_0001.JPG")),
              device(QStringLiteral("DCIM/100APPLE/IMG_0001.JPG")));
}

INSTANTIATE_TEST_SUITE_P(Backends, TouchOlderLibrary, testing::Values(Backend::Simulated),
                         korvid::test::backendName);

TEST(PhotoKeys, EncodeAndDecode) {
    using photo::keys::fileCopyOf;
    EXPECT_EQ(photo::keys::assetKey(QStringLiteral("DCIM/100APPLE"), QStringLiteral("IMG_0001.JPG")),
              QStringLiteral("DCIMSLASH100APPLESLASHIMG_0001DOTJPG"));
    EXPECT_EQ(photo::keys::cameraKey(QStringLiteral("100APPLESLASHIMG_0001")),
              QStringLiteral("DCIMSLASH100APPLESLASHIMG_0001"));
    const auto camera = fileCopyOf(QStringLiteral("DCIMSLASH100APPLESLASHIMG_0001"));
    ASSERT_TRUE(camera);
    EXPECT_EQ(camera->devicePath, QStringLiteral("/DCIM/100APPLE/IMG_0001"));
    EXPECT_EQ(camera->fileName, QStringLiteral("100APPLEIMG_0001"));
    const auto lib = fileCopyOf(photo::keys::assetKey(QStringLiteral("a-b"), QStringLiteral("c.d")));
    ASSERT_TRUE(lib);
    EXPECT_EQ(lib->fileName, QStringLiteral("a-bc.d"));
    EXPECT_EQ(lib->devicePath, QStringLiteral("/a-b/c.d"));
    // Keys that would leave the export folder or split the request elsewhere.
    for (const QString& bad :
         {photo::keys::assetKey(QString(), QStringLiteral("..")), QStringLiteral("DOTDOT"),
          QStringLiteral("DCIMSLASH"), QStringLiteral("a\\..\\..\\b"), QStringLiteral("x\ny"),
          QStringLiteral("a&^###$$b"), QStringLiteral("a!@#$%^&b")})
        EXPECT_FALSE(fileCopyOf(bad)) << bad.toStdString();
}

} // namespace
} // namespace phototest
