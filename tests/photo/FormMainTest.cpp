// The photo window offscreen with real mouse and key events on a sample player.

#include "PhotoFixture.h"

#include "DizEdit.h"
#include "DizListBox.h"
#include "DizPanel.h"
#include "DizTileView.h"
#include "FrmMain.h"
#include "FrmReport.h"
#include "GemButtons.h"
#include "MessageBus.h"
#include "PhotoProtocol.h"
#include "QtPrinters.h"
#include "Settings.h"
#include "WindowTestHelpers.h"
#include "XP_RadioBox.h"

#include <QCheckBox>
#include <QGuiApplication>
#include <QLabel>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>

#include <functional>
#include <memory>

namespace phototest {
namespace {

using korvid::test::screenshot;
using korvid::test::whenShown;

// Shared fixture for the photo window tests. Each test calls open() with a drive list, then works
// the real widgets through QTest mouse and key events and checks both the widgets and the
// controller behind them.
class PhotoWindow : public ::testing::Test {
protected:
    // Every test starts from the default settings. The options test depends on this when it
    // expects the Big, Jpeg and Small radios and full resolution to be checked.
    void SetUp() override { resetPhotoSettings(); }
    // Builds and shows the window on the players in `drives`, and returns once the first album's
    // tiles have been loaded.
    void open(const QString& drives) {
        // The window finds its players through this variable, so it must be set before the form is
        // constructed.
        qputenv("KORVID_DRIVES", drives.toUtf8());
        form = std::make_unique<photo::TFormMain>(&prompter, &shell);
        // An interval of 0 lets the data load run on the next event-loop turn, so the test does
        // not sit through a timer delay.
        form->controller().TimerLoadData().setInterval(0);
        // The spy is made before show() so a tilesLoaded emitted while the window appears is still
        // counted.
        QSignalSpy loaded(&form->controller(), &photo::MainController::tilesLoaded);
        form->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(form.get()));
        form->activateWindow();
        // Passes if the signal was already caught, and otherwise waits up to 10 seconds for it.
        ASSERT_TRUE(!loaded.isEmpty() || loaded.wait(10000));
    }
    void TearDown() override {
        // The form is destroyed before the variable is cleared, so nothing it does on teardown
        // sees an empty drive list.
        form.reset();
        qunsetenv("KORVID_DRIVES");
    }

    // Tile rectangles are used directly as viewport points in clickTile. This holds while the box
    // is not scrolled, as in these tests.
    QRect tile(int i) const { return form->ImagesBox->TileRect(i); }
    bool selected(int i) const { return form->controller().tiles().selected(i); }
    QWidget* area() const { return form->ImagesBox->viewport(); }
    QString notifier() const { return form->Notifier->Caption(); }
    // Clicks the centre of tile `i`. The modifiers give Ctrl toggling and Shift range selection.
    void clickTile(int i, Qt::KeyboardModifiers mods = Qt::NoModifier) {
        QTest::mouseClick(area(), Qt::LeftButton, mods, tile(i).center());
    }
    int tileCount() const { return form->ImagesBox->TileCount(); }
    QStringList selection() const { return form->controller().selection(); }
    // Clicks 6 pixels in from the radio's left edge at half its height, rather than at the
    // widget's centre.
    void clickRadio(korvid::TXP_RadioBox* radio) {
        QSignalSpy loaded(&form->controller(), &photo::MainController::tilesLoaded);
        QTest::mouseClick(radio, Qt::LeftButton, {}, QPoint(6, radio->height() / 2));
    }

