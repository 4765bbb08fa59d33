// The photo window offscreen with an iPod touch on the simulated dock and the real picbridge:
// the library view after the plug, the camera view by its tab, with real clicks.
// KORVID_SCREENSHOT_DIR=DIR saves screenshot-photo-library.png and screenshot-photo-camera.png.

#include "DockFixture.h"
#include "PhotoFixture.h"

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
    for (int t = 0;
         t < 10000 && !korvid::MessageBus::findWindow(photo::kConnecterClass, photo::kConnecterTitle);
         t += 10)
        QTest::qWait(10);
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

} // namespace
} // namespace phototest
