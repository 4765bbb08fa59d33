// The photo window's logic with a recording view: settings, players on drives, the connecter's
// statuses, album tiles, the selection gestures, the drive export and the update reply.

#include "PhotoFixture.h"

#include "Folders.h"
#include "PhotoProtocol.h"
#include "QtPrinters.h"
#include "Settings.h"
#include "WindowMessages.h"

#include <QDir>
#include <QFileInfo>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QThread>
#include <QTimer>

#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace phototest {
namespace {

class PhotoController : public ::testing::Test {
protected:
    void SetUp() override {
        resetPhotoSettings();
        out = korvid::test::freshDir(QStringLiteral("out"));
    }
    void TearDown() override {
        controller.reset();
        qunsetenv("KORVID_DRIVES");
    }

    // A controller started on `drives` as the window starts it, its album tiles loaded.
    void open(const QString& drives, bool waitForTiles = true) {
        qputenv("KORVID_DRIVES", drives.toUtf8());
        controller = std::make_unique<photo::MainController>(view, prompter, shell);
        controller->TimerLoadData().setInterval(0);
        QSignalSpy loaded(controller.get(), &photo::MainController::tilesLoaded);
        controller->FormCreate();
        controller->FormShow();
        if (waitForTiles) {
            ASSERT_TRUE(loaded.wait(10000));
        }
    }

    photo::MainController& c() { return *controller; }
    const photo::TileSet& tiles() { return c().tiles(); }
    QStringList keys() {
        QStringList k;
        for (int i = 0; i < tiles().count(); ++i)
            k << tiles().key(i);
        return k;
    }
    QPoint centreOf(int i) { return tiles().rect(i).center(); }
    void click(QPoint content) {
        c().TileMouseDown(Qt::LeftButton, false, content, 0);
        c().TileMouseUp(content, 0);
    }
    void status(const QByteArray& text) {
        c().windowProc(korvid::WM_COPYDATA, 0, 0, korvid::CopyData{0, text + QByteArray(1, '\0')});
    }
    // Runs `action` and waits until it has led to a load of tiles.
    void andTiles(const std::function<void()>& action) {
        QSignalSpy loaded(controller.get(), &photo::MainController::tilesLoaded);
        action();
        if (loaded.isEmpty()) {
            ASSERT_TRUE(loaded.wait(10000));
        }
    }

