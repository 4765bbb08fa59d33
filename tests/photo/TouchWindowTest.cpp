// The photo window offscreen with an iPod touch on the simulated dock and the real picbridge:
// the library view after the plug, the camera view by its tab, with real clicks.
// KORVID_SCREENSHOT_DIR=DIR saves screenshot-photo-library.png and screenshot-photo-camera.png,
// and for a touch of iOS 15 screenshot-photo-camera-ios15.png.

#include "DockFixture.h"
#include "PhotoFixture.h"

#include "DizListBox.h"
#include "DizPanel.h"
#include "DizTileView.h"
#include "Folders.h"
#include "FrmMain.h"
#include "GemButtons.h"
#include "PhotoProtocol.h"
#include "QtPrinters.h"
#include "WindowTestHelpers.h"
#include "XP_GroupBox.h"

#include <QSignalSpy>
#include <QTest>

namespace phototest {
namespace {

using korvid::test::Dock;
using korvid::test::screenshot;

// The connecter the window started, up and listening.
void waitForConnecter() {
    for (int t = 0;
         t < 10000 && !korvid::MessageBus::findWindow(photo::kConnecterClass, photo::kConnecterTitle);
         t += 10)
        QTest::qWait(10);
}

TEST(TouchWindow, ShowsTheLibraryAndTheCameraRoll) {
    resetPhotoSettings();
    qputenv("KORVID_DRIVES", korvid::test::freshDir(QStringLiteral("no-drives")).toUtf8());
    QDir(korvid::dataFolder() + QStringLiteral("camera")).removeRecursively();
    sampleplayer::TouchDockOptions options;
    options.cameraPictures = 24;
    auto dock = std::make_unique<Dock>(Dock::small(), options);
    dock->seal();
    auto form = std::make_unique<photo::TFormMain>(nullptr, nullptr);
    form->controller().TimerLoadData().setInterval(0);
    form->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(form.get()));
    waitForConnecter();
    QSignalSpy loaded(&form->controller(), &photo::MainController::tilesLoaded);
    dock->plug(sampleplayer::kDockTouch);
    ASSERT_TRUE(loaded.wait(20000));
    EXPECT_EQ(form->ImagesBox->TileCount(), 2);
    EXPECT_EQ(form->Notifier->Caption(), QStringLiteral("Photos in iPod."));
    EXPECT_EQ(form->ImagesBox->TileRect(0).size(), QSize(61, 61));
    showPictures(*form);
    screenshot(form.get(), QStringLiteral("screenshot-photo-library"));

    QTest::mouseClick(form->ButtonCamera, Qt::LeftButton, {}, form->ButtonCamera->rect().center());
    if (form->ImagesBox->TileCount() != 24) {
        ASSERT_TRUE(loaded.wait(10000));
    }
    EXPECT_EQ(form->ImagesBox->TileCount(), 24);
    EXPECT_TRUE(form->GroupCamera->isVisible());
    EXPECT_EQ(form->GroupCamera->Caption(), QStringLiteral("Camera Roll"));
    EXPECT_EQ(form->Notifier->Caption(), QStringLiteral("Photos in iPod Camera."));
    QTest::mouseClick(form->ImagesBox->viewport(), Qt::LeftButton, {}, form->ImagesBox->TileRect(2).center());
    EXPECT_EQ(form->controller().selection(), QStringList{QStringLiteral("DCIMSLASH100APPLESLASHIMG_0003")});
    showPictures(*form);
    screenshot(form.get(), QStringLiteral("screenshot-photo-camera"));