    // Answers folder prompts with whatever answerFolder queued; the options test uses it for the
    // Open button.
    korvid::ScriptedPrompter prompter;
    // Records each URL the window asks to open, so the export test can check the offered folder.
    RecordingOpener shell;
    std::unique_ptr<photo::TFormMain> form;
};

// Small tiles are 56 x 47 at a 10-pixel margin. In the large view they are 136 x 94, so tile 1
// starts at 10 + 136 + 10 = 156.
TEST_F(PhotoWindow, ShowsTheAlbumsAsTilesInBothSizes) {
    open(samplePlayer(50));
    EXPECT_EQ(form->windowTitle(), QStringLiteral("Korvid iPod Copy \u2014 Photos"));
    EXPECT_EQ(QGuiApplication::desktopFileName(), QStringLiteral("org.korvid.picdrain"));
    // A nonzero handle means the window can be found under its class and title for messages.
    EXPECT_NE(korvid::MessageBus::findWindow(photo::kMainWindowClass, photo::kMainWindowTitle), 0u);
    EXPECT_EQ(form->size(), QSize(706, 475));
    ASSERT_EQ(form->AlbumList->count(), 4);
    EXPECT_EQ(form->AlbumList->item(0)->text(), QStringLiteral("Photo Library"));
    EXPECT_EQ(tileCount(), 50);
    EXPECT_EQ(tile(0), QRect(10, 10, 56, 47)); // Small, the default view
    // One view paints the tiles: no widget per photo.
    EXPECT_TRUE(area()->findChildren<QWidget*>().isEmpty());
    EXPECT_EQ(notifier(), QStringLiteral("Photos in album Photo Library"));
    showPictures(*form);
    screenshot(form.get(), QStringLiteral("screenshot-photo-small"));

    clickRadio(form->RadioLarge);
    // Other tests show 2 as the default small view, and clicking Large switches the controller to
    // 1.
    EXPECT_EQ(form->controller().ViewCategory, 1);
    ASSERT_EQ(tileCount(), 50);
    EXPECT_EQ(tile(0), QRect(10, 10, 136, 94));
    EXPECT_EQ(tile(1).topLeft(), QPoint(156, 10));
    // Plain clicks toggle single tiles without clearing the others, so two clicks give a selection
    // of two.
    clickTile(1);
    clickTile(4);
    EXPECT_EQ(selection().size(), 2);
    showPictures(*form);
    screenshot(form.get(), QStringLiteral("screenshot-photo-large"));
    // Pictures keep their proportions: one narrower than the tile's area has the tile's colour
    // on both sides of it, not its own pixels stretched there.
    const QImage shown = area()->grab().toImage();
    // Counts the pictures that actually went through the narrow-picture checks below.
    int narrow = 0;
    for (int i = 0; i < 6; ++i) {
        const QImage picture = tilePicture(form->controller(), i);
        // The image area of a large tile is 136 - 6 by 94 - 6, that is 130 x 88. Only pictures
        // whose width/height ratio is below 130/88 are tested; wider ones would fill the width and
        // leave no tile colour at the sides.
        if (picture.isNull() || picture.width() * 88 >= picture.height() * 130)
            continue;
        ++narrow;
        const QRect image = tile(i).adjusted(3, 3, -3, -3);
        // Samples one pixel inside the left and right edges of the image area at mid-height. Both
        // must show the tile colour.
        for (const int x : {image.left() + 1, image.right() - 1})
            EXPECT_EQ(QColor(shown.pixel(x, image.center().y())), korvid::TDizTileView::TileColor()) << i;
        EXPECT_NE(QColor(shown.pixel(image.center())), korvid::TDizTileView::TileColor()) << i;
    }
    // Guards against the loop passing without checking anything.
    EXPECT_GT(narrow, 0);

    // Another album: its own tiles.
    const int second = int(form->controller().iPod().PhotoAlbumsItems[1].size()) - 1;
    QTest::mouseClick(form->AlbumList->viewport(), Qt::LeftButton, {},
                      form->AlbumList->visualItemRect(form->AlbumList->item(1)).center());
    EXPECT_EQ(tileCount(), second);
    EXPECT_EQ(notifier(), QStringLiteral("Photos in album ") + form->AlbumList->item(1)->text());
}

// Builds a nano player with a one-photo album and a 60000-photo album, using 64 distinct pictures.
TEST_F(PhotoWindow, AnAlbumOfSixtyThousandPhotosOpensWhole) {
    const QString player = korvid::test::freshDir(QStringLiteral("photo60000"));
    QByteArray err;
    ASSERT_EQ(korvid::test::runTool(QStringLiteral("sample-player"),
                                    {QStringLiteral("photo"), QStringLiteral("--model"),
                                     QStringLiteral("nano"), QStringLiteral("--album-sizes"),
                                     QStringLiteral("1,60000"), QStringLiteral("--pictures"),
                                     QStringLiteral("64"), QStringLiteral("--out"), player},
                                    nullptr, &err),
              0)
        << err.constData();
    open(player);
    // Every photo gets a tile, yet the viewport still holds no child widgets.
    ASSERT_EQ(tileCount(), 60000);
    EXPECT_TRUE(area()->findChildren<QWidget*>().isEmpty());
    // Far down the album the pictures there are read, and no more are kept than the cache holds.
    form->ImagesBox->SetPosition(form->ImagesBox->Grid().rect(30000).top() - 10);
    // Lets the box act on the new position before the pictures are awaited.
    QCoreApplication::processEvents();
    showPictures(*form);
    // The index of the first tile in the first visible row: the first row at the current position,
    // times the tiles per row.
    const int first = form->ImagesBox->Grid()
                          .rowsIn(form->ImagesBox->Position(), form->ImagesBox->Position(), 60000)
                          .first *
                      form->ImagesBox->Grid().perRow;
    EXPECT_FALSE(form->controller().tilePicture(first).isNull());
    // The cache stays far below 60000, so scrolling does not keep every decoded picture.
    EXPECT_LT(form->controller().thumbnails().cachedCount(), 1000);
    screenshot(form.get(), QStringLiteral("screenshot-photo-60000"));
    QTest::keyClick(form.get(), Qt::Key_A, Qt::ControlModifier);
    EXPECT_EQ(selection().size(), 60000);
    QTest::keyClick(form.get(), Qt::Key_I, Qt::ControlModifier);
    EXPECT_TRUE(selection().isEmpty());
}

TEST_F(PhotoWindow, MouseGesturesSelectTiles) {
    open(samplePlayer(50));
    const photo::TileSet& tiles = form->controller().tiles();
    clickTile(3);
    EXPECT_TRUE(selected(3));
    clickTile(5, Qt::ControlModifier);
    EXPECT_EQ(selection(), QStringList({tiles.key(3), tiles.key(5)}));
    // Ctrl on a selected tile removes only that tile, leaving tile 5.
    clickTile(3, Qt::ControlModifier);
    EXPECT_FALSE(selected(3));
    // A click on empty space clears the selection.
    QWidget* content = area();
    // (4, 4) lies in the 10-pixel margin before the first tile, so it hits no tile.
    QTest::mouseClick(content, Qt::LeftButton, {}, QPoint(4, 4));
    EXPECT_TRUE(selection().isEmpty());

    // Shift+click selects from the last press to here.
    clickTile(0);
    // Shift extends from tile 0 through tile 2, which makes three tiles.
    clickTile(2, Qt::ShiftModifier);
    EXPECT_EQ(selection().size(), 3);
    QTest::keyClick(form.get(), Qt::Key_N, Qt::ControlModifier);
    EXPECT_TRUE(selection().isEmpty());

    // A drag rectangle from empty space across tiles 0 and 1 of the first row.
    QTest::mousePress(content, Qt::LeftButton, {}, QPoint(4, 4));
    QTest::mouseMove(content, tile(1).center());
    QTest::mouseRelease(content, Qt::LeftButton, {}, tile(1).center());
    EXPECT_EQ(selection().size(), 2);
    EXPECT_TRUE(selected(0) && selected(1));

    QTest::keyClick(form.get(), Qt::Key_A, Qt::ControlModifier);
    EXPECT_EQ(selection().size(), 50);
    QTest::keyClick(form.get(), Qt::Key_I, Qt::ControlModifier);
    EXPECT_TRUE(selection().isEmpty());
}

TEST_F(PhotoWindow, WheelScrollsTheTilesWhereverItTurns) {
    open(samplePlayer(50));
    QScrollBar* bar = form->ImagesBox->verticalScrollBar();
    // The box fits its content to the tiles on its next turn of the event loop.
    for (int i = 0; i < 200 && bar->maximum() == 0; ++i)
        QTest::qWait(10);
    ASSERT_GT(bar->maximum(), 0);
    const QPoint over = form->AlbumList->rect().center();
    // An angle delta of -120 is one notch down. It is sent over the album list, not the tile box,
    // and must still scroll the tiles by one single step.
    QWheelEvent down(over, form->AlbumList->mapToGlobal(over), {}, QPoint(0, -120), Qt::NoButton,
                     Qt::NoModifier, Qt::NoScrollPhase, false);
    QCoreApplication::sendEvent(form->AlbumList->viewport(), &down);
    EXPECT_EQ(bar->value(), bar->singleStep());
    QWheelEvent up(over, form->AlbumList->mapToGlobal(over), {}, QPoint(0, 120), Qt::NoButton, Qt::NoModifier,
                   Qt::NoScrollPhase, false);
    QCoreApplication::sendEvent(form->AlbumList->viewport(), &up);
    EXPECT_EQ(bar->value(), 0);
}

TEST_F(PhotoWindow, ExportsTheSelectionAndOffersTheFolder) {
    const QString player = samplePlayer(6);
    // Checksums are taken before anything runs, to prove that exporting writes nothing to the
    // player.
    const auto before = checksums(player);
    open(player);
    const QString out = korvid::test::freshDir(QStringLiteral("gui-export"));
    form->controller().SavePath = out;
    form->CheckFullResolution->setChecked(false);
    clickTile(0);
    clickTile(1, Qt::ControlModifier);
    // Registered before the Copy click so it is in place when the report appears. Clicking OpenDir
    // is what produces the single entry in shell.opened.
    whenShown(form->formReport(), [this] {
        screenshot(form->formReport(), QStringLiteral("screenshot-photo-report"));
        EXPECT_EQ(form->formReport()->size(), QSize(335, 223));
        QTest::mouseClick(form->formReport()->OpenDir, Qt::LeftButton);
    });
    QTest::mouseClick(form->ButtonCopy, Qt::LeftButton);
    EXPECT_EQ(QDir(out).entryList(QDir::Files).size(), 2);
    EXPECT_EQ(notifier(), QStringLiteral("Copied 2 photos"));
    ASSERT_EQ(shell.opened.size(), 1);
    EXPECT_EQ(shell.opened[0], QUrl::fromLocalFile(out));
    // After the copy ends, the button and menu items are back in their idle state.
    EXPECT_EQ(form->ButtonCopy->Caption(), QStringLiteral("Copy"));
    EXPECT_TRUE(form->Copy1->isEnabled());
    EXPECT_FALSE(form->Stop1->isEnabled());
    // The form is closed first, so anything it writes on destruction is included in the
    // comparison.
    form.reset();
    EXPECT_EQ(checksums(player), before);
}

TEST_F(PhotoWindow, OptionsTabShowsTheSettingsAndPicksAFolder) {
    open(samplePlayer(6));
    QTest::mouseClick(form->ButtonOption, Qt::LeftButton);
    EXPECT_EQ(form->currentTab(), photo::TFormMain::Tab::Option);
    EXPECT_TRUE(form->PanelOption->isVisible());
    EXPECT_FALSE(form->AlbumList->isVisible());
    EXPECT_TRUE(form->RadioBig->Checked());
    EXPECT_TRUE(form->RadioJpeg->Checked());
    EXPECT_TRUE(form->RadioSmall->Checked());
    EXPECT_TRUE(form->CheckFullResolution->isChecked());
    // The panel says which of its choices an iPod touch's pictures follow.
    EXPECT_TRUE(form->TouchNote->isVisible());
    EXPECT_TRUE(form->TouchNote->text().startsWith(QStringLiteral("iPod touch: ")));
    showPictures(*form);
    screenshot(form.get(), QStringLiteral("screenshot-photo-options"));

    const QString folder =
        korvid::test::freshDir(QStringLiteral("a-folder-whose-name-is-far-too-long-for-the-field"));
    // The folder name is longer than the Path field shows, which is why the tooltip is checked
    // after the Enter event.
    prompter.answerFolder(korvid::Prompter::FolderChoice{folder, QStringLiteral("x")});
    QTest::mouseClick(form->ButtonOpen, Qt::LeftButton);
    EXPECT_EQ(form->Path->text(), folder);
    QEvent enter(QEvent::Enter);
    QCoreApplication::sendEvent(form->Path, &enter);
    EXPECT_EQ(form->Path->toolTip(), folder);
    QTest::mouseClick(form->RadioBmp, Qt::LeftButton, {}, QPoint(6, 8));
    QTest::mouseClick(form->RadioMid, Qt::LeftButton, {}, QPoint(6, 8));
    // RadioBmp maps to FileFormat 1 and RadioMid to Resolution 2, the values the libgpod test sets
    // directly.
    EXPECT_EQ(form->controller().FileFormat, 1);
    EXPECT_EQ(form->controller().Resolution, 2);
    // Closing the window stores the settings under SP, FF and RS, which a fresh Settings reads
    // back.
    form->close();
    korvid::Settings settings;
    EXPECT_EQ(settings.readString(QStringLiteral("SP")), folder);
    EXPECT_EQ(settings.readInteger(QStringLiteral("FF"), 0), 1);
    EXPECT_EQ(settings.readInteger(QStringLiteral("RS"), 0), 2);
}

TEST_F(PhotoWindow, ShowsAndExportsAPlayerThatLibgpodWrote) {
    const QString player = korvid::test::freshDir(QStringLiteral("gpod"));
    QByteArray err;
    const int code = korvid::test::runTool(QStringLiteral("sample-player"),
                                           {QStringLiteral("photo"), QStringLiteral("--gpod-out"), player,
                                            QStringLiteral("--album-sizes"), QStringLiteral("1,3")},
                                           nullptr, &err);
    // A tool built without libgpod skips the test instead of failing it.
    if (code != 0 && err.contains("without libgpod"))
        GTEST_SKIP() << "sample-player was built without libgpod";
    ASSERT_EQ(code, 0) << err.toStdString();
    const auto before = checksums(player);
    open(player);
    ASSERT_EQ(form->AlbumList->count(), 3);
    // The library album holds all three photos of the player.
    EXPECT_EQ(tileCount(), 3); // the library album
    QTest::mouseClick(form->AlbumList->viewport(), Qt::LeftButton, {},
                      form->AlbumList->visualItemRect(form->AlbumList->item(1)).center());
    ASSERT_EQ(tileCount(), 1);
    EXPECT_EQ(notifier(), QStringLiteral("Photos in album One Photo"));

    // No originals on this player: the Mid thumbnail goes out as a BMP with the decoder's pixels.
    const QString out = korvid::test::freshDir(QStringLiteral("gpod-export"));
    form->controller().SavePath = out;
    // The same as choosing Mid and BMP in the options tab.
    form->controller().Resolution = 2;
    form->controller().FileFormat = 1;
    clickTile(0);
    // The photo's id names the written file, as `<id>.bmp`.
    const QString id = selection().value(0);
    whenShown(form->formReport(),
              [this] { QTest::mouseClick(form->formReport()->CloseButton, Qt::LeftButton); });
    QTest::mouseClick(form->ButtonCopy, Qt::LeftButton);
    const QImage written(out + QLatin1Char('/') + id + QStringLiteral(".bmp"));
    QImage expected;
    QString none;
    int mode = 2;
    // Decodes the same picture straight from the player as the reference. The comparison then
    // requires the size to match and the largest pixel difference to be zero.
    form->controller().iPod().ReadImageByIDAndMode(id.toInt(), mode, expected, none, false);
    ASSERT_FALSE(written.isNull());
    ASSERT_EQ(written.size(), expected.size());
    EXPECT_EQ(pixelDifference(written, expected).max, 0);
    form.reset();
    EXPECT_EQ(checksums(player), before);
}

} // namespace
} // namespace phototest