    QString out;
    RecordingView view;
    korvid::ScriptedPrompter prompter;
    RecordingOpener shell;
    std::unique_ptr<photo::MainController> controller;
};

TEST_F(PhotoController, SettingsHaveTheirDefaultsAndSurviveARestart) {
    open(QString(), false);
    const QString documents = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    EXPECT_EQ(c().SavePath, documents + QStringLiteral("/Korvid/Korvid iPod Copy/"));
    EXPECT_TRUE(QFileInfo(c().SavePath).isDir()); // made on first use
    EXPECT_EQ(view.options.resolution, 1);
    EXPECT_EQ(view.options.fileFormat, 2);
    EXPECT_EQ(view.options.viewCategory, 2);
    EXPECT_TRUE(view.options.backupFullResolution);
    EXPECT_EQ(view.notifier.last(), QStringLiteral("Please connect your iPod"));

    prompter.answerFolder(korvid::Prompter::FolderChoice{out, QStringLiteral("out")});
    c().ButtonOpenClick();
    EXPECT_EQ(view.path, out);
    c().ResolutionClick(3);
    c().FileFormatClick(1);
    c().ViewRadioClick(1);
    view.fullResolution = false;
    c().FormClose();

    RecordingView again;
    photo::MainController second(again, prompter, shell);
    second.FormShow();
    EXPECT_EQ(again.options.savePath, out);
    EXPECT_EQ(again.options.resolution, 3);
    EXPECT_EQ(again.options.fileFormat, 1);
    EXPECT_EQ(again.options.viewCategory, 1);
    EXPECT_FALSE(again.options.backupFullResolution);

    // A saved folder that was deleted meanwhile gives the default again.
    ASSERT_TRUE(QDir(out).removeRecursively());
    photo::MainController third(again, prompter, shell);
    EXPECT_EQ(third.SavePath, documents + QStringLiteral("/Korvid/Korvid iPod Copy/"));
}

TEST_F(PhotoController, NotifierCutsLongTextsAt46Characters) {
    const QString t46(46, QLatin1Char('a'));
    EXPECT_EQ(photo::MainController::notifierText(t46), t46);
    EXPECT_EQ(photo::MainController::notifierText(t46 + QLatin1Char('b')), t46 + QStringLiteral("..."));
}

TEST_F(PhotoController, TheLaterOfTwoPlayersIsTheOneUsed) {
    const QString first = samplePlayer(1);
    const QString second = samplePlayer(6);
    open(first + QLatin1Char(':') + second);
    EXPECT_EQ(c().iPod().drive(), second);
    EXPECT_TRUE(c().Connected);
    EXPECT_EQ(view.albums.size(), 4);
    EXPECT_TRUE(view.notifier.contains(QStringLiteral("iPod connected.")));
    // The database goes to the data folder as the player holds it, but only once the first
    // screen's pictures are answered: it must not hold them up.
    const QString copy = korvid::dataFolder() + QStringLiteral("Pdbp.ant");
    EXPECT_FALSE(QFileInfo::exists(copy));
    QSignalSpy copied(&c(), &photo::MainController::databaseCopyEnded);
    c().tilesInView(0, 1);
    EXPECT_FALSE(tilePicture(c(), 0).isNull());
    EXPECT_FALSE(tilePicture(c(), 1).isNull());
    ASSERT_TRUE(copied.count() > 0 || copied.wait(10000));
    EXPECT_TRUE(c().PhotoDatabaseCopied);
    EXPECT_EQ(fileBytes(copy), fileBytes(second + QStringLiteral("/Photos/Photo Database")));
    EXPECT_FALSE(QFileInfo::exists(korvid::dataFolder() + photo::MainController::kDatabaseCopyPart));
}

TEST_F(PhotoController, AlbumTilesArePlacedRowByRowForBothSizes) {
    open(samplePlayer(6));
    const int n = int(c().iPod().PhotoAlbumsItems[0].size()) - 1;
    ASSERT_EQ(n, 6);
    struct Case {
        int view;
        QSize tile;
        int perRow; // in an area 472 wide
    };
    for (const Case& k : {Case{2, {56, 47}, 7}, Case{1, {136, 94}, 3}}) {
        c().ViewRadioClick(k.view);
        ASSERT_EQ(tiles().count(), n);
        EXPECT_EQ(view.tileCount, n);
        for (int i = 0; i < n; ++i) {
            const int step = k.tile.width() + 10;
            const QRect expected(10 + (i % k.perRow) * step, 10 + (i / k.perRow) * (k.tile.height() + 10),
                                 k.tile.width(), k.tile.height());
            EXPECT_EQ(tiles().rect(i), expected) << "view " << k.view << " tile " << i;
            EXPECT_EQ(view.grid.rect(i), expected);
            EXPECT_EQ(tiles().key(i), c().iPod().PhotoAlbumsItems[0][i + 1]);
        }
        EXPECT_EQ(view.notifier.last(), QStringLiteral("Photos in album Photo Library"));
    }
}

TEST_F(PhotoController, OnePhotoAndEmptyAlbumsGiveTheirTexts) {
    open(samplePlayer(1));
    // "Trip to the Sea" of a one-image library: the image is in the library album only.
    view.album = 0;
    c().AlbumListClick();
    ASSERT_EQ(tiles().count(), 1);
    EXPECT_EQ(tiles().rect(0).topLeft(), QPoint(10, 10));
    for (int a = 1; a < view.albums.size(); ++a) {
        if (c().iPod().PhotoAlbumsItems[a].size() > 1)
            continue;
        view.album = a;
        c().AlbumListClick();
        EXPECT_EQ(tiles().count(), 0);
        EXPECT_EQ(view.notifier.last(), QStringLiteral("Photos in album ") + view.albums[a]);
    }
    view.album = -1;
    c().AlbumListClick();
    EXPECT_EQ(view.notifier.last(), QStringLiteral("No image in your iPod Photo Library"));
}

// A copy of a sample player that the test may change.
QString copyOfPlayer(const QString& source, const QString& name) {
    const QString player = korvid::test::freshDir(name);
    QDirIterator it(source, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString from = it.next();
        const QString to = player + QLatin1Char('/') + QDir(source).relativeFilePath(from);
        QDir().mkpath(QFileInfo(to).path());
        QFile::copy(from, to);
    }
    return player;
}

TEST_F(PhotoController, ACutStoreMarksItsPhotosUnreadable) {
    const QString player = copyOfPlayer(samplePlayer(6), QStringLiteral("cut"));
    // Thumbnail stores cut to half: the pictures past the cut cannot be read.
    QDirIterator stores(player + QStringLiteral("/Photos/Thumbs"), QDir::Files);
    while (stores.hasNext()) {
        QFile f(stores.next());
        ASSERT_TRUE(f.open(QIODevice::ReadWrite));
        ASSERT_TRUE(f.resize(f.size() / 2));
    }
    open(player);
    ASSERT_EQ(tiles().count(), 6); // every photo keeps its tile, to be marked or shown
    int unreadable = 0;
    for (int i = 0; i < 6; ++i) {
        const QImage picture = tilePicture(c(), i);
        EXPECT_EQ(picture.isNull(), c().tileUnreadable(i)) << i;
        unreadable += c().tileUnreadable(i) ? 1 : 0;
    }
    EXPECT_GT(unreadable, 0);
    EXPECT_LT(unreadable, 6);
    EXPECT_EQ(view.notifier.last(), QStringLiteral("%1 photos unreadable in Photo Library").arg(unreadable));
}

TEST_F(PhotoController, PicturesAreReadForTheTilesInViewOnly) {
    open(samplePlayer(60));
    ASSERT_EQ(tiles().count(), 60);
    // Nothing is decoded before the view asks; then the screen asked for and one each side.
    EXPECT_EQ(c().thumbnails().cachedCount(), 0);
    for (int i = 20; i < 30; ++i)
        ASSERT_FALSE(tilePicture(c(), i).isNull()) << i;
    c().tilesInView(20, 29);
    for (int t = 0; t < 5000 && c().thumbnails().cachedCount() < 30; t += 2) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 2);
        QThread::msleep(2);
    }
    EXPECT_EQ(c().thumbnails().cachedCount(), 30);
    for (int i = 10; i < 40; ++i)
        EXPECT_FALSE(c().tilePicture(i).isNull()) << i;
    EXPECT_TRUE(c().tilePicture(0).isNull());
}

