// The photo window's logic with a recording view: settings, players on drives, the connecter's
// statuses, album tiles, the selection gestures, the drive export and the update reply.

#include "PhotoFixture.h"

#include "Folders.h"
#include "PhotoProtocol.h"
#include "QtPrinters.h"
#include "Settings.h"
#include "WindowMessages.h"

#include <QFileInfo>
#include <QSignalSpy>
#include <QStandardPaths>

#include <memory>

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
    const RecordingView::TileShown& tile(int i) const { return view.tiles[size_t(i)]; }
    QPoint centreOf(int i) const { return tile(i).rect.center(); }
    void click(QPoint content) {
        c().TileMouseDown(Qt::LeftButton, false, content, 0);
        c().TileMouseUp(content, 0);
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
    // The database went to the data folder as the player holds it.
    EXPECT_EQ(fileBytes(korvid::dataFolder() + QStringLiteral("Pdbp.ant")),
              fileBytes(second + QStringLiteral("/Photos/Photo Database")));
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
        ASSERT_EQ(int(view.tiles.size()), n);
        for (int i = 0; i < n; ++i) {
            const int step = k.tile.width() + 10;
            const QRect expected(10 + (i % k.perRow) * step, 10 + (i / k.perRow) * (k.tile.height() + 10),
                                 k.tile.width(), k.tile.height());
            EXPECT_EQ(tile(i).rect, expected) << "view " << k.view << " tile " << i;
            EXPECT_EQ(tile(i).tag, i + 1);
            EXPECT_EQ(tile(i).key, c().iPod().PhotoAlbumsItems[0][i + 1]);
        }
        EXPECT_EQ(view.notifier.last(), QStringLiteral("Photos in album Photo Library"));
    }
}

TEST_F(PhotoController, OnePhotoAndEmptyAlbumsGiveTheirTexts) {
    open(samplePlayer(1));
    // "Trip to the Sea" of a one-image library: the image is in the library album only.
    view.album = 0;
    c().AlbumListClick();
    ASSERT_EQ(view.tiles.size(), 1u);
    EXPECT_EQ(tile(0).rect.topLeft(), QPoint(10, 10));
    EXPECT_TRUE(view.notifier.contains(QStringLiteral("Reading iPod photos...1/1")));
    for (int a = 1; a < view.albums.size(); ++a) {
        if (c().iPod().PhotoAlbumsItems[a].size() > 1)
            continue;
        view.album = a;
        c().AlbumListClick();
        EXPECT_TRUE(view.tiles.empty());
        EXPECT_EQ(view.notifier.last(), QStringLiteral("Photos in album ") + view.albums[a]);
    }
    view.album = -1;
    c().AlbumListClick();
    EXPECT_EQ(view.notifier.last(), QStringLiteral("No image in your iPod Photo Library"));
}

TEST_F(PhotoController, ACutDatabaseShowsWhatCanBeRead) {
    const QString player = korvid::test::freshDir(QStringLiteral("cut"));
    const QString source = samplePlayer(6);
    QDirIterator it(source, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString from = it.next();
        const QString to = player + QLatin1Char('/') + QDir(source).relativeFilePath(from);
        QDir().mkpath(QFileInfo(to).path());
        QFile::copy(from, to);
    }
    // Thumbnail stores cut to half: the pictures past the cut cannot be read.
    QDirIterator stores(player + QStringLiteral("/Photos/Thumbs"), QDir::Files);
    while (stores.hasNext()) {
        QFile f(stores.next());
        ASSERT_TRUE(f.open(QIODevice::ReadWrite));
        ASSERT_TRUE(f.resize(f.size() / 2));
    }
    open(player);
    EXPECT_LT(view.tiles.size(), 6u);
    EXPECT_GT(view.tiles.size(), 0u);
    EXPECT_TRUE(view.notifier.last().contains(QStringLiteral("unreadable")))
        << (view.notifier.last()).toStdString();
}

TEST_F(PhotoController, SelectionGestures) {
    open(samplePlayer(6));
    ASSERT_EQ(view.tiles.size(), 6u);
    // A click toggles the tile under it.
    click(centreOf(2));
    EXPECT_TRUE(tile(2).selected);
    click(centreOf(4));
    EXPECT_EQ(c().selection(), QStringList({tile(2).key, tile(4).key}));
    click(centreOf(2));
    EXPECT_EQ(c().selection(), QStringList({tile(4).key}));
    // A click on empty space clears everything.
    click(QPoint(5, 5));
    EXPECT_TRUE(c().selection().isEmpty());

    // A rectangle inside one tile selects it; one on a tile's exact edges does not.
    const QRect r = tile(1).rect;
    c().TileMouseDown(Qt::LeftButton, false, r.topLeft() + QPoint(3, 3), 0);
    c().TileMouseUp(r.topLeft() + QPoint(8, 9), 0);
    EXPECT_EQ(c().selection(), QStringList({tile(1).key}));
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
    EXPECT_FALSE(tile(5).selected);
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
    EXPECT_EQ(c().selection(), QStringList({tile(0).key, tile(1).key}));
}

TEST_F(PhotoController, DeferredRepaintCoversTheTilesNearTheScroll) {
    open(samplePlayer(6));
    struct Case {
        int view, position, range, first, last;
    };
    // Six tiles: the whole range is always at most the six.
    for (const Case& k : {Case{2, 0, 100, 0, 5}, Case{1, 100, 100, 6, -1}, Case{1, 50, 100, 3, 5}}) {
        c().ViewCategory = k.view;
        const auto [first, last] = c().deferredRepaintRange(k.position, k.range);
        if (k.last < 0) {
            EXPECT_GT(first, last);
        } else {
            EXPECT_EQ(first, k.first);
            EXPECT_EQ(last, k.last);
        }
    }
    EXPECT_EQ(photo::MainController::tileOrdinalNear(1000, 1, 8), 125);
    EXPECT_EQ(photo::MainController::tileOrdinalNear(5, 1, 2), 2); // 2.5 to even
    EXPECT_EQ(photo::MainController::tileOrdinalNear(7, 1, 2), 4); // 3.5 to even
}

TEST_F(PhotoController, ConnecterStatusesSwitchThePaths) {
    open(QString(), false);
    auto status = [this](const QByteArray& text) {
        c().windowProc(korvid::WM_COPYDATA, 0, 0, korvid::CopyData{0, text + QByteArray(1, '\0')});
    };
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
}

} // namespace
} // namespace phototest