    form->close();
    EXPECT_TRUE(korvid::test::waitGone(photo::kConnecterClass, photo::kConnecterTitle));
    form.reset();
    qunsetenv("KORVID_DRIVES");
}

// As on the demo's first run: a mounted player with 60 photos in 4 albums and a touch on the
// dock. The touch's file list switched the window to the touch, and the drive player's albums
// could not be reached again.
TEST(TouchWindow, AMountedPlayerKeepsTheWindowWhenATouchComes) {
    resetPhotoSettings();
    const QString player = samplePlayer(60);
    qputenv("KORVID_DRIVES", player.toUtf8());
    QDir(korvid::dataFolder() + QStringLiteral("camera")).removeRecursively();
    sampleplayer::TouchDockOptions options;
    options.cameraPictures = 24;
    auto dock = std::make_unique<Dock>(Dock::small(), options);
    dock->seal();
    auto form = std::make_unique<photo::TFormMain>(nullptr, nullptr);
    form->controller().TimerLoadData().setInterval(0);
    QSignalSpy loaded(&form->controller(), &photo::MainController::tilesLoaded);
    form->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(form.get()));
    ASSERT_TRUE(!loaded.isEmpty() || loaded.wait(10000));
    waitForConnecter();
    dock->plug(sampleplayer::kDockTouch);
    for (int t = 0; t < 20000 && !form->controller().touchWaiting(); t += 10)
        QTest::qWait(10);
    ASSERT_TRUE(form->controller().touchWaiting()) << "the touch was not reported";
    QTest::qWait(100); // anything the touch's files would still do to the window
    EXPECT_EQ(form->controller().shownPlayer(), photo::MainController::Player::Drive);
    ASSERT_EQ(form->AlbumList->count(), 4);
    EXPECT_EQ(form->AlbumList->item(0)->text(), QStringLiteral("Photo Library"));
    EXPECT_EQ(form->ImagesBox->TileCount(), 60);
    EXPECT_EQ(form->controller().tiles().key(0), QStringLiteral("100"));
    EXPECT_EQ(form->Notifier->Caption(), QStringLiteral("iPod Touch waits until the iPod leaves"));
    showPictures(*form);
    screenshot(form.get(), QStringLiteral("screenshot-photo-demo"));

    form->close();
    EXPECT_TRUE(korvid::test::waitGone(photo::kConnecterClass, photo::kConnecterTitle));
    form.reset();
    qunsetenv("KORVID_DRIVES");
}

// A touch of iOS 15: the camera roll's tiles come from the HEIC and JPEG pictures themselves,
// decoded on the worker, and a movie shows the video tile.
TEST(TouchWindow, ShowsTheCameraRollOfAnIos15Touch) {
    resetPhotoSettings();
    qputenv("KORVID_DRIVES", korvid::test::freshDir(QStringLiteral("no-drives")).toUtf8());
    QDir(korvid::dataFolder() + QStringLiteral("camera")).removeRecursively();
    sampleplayer::TouchDockOptions options;
    options.modern = {sampleplayer::MediaLayout::Ios15};
    options.modernCamera = 18;
    auto dock = std::make_unique<Dock>(Dock::small(), options);
    dock->seal();
    auto form = std::make_unique<photo::TFormMain>(nullptr, nullptr);
    form->controller().TimerLoadData().setInterval(0);
    form->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(form.get()));
    waitForConnecter();
    QSignalSpy loaded(&form->controller(), &photo::MainController::tilesLoaded);
    dock->plug(sampleplayer::modernTouchName(sampleplayer::MediaLayout::Ios15));
    ASSERT_TRUE(loaded.wait(20000));
    EXPECT_EQ(form->ImagesBox->TileCount(), 2); // the synced pictures
    QTest::mouseClick(form->ButtonCamera, Qt::LeftButton, {}, form->ButtonCamera->rect().center());
    if (form->ImagesBox->TileCount() != 18) {
        ASSERT_TRUE(loaded.wait(10000));
    }
    EXPECT_EQ(form->ImagesBox->TileCount(), 18);
    EXPECT_EQ(form->Notifier->Caption(), QStringLiteral("Photos in iPod Camera."));
    QTest::mouseClick(form->ImagesBox->viewport(), Qt::LeftButton, {}, form->ImagesBox->TileRect(1).center());
    EXPECT_EQ(form->controller().selection(),
              QStringList{QStringLiteral("DCIMSLASH100APPLESLASHIMG_0002.HEIC")});
    showPictures(*form);
    EXPECT_EQ(form->controller().thumbnails().unreadableCount(), 0);
    for (int i = 0; i < 18; ++i)
        EXPECT_FALSE(tilePicture(form->controller(), i).isNull()) << i;
    screenshot(form.get(), QStringLiteral("screenshot-photo-camera-ios15"));

    form->close();
    EXPECT_TRUE(korvid::test::waitGone(photo::kConnecterClass, photo::kConnecterTitle));
    form.reset();
    qunsetenv("KORVID_DRIVES");
}

} // namespace
} // namespace phototest