TEST_F(PhotoController, SelectionGestures) {
    open(samplePlayer(6));
    ASSERT_EQ(tiles().count(), 6);
    // A click toggles the tile under it.
    click(centreOf(2));
    EXPECT_TRUE(tiles().selected(2));
    click(centreOf(4));
    EXPECT_EQ(c().selection(), QStringList({tiles().key(2), tiles().key(4)}));
    click(centreOf(2));
    EXPECT_EQ(c().selection(), QStringList({tiles().key(4)}));
    // A click on empty space clears everything.
    click(QPoint(5, 5));
    EXPECT_TRUE(c().selection().isEmpty());

    // A rectangle inside one tile selects it; one on a tile's exact edges does not.
    const QRect r = tiles().rect(1);
    c().TileMouseDown(Qt::LeftButton, false, r.topLeft() + QPoint(3, 3), 0);
    c().TileMouseUp(r.topLeft() + QPoint(8, 9), 0);
    EXPECT_EQ(c().selection(), QStringList({tiles().key(1)}));
    c().ClearSelectClick();
    c().TileMouseDown(Qt::LeftButton, false, r.topLeft(), 0);
    c().TileMouseUp(QPoint(r.left() + r.width(), r.top() + r.height()), 0);
    EXPECT_TRUE(c().selection().isEmpty());

    // Shift extends from the last press.
    c().TileMouseDown(Qt::LeftButton, false, centreOf(0), 0);
    c().TileMouseUp(centreOf(0), 0);
    c().TileMouseDown(Qt::LeftButton, true, centreOf(3), 0);
    EXPECT_EQ(c().selection().size(), 4);

    // Select All, Invert, Clear.
    c().SelectAllClick();
    EXPECT_EQ(c().selection().size(), 6);
    c().ClearSelectClick();
    click(centreOf(5));
    c().InvertSelectClick();
    EXPECT_EQ(c().selection().size(), 5);
    EXPECT_FALSE(tiles().selected(5));
    c().ClearSelectClick();
    EXPECT_TRUE(c().selection().isEmpty());
}

TEST_F(PhotoController, ADragKeepsItsStartOnTheContentWhileTheBoxScrolls) {
    open(samplePlayer(6));
    // Pressed on tile 0 at scroll 0, released on tile 1's place after a scroll of 30: the start
    // moved up with the content, so the rectangle spans from tile 0 to where tile 1 now is.
    const QPoint start = centreOf(0);
    c().TileMouseDown(Qt::LeftButton, false, start, 0);
    const QPoint endContent = centreOf(1);
    c().TileMouseUp(endContent - QPoint(0, 30), 30);
    EXPECT_EQ(c().selection(), QStringList({tiles().key(0), tiles().key(1)}));
}

// Sets the image identifier of the `occurrence`-th album item naming `from` (counted from 1) to `to`.
void changeAlbumItem(const QString& database, int32_t from, int occurrence, int32_t to) {
    QFile f(database);
    ASSERT_TRUE(f.open(QIODevice::ReadWrite));
    QByteArray bytes = f.readAll();
    for (qsizetype at = bytes.indexOf("mhia"); at >= 0; at = bytes.indexOf("mhia", at + 4)) {
        int32_t id = 0;
        std::memcpy(&id, bytes.constData() + at + 16, 4);
        if (id == from && --occurrence == 0) {
            std::memcpy(bytes.data() + at + 16, &to, 4);
            f.seek(0);
            ASSERT_EQ(f.write(bytes), bytes.size());
            return;
        }
    }
    FAIL() << "no such album item";
}

TEST_F(PhotoController, TwoTilesOfOnePhotoAreSelectedEachOnItsOwn) {
    // "Trip to the Sea" holds 100, 102, 104; its 104 (the second item naming 104) becomes 100.
    const QString player = copyOfPlayer(samplePlayer(6), QStringLiteral("twice"));
    changeAlbumItem(player + QStringLiteral("/Photos/Photo Database"), 104, 2, 100);
    open(player);
    view.album = 1;
    c().AlbumListClick();
    ASSERT_EQ(keys(), QStringList({QStringLiteral("100"), QStringLiteral("102"), QStringLiteral("100")}));
    click(centreOf(0));
    click(centreOf(2));
    click(centreOf(0)); // the first tile alone is let go: the last one still wants its photo
    EXPECT_FALSE(tiles().selected(0));
    EXPECT_TRUE(tiles().selected(2));
    EXPECT_EQ(c().selection(), QStringList{QStringLiteral("100")});
    // Both tiles selected: the photo is written once.
    c().SelectAllClick();
    EXPECT_EQ(c().selection(), QStringList({QStringLiteral("100"), QStringLiteral("102")}));
}

TEST_F(PhotoController, TheAlbumsTabKeepsWhatItBuilt) {
    open(samplePlayer(6));
    view.album = 2;
    c().AlbumListClick();
    const QStringList built = keys();
    click(centreOf(1));
    view.position = 40;
    c().ChangeView(QStringLiteral("ButtonCamera"));
    EXPECT_EQ(view.notifier.last(), QStringLiteral("No Image In Your iPod Camera."));
    EXPECT_EQ(tiles().count(), 0);
    const int shows = view.tileShows;
    c().ChangeView(QStringLiteral("ButtonLibrary"));
    EXPECT_EQ(view.tileShows, shows + 1);
    EXPECT_EQ(keys(), built);
    EXPECT_EQ(view.album, 2);
    EXPECT_EQ(view.position, 40);
    EXPECT_EQ(c().selection(), QStringList{built[1]});
    EXPECT_EQ(view.notifier.last(), QStringLiteral("Photos in album ") + view.albums[2]);
}

TEST_F(PhotoController, ThumbnailsOfAnEarlierSessionAreNotShown) {
    const QString camera = korvid::dataFolder() + QStringLiteral("camera/");
    QDir().mkpath(camera);
    for (const char* name : {"100APPLESLASHIMG_0001.JPG", "100APPLESLASHIMG_0002.THM"}) {
        QFile f(camera + QLatin1String(name));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(fileBytes(samplePlayer(6) + QStringLiteral("/Photos/Thumbs/F1009_1.ithmb")).left(64));
    }
    open(samplePlayer(6));
    EXPECT_TRUE(QDir(camera).entryList(QDir::Files).isEmpty());
    c().ChangeView(QStringLiteral("ButtonCamera"));
    EXPECT_EQ(tiles().count(), 0);
    EXPECT_EQ(view.notifier.last(), QStringLiteral("No Image In Your iPod Camera."));
}

TEST_F(PhotoController, ConnecterStatusesSwitchThePaths) {
    open(QString(), false);
    status("4");
    EXPECT_TRUE(c().Connected);
    EXPECT_EQ(view.notifier.last(), QStringLiteral(" iPod Touch detected."));
    status("filelist1#2#5");
    EXPECT_TRUE(c().ReceivedFiles[1]);
    EXPECT_TRUE(c().ReceivedFiles[2]);
    EXPECT_FALSE(c().ReceivedFiles[5]); // no '#' after it
    EXPECT_FALSE(c().DriveMode);
    EXPECT_EQ(c().iPod().drive(), QStringLiteral("iPod Touch"));
    EXPECT_EQ(view.notifier.last(), QStringLiteral("Reading iPod Touch photos..."));
    status("3");
    EXPECT_FALSE(c().Connected);
    EXPECT_TRUE(c().DriveMode);
    EXPECT_FALSE(c().ReceivedFiles[1]);
    EXPECT_EQ(view.notifier.last(), QStringLiteral("iPod Touch Connection Lost."));
}

// The connecter's copies of a touch's database and stores in the data folder.
void touchCopies() {
    QByteArray err;
    ASSERT_EQ(korvid::test::runTool(
                  QStringLiteral("sample-player"),
                  {QStringLiteral("photo"), QStringLiteral("--touch"), korvid::dataFolder()}, nullptr, &err),
              0)
        << err.constData();
}

TEST_F(PhotoController, OnePlayerIsShownAtATimeAndTheWaitingOneFollows) {
    touchCopies();
    const QString player = samplePlayer(6);
    open(player);
    const QStringList driveKeys = keys();
    ASSERT_EQ(driveKeys.value(0), QStringLiteral("100"));

    // A touch reported while the drive player is shown waits: nothing of it reaches the window.
    status("4");
    status("filelist3#4#");
    EXPECT_EQ(c().shownPlayer(), photo::MainController::Player::Drive);
    EXPECT_TRUE(c().DriveMode);
    EXPECT_TRUE(c().touchWaiting());
    EXPECT_EQ(c().iPod().drive(), player);
    EXPECT_EQ(c().iPod().PhotoAlbumsItems[0].value(1), QStringLiteral("100"));
    EXPECT_EQ(view.notifier.last(), QStringLiteral("iPod Touch waits until the iPod leaves"));

    // The drive player goes: the touch is shown, its albums and tiles alike.
    qputenv("KORVID_DRIVES", "");
    andTiles([&] { c().windowProc(korvid::WM_DEVICECHANGE, korvid::DBT_DEVICEREMOVECOMPLETE, 0, {}); });
    EXPECT_EQ(c().shownPlayer(), photo::MainController::Player::Touch);
    EXPECT_EQ(c().iPod().PhotoAlbumsItems[0].value(1), QStringLiteral("64"));
    EXPECT_EQ(keys().value(0), QStringLiteral("64"));
    EXPECT_EQ(view.albums.size(), 4);

    // A drive player plugged meanwhile waits for the touch.
    qputenv("KORVID_DRIVES", player.toUtf8());
    c().windowProc(korvid::WM_DEVICECHANGE, korvid::DBT_DEVICEARRIVAL, 0, {});
    EXPECT_FALSE(c().DriveMode);
    EXPECT_EQ(c().iPod().PhotoAlbumsItems[0].value(1), QStringLiteral("64"));
    EXPECT_EQ(keys().value(0), QStringLiteral("64"));
    EXPECT_EQ(view.notifier.last(), QStringLiteral("iPod waits until the iPod Touch leaves"));

    // The touch goes: the drive player that stayed is shown.
    andTiles([&] { status("3"); });
    EXPECT_EQ(c().shownPlayer(), photo::MainController::Player::Drive);
    EXPECT_EQ(keys(), driveKeys);
    EXPECT_EQ(c().iPod().PhotoAlbumsItems[0].value(1), QStringLiteral("100"));
}

TEST_F(PhotoController, ATouchArrivingDuringADriveExportLeavesItWhole) {
    touchCopies();
    open(samplePlayer(6));
    c().SavePath = out;
    view.fullResolution = false;
    c().SelectAllClick();
    const QStringList ids = c().selection();
    QTimer::singleShot(0, controller.get(), [this] {
        status("4");
        status("filelist3#4#");
    });
    c().CopyOutPhoto();
    QStringList expected;
    for (const QString& id : ids)
        expected << id + QStringLiteral(".jpg");
    expected.sort();
    EXPECT_EQ(QDir(out).entryList(QDir::Files, QDir::Name), expected);
    EXPECT_EQ(view.notifier.last(), QStringLiteral("Copied 6 photos"));
    EXPECT_EQ(view.reports.size(), 1);
    EXPECT_TRUE(c().DriveMode);
}

TEST_F(PhotoController, TouchAlbumTilesLeaveTheStoresBarsOut) {
    touchCopies();
    open(QString(), false);
    andTiles([&] { status("filelist3#4#"); });
    ASSERT_EQ(keys().mid(0, 4), QStringList({QStringLiteral("64"), QStringLiteral("65"), QStringLiteral("66"),
                                             QStringLiteral("67")}));
    // The store keeps each picture at the top of 160 x 120 rows, between bars of its paddings.
    for (int i = 0; i < 4; ++i) {
        QString path;
        int32_t offset = 0, size = 0, vertical = 0, horizontal = 0;
        c().iPod().readImageDetailByIDAndMode(tiles().key(i).toInt(), 3, path, offset, size, vertical,
                                              horizontal);
        const QSize content(160 - 2 * horizontal, 120 - 2 * vertical);
        const QImage picture = tilePicture(c(), i);
        ASSERT_FALSE(picture.isNull()) << i;
        EXPECT_EQ(picture.size(), content.scaled(QSize(55, 55), Qt::KeepAspectRatio)) << i;
        // No black bar is left at any edge of the picture.
        for (const QPoint p :
             {QPoint(0, picture.height() / 2), QPoint(picture.width() - 1, picture.height() / 2),
              QPoint(picture.width() / 2, picture.height() - 1)})
            EXPECT_GT(qGray(picture.pixel(p)), 8) << i << " at " << p.x() << "," << p.y();
    }
}

TEST_F(PhotoController, UpdateReplyReplacesTheLinkAndMayCloseTheWindow) {
    open(QString(), false);
    c().windowProc(photo::WM_UPDATE_REPLY, 0, 0, {}, QStringLiteral("0\n0\nNews"));
    EXPECT_TRUE(view.link.isEmpty());
    c().windowProc(photo::WM_UPDATE_REPLY, 0, 0, {}, QStringLiteral("0\n0\nNews\nhttps://example.org/n"));
    EXPECT_EQ(view.link, QStringLiteral("News"));
    c().Label3Click();
    ASSERT_EQ(shell.opened.size(), 1);
    EXPECT_EQ(shell.opened[0], QUrl(QStringLiteral("https://example.org/n")));
    c().windowProc(photo::WM_UPDATE_REPLY, 0, 0, {}, QStringLiteral("0\n1\nNew\nhttps://example.org/n"));
    ASSERT_FALSE(prompter.messages().isEmpty());
    EXPECT_EQ(prompter.messages().last().text,
              QStringLiteral("You Must Download New Version, Click Ok to Start."));
    EXPECT_EQ(view.closes, 1);
}

TEST_F(PhotoController, LosingThePlayerEmptiesTheAlbums) {
    const QString player = korvid::test::freshDir(QStringLiteral("lost"));
    QDir().mkpath(player + QStringLiteral("/Photos"));
    QFile::copy(samplePlayer(1) + QStringLiteral("/Photos/Photo Database"),
                player + QStringLiteral("/Photos/Photo Database"));
    open(player, false);
    EXPECT_TRUE(c().Connected);
    qputenv("KORVID_DRIVES", "");
    c().windowProc(korvid::WM_DEVICECHANGE, korvid::DBT_DEVICEREMOVECOMPLETE, 0, {});
    EXPECT_FALSE(c().Connected);
    EXPECT_TRUE(view.albums.isEmpty());
    EXPECT_TRUE(view.notifier.contains(QStringLiteral("iPod Connection Lost...")));
    EXPECT_EQ(view.notifier.last(), QStringLiteral("No image in your iPod Photo Library"));
    c().CopyOutPhoto();
    EXPECT_EQ(prompter.messages().last().text, QStringLiteral("iPod Connection Lost. Please Check."));
}

TEST_F(PhotoController, WithoutAnyPlayerCopyAsksForOne) {
    open(QString(), false);
    c().CopyOutPhoto();
    ASSERT_FALSE(prompter.messages().isEmpty());
    EXPECT_EQ(prompter.messages().last().text, QStringLiteral("Please connect your iPod"));
}

} // namespace
} // namespace phototest

TEST(PhotoWorker, ALoadsLaterWorkComesBeforeTheNextLoadAndBeforeTheEnd) {
    std::vector<std::string> order; // written on the worker only, read once it has ended
    {
        photo::PhotoWorker worker(QDir::tempPath() + QLatin1Char('/'));
        // Each load is waited for: loads still queued when the worker ends are dropped.
        auto load = [&](std::function<void()> before, std::function<void()> later) {
            photo::PhotoWorker::Load request;
            request.skipRead = true;
            request.before = std::move(before);
            request.later = std::move(later);
            bool answered = false;
            worker.load(request, [&](std::shared_ptr<korvid::TiPod>) { answered = true; });
            for (int t = 0; !answered && t < 10000; t += 2) {
                QCoreApplication::processEvents(QEventLoop::AllEvents, 2);
                QThread::msleep(2);
            }
            return answered;
        };
        ASSERT_TRUE(load({}, [&] { order.push_back("copy"); }));
        // Not released: a touch load that drops the copy still comes after it.
        ASSERT_TRUE(load([&] { order.push_back("drop"); }, {}));
        ASSERT_TRUE(load({}, [&] { order.push_back("second copy"); }));
    } // the worker ends with the second copy pending
    EXPECT_EQ(order, (std::vector<std::string>{"copy", "drop", "second copy"}));
}
