// The music window on a sample player, driven by real clicks and keys on the offscreen platform.

#include "MusicWindowFixture.h"

#include "Button2.h"
#include "DizMenus.h"
#include "Folders.h"
#include "MessageBus.h"
#include "MusicProtocol.h"
#include "SingleInstance.h"
#include "WindowMessages.h"

#include <QAction>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QHelpEvent>
#include <QToolTip>
#include <QLabel>
#include <QProcess>
#include <QSignalSpy>
#include <QThread>

using namespace musictest;
using music::TFormMain;

namespace {

QStringList allTitles() {
    QStringList t;
    for (const SampleSong& s : kSongs)
        t << QString::fromUtf8(s.title);
    return t;
}

// Opens a menu as the user does, so that its items are enabled for the moment, and returns
// each item's enabled state by its text.
QMap<QString, bool> openMenu(korvid::TDizPopupMenu* menu) {
    menu->Popup(10, 10);
    QMap<QString, bool> enabled;
    for (QAction* a : menu->actions())
        if (!a->isSeparator())
            enabled.insert(a->text(), a->isEnabled());
    return enabled;
}

void runCommand(korvid::TDizPopupMenu* menu, const QString& text) {
    const QMap<QString, bool> enabled = openMenu(menu);
    ASSERT_TRUE(enabled.value(text)) << text.toStdString() << " is not enabled";
    for (QAction* a : menu->actions())
        if (a->text() == text)
            a->trigger();
    menu->hide();
}

} // namespace

TEST_F(MusicWindow, StartShowsEverySongAndTheCategories) {
    open();
    EXPECT_EQ(notifier(), QStringLiteral("8 files in your iPod."));
    EXPECT_EQ(titles(), allTitles());
    EXPECT_EQ(column(10), (QStringList{"100", "102", "104", "106", "108", "110", "112", "114"}));
    EXPECT_EQ(songs()->ColCount(), 12);
    EXPECT_EQ(songs()->Cells(1, 0), QStringLiteral("Title"));
    EXPECT_EQ(songs()->Cells(10, 0), QStringLiteral("songid"));
    EXPECT_EQ(songs()->ColWidths(0), 16);
    EXPECT_EQ(songs()->ColWidths(10), 0);
    EXPECT_EQ(songs()->Cells(8, rowOf(songs(), QStringLiteral("Blue Night"))),
              QStringLiteral("Love Songwriter"));

    // One artist entry for both spellings of ABBA, "All ..." first.
    EXPECT_EQ(form->ArtistList->RowCount(), 5);
    EXPECT_EQ(form->ArtistList->Cells(1, 0), QStringLiteral("All ..."));
    QStringList playlists;
    for (int r = 0; r < form->PlaylistList->RowCount(); ++r)
        playlists << form->PlaylistList->Cells(1, r);
    EXPECT_EQ(playlists, (QStringList{"All ...", "Empty", "Evening", "Road Trip"}));
    EXPECT_TRUE(form->ArtistList->isVisible());
    EXPECT_FALSE(form->AlbumList->isVisible());
    EXPECT_FALSE(form->PlaylistList->isVisible());
    EXPECT_FALSE(form->FileTypeList->isVisible());
    // All four lists sit at one spot right below the artist tab.
    for (int list = 0; list < 4; ++list)
        EXPECT_EQ(form->categoryList(list)->pos(),
                  form->GemButtonSmall1->geometry().bottomLeft() + QPoint(0, 1));

    EXPECT_EQ(form->Label2->text(), QStringLiteral("Korvid iPod Copy"));
    EXPECT_EQ(form->ButtonCopy->Caption(), QStringLiteral("Copy"));
    EXPECT_FALSE(form->PanelInfo->isVisible());
    EXPECT_TRUE(form->windowFlags() & Qt::FramelessWindowHint);
    EXPECT_TRUE(form->mask().contains(form->rect().center()));
    EXPECT_FALSE(form->mask().contains(QPoint(0, 0))); // rounded corners
    EXPECT_TRUE(form->mask().contains(QPoint(12, 0)));
    // A readable title and the desktop entry for people; the caption the other programs look for
    // on the bus stays what it was.
    EXPECT_EQ(form->windowTitle(), QStringLiteral("Korvid iPod Copy \u2014 Music"));
    EXPECT_EQ(QGuiApplication::applicationDisplayName(), form->windowTitle()); // nothing appended
    EXPECT_EQ(QGuiApplication::desktopFileName(), QStringLiteral("org.korvid.tunedrain"));
    EXPECT_NE(korvid::MessageBus::findWindow(music::kMainWindowClass, music::kMainWindowTitle), 0u);
    screenshot(form.get(), QStringLiteral("music-all-songs"));
}

TEST_F(MusicWindow, CategoryFiltersShowTheirSongsAndCounts) {
    open();
    struct Case {
        int list;
        QStringList picked;
        QStringList titles;
        QString text;
    };
    const QString abba = form->ArtistList->Cells(1, 1); // the list's one spelling of the artist
    ASSERT_EQ(abba.toUpper(), QStringLiteral("ABBA"));
    const Case cases[] = {
        {TFormMain::kArtists,
         {abba},
         {"Song of Love", "Dancing Queen", "Quiet Song"},
         "3 files by artist " + abba},
        {TFormMain::kArtists,
         {abba, "The Beatles"},
         {"Song of Love", "Dancing Queen", "Yesterday", "Love Me Do", "Yesterday", "Quiet Song"},
         "6 files by 2 artists"},
        {TFormMain::kArtists, {"AC/DC", "All ..."}, allTitles(), "8 files in your iPod."},
        {TFormMain::kAlbums, {"Arrival"}, {"Dancing Queen", "Quiet Song"}, "2 files in album Arrival"},
        {TFormMain::kAlbums,
         {"Arrival", "Live"},
         {"Dancing Queen", "AC/DC: Live [1982]?", "Quiet Song"},
         "3 files in 2 albums"},
        {TFormMain::kFileTypes,
         {"AAC audio file"},
         {"Yesterday", "Yesterday"},
         "2 files in file type AAC audio file"},
        {TFormMain::kFileTypes,
         {"AAC audio file", "Apple Lossless audio file"},
         {"Yesterday", "Blue Night", "Yesterday"},
         "3 files in 2 file types"},
        {TFormMain::kPlaylists,
         {"Road Trip"},
         {"Song of Love", "Yesterday", "Blue Night"},
         "3 files in playlist Road Trip"},
        {TFormMain::kPlaylists,
         {"Road Trip", "Evening"},
         {"Song of Love", "Dancing Queen", "Yesterday", "Blue Night", "Quiet Song"},
         "5 files in 2 playlists"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.picked.join(QStringLiteral(" + ")).toStdString());
        pick(c.list, c.picked);
        EXPECT_EQ(titles(), c.titles);
        EXPECT_EQ(notifier(), c.text);
    }
    if (QTest::currentTestFailed())
        return;
    screenshot(form.get(), QStringLiteral("music-filter"));

    // A playlist without songs, alone, empties the table and says nothing.
    pick(TFormMain::kPlaylists, {"Empty"});
    EXPECT_EQ(songs()->RowCount(), 2);
    EXPECT_EQ(titles(), QStringList{QString()});
    EXPECT_EQ(notifier(), QStringLiteral("5 files in 2 playlists"));
}

TEST_F(MusicWindow, SearchFindsSongsWhoseOneFieldHoldsEveryWord) {
    open();
    struct Case {
        QString typed;
        QStringList titles;
    };
    const Case cases[] = {
        // Words may sit anywhere in one field; "Quiet Song" has "love" only in another field.
        {"love  song", {"Song of Love", "Blue Night"}},
        {"love song   ", {"Song of Love", "Blue Night"}},
        {"  LOVE", {"Song of Love", "Love Me Do", "Blue Night", "Quiet Song"}},
        {"love song x", {QString()}}, // nothing matched: an empty table
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed.toStdString());
        search(c.typed);
        EXPECT_EQ(titles(), c.titles);
        EXPECT_EQ(notifier(), QStringLiteral("Search Result"));
        if (&c == &cases[0])
            screenshot(form.get(), QStringLiteral("music-search"));
    }

    // Blanks alone search nothing: the table and the notifier stay as they were.
    pick(TFormMain::kAlbums, {"Arrival"});
    search(QStringLiteral("   "));
    EXPECT_EQ(titles(), (QStringList{"Dancing Queen", "Quiet Song"}));
    EXPECT_EQ(notifier(), QStringLiteral("2 files in album Arrival"));
}

TEST_F(MusicWindow, SearchGivesWayWhenThePlayerIsReloadedMeanwhile) {
    open();
    // A device change waits in the queue; the search lets it in, the player is reloaded and
    // shown whole, and the search must not then pour its own rows over that table.
    const korvid::WindowHandle window =
        korvid::MessageBus::findWindow(music::kMainWindowClass, music::kMainWindowTitle);
    ASSERT_TRUE(korvid::MessageBus::postMessage(window, korvid::WM_DEVICECHANGE,
                                                korvid::DBT_DEVICEREMOVECOMPLETE, 0));
    QTest::keyClicks(form->Edit1, QStringLiteral("love song"));
    QTest::keyClick(form->Edit1, Qt::Key_Return);
    ASSERT_TRUE(settle());
    EXPECT_EQ(titles(), allTitles());
    EXPECT_EQ(notifier(), QStringLiteral("8 files in your iPod."));
}

// Libraries load beside the window. Whatever happens to the player meanwhile, the window ends
// up showing what is there now; a load that was overtaken never shows. Each case runs with the
// overtaken load still under way and, holding the window's thread, with it already finished.
TEST_F(MusicWindow, ALoadOvertakenByAnArrivalOrAnUnplugIsNeverShown) {
    const QString large = largePlayer(20000);
    ASSERT_FALSE(large.isEmpty());
    struct Case {
        const char* name;
        QString drivesAfter;
        quint64 event;
        QStringList titles;
        QString notifier;
        int artistRows;
    } const cases[] = {
        {"another player arrives", samplePlayer(), korvid::DBT_DEVICEARRIVAL, allTitles(),
         QStringLiteral("8 files in your iPod."), 5},
        {"the player is unplugged",
         QString(),
         korvid::DBT_DEVICEREMOVECOMPLETE,
         {QString()},
         QStringLiteral("Please connect your iPod"),
         1},
    };
    open();
    for (const Case& c : cases)
        for (int holdMs : {0, 1500}) {
            SCOPED_TRACE(std::string(c.name) + (holdMs ? ", first load finished" : ", first load running"));
            qputenv("KORVID_DRIVES", large.toUtf8());
            form->controller().busProc(korvid::WM_DEVICECHANGE, korvid::DBT_DEVICEARRIVAL, 0, {});
            ASSERT_TRUE(form->controller().loading());
            QThread::msleep(holdMs); // the window's thread does nothing while the load goes on
            qputenv("KORVID_DRIVES", c.drivesAfter.toUtf8());
            form->controller().busProc(korvid::WM_DEVICECHANGE, c.event, 0, {});
            ASSERT_TRUE(settle());
            QTest::qWait(100); // nothing late comes after
            EXPECT_EQ(titles(), c.titles);
            EXPECT_EQ(notifier(), c.notifier);
            EXPECT_EQ(form->ArtistList->RowCount(), c.artistRows);
        }
}

TEST_F(MusicWindow, ASearchGivesWayToALoadThatIsShownDuringIt) {
    const QString large = largePlayer(20000);
    ASSERT_FALSE(large.isEmpty());
    open(large);
    ASSERT_EQ(songs()->RowCount(), 20001);
    // The small player's load is under way when the search over the large one starts; its
    // library replaces the one the search walks while the search lets events in.
    qputenv("KORVID_DRIVES", samplePlayer().toUtf8());
    form->controller().busProc(korvid::WM_DEVICECHANGE, korvid::DBT_DEVICEARRIVAL, 0, {});
    search(QStringLiteral("a"));
    ASSERT_TRUE(settle());
    EXPECT_EQ(titles(), allTitles());
    EXPECT_EQ(notifier(), QStringLiteral("8 files in your iPod."));
}

TEST_F(MusicWindow, ClosingDuringALoadWaitsForItsThread) {
    const QString large = largePlayer(20000);
    ASSERT_FALSE(large.isEmpty());
    qputenv("KORVID_DRIVES", large.toUtf8());
    qputenv("KORVID_PHYSICAL_DRIVES", "");
    const QString copy = korvid::dataFolder() + QStringLiteral("idbt.ant");
    for (int holdMs : {0, 300}) {
        SCOPED_TRACE(holdMs);
        QFile::remove(copy);
        form = std::make_unique<TFormMain>(&prompter, &shell);
        ASSERT_TRUE(form->controller().loading());
        QThread::msleep(holdMs);
        form.reset();
        // The load's thread has ended with the window: the database copy it makes in the data
        // folder is whole or absent, and stays as it is.
        const qint64 size = QFileInfo(copy).size();
        EXPECT_TRUE(size == 0 ||
                    size == QFileInfo(large + QStringLiteral("/iPod_Control/iTunes/iTunesDB")).size());
        QTest::qWait(300);
        EXPECT_EQ(QFileInfo(copy).size(), size);
        QFile::remove(copy);
    }
    open(samplePlayer());
    EXPECT_EQ(titles(), allTitles());
}

// The song table reads its cells from the songs as it paints; it looks exactly as the same
// texts stored in it would.
TEST_F(MusicWindow, TheSongTablePaintsWhatStoredTextsWould) {
    open();
    clickRow(songs(), 2);
    const QImage read = songs()->grab().toImage();
    QList<QStringList> texts;
    for (int c = 0; c < songs()->ColCount(); ++c)
        texts << column(c);
    songs()->SetCellSource({});
    for (int c = 0; c < songs()->ColCount(); ++c)
        for (int r = 1; r < songs()->RowCount(); ++r)
            songs()->SetCells(c, r, texts[c][r - 1]);
    EXPECT_EQ(column(1), allTitles());
    EXPECT_EQ(songs()->grab().toImage(), read);
}

TEST_F(MusicWindow, InvertSelectNeverTouchesAll) {
    open();
    korvid::TDizStringGrid* artists = form->ArtistList;
    clickRow(artists, rowOf(artists, QStringLiteral("AC/DC")));
    runCommand(form->categoryMenu(TFormMain::kArtists), QStringLiteral("Invert Select"));
    EXPECT_FALSE(artists->IsRowSelected(0));
    EXPECT_FALSE(artists->IsRowSelected(rowOf(artists, QStringLiteral("AC/DC"))));
    EXPECT_EQ(artists->SelectedRows().Count(), 3);
    EXPECT_EQ(notifier(), QStringLiteral("7 files by 3 artists"));

    runCommand(form->categoryMenu(TFormMain::kArtists), QStringLiteral("Select All"));
    EXPECT_EQ(artists->SelectedRows().Count(), 5);
    runCommand(form->categoryMenu(TFormMain::kArtists), QStringLiteral("Invert Select"));
    EXPECT_EQ(artists->SelectedRows().toRows(), QList<int>{0});
    EXPECT_EQ(notifier(), QStringLiteral("8 files in your iPod."));

    runCommand(form->categoryMenu(TFormMain::kArtists), QStringLiteral("Clear Select"));
    EXPECT_EQ(artists->SelectedRows().Count(), 0);
    EXPECT_EQ(notifier(), QStringLiteral("0 file Selected"));
    EXPECT_EQ(titles(), allTitles()); // clearing a list does not filter the table
}

TEST_F(MusicWindow, SongSelectionCommandsAndTheirCount) {
    open();
    clickRow(songs(), 2);
    EXPECT_EQ(notifier(), QStringLiteral("1 file Selected"));
    clickRow(songs(), 5, Qt::ControlModifier);
    EXPECT_EQ(notifier(), QStringLiteral("2 files Selected"));
    runCommand(form->DizPopupMenuSongs, QStringLiteral("Invert Select"));
    EXPECT_EQ(notifier(), QStringLiteral("6 files Selected"));
    EXPECT_FALSE(songs()->IsRowSelected(2));
    runCommand(form->DizPopupMenuSongs, QStringLiteral("Clear Select"));
    EXPECT_EQ(notifier(), QStringLiteral("0 file Selected"));

    songs()->setFocus();
    QTest::keyClick(songs(), Qt::Key_A, Qt::ControlModifier);
    EXPECT_EQ(songs()->SelectedRows().Count(), kSongCount);
    EXPECT_EQ(notifier(), QStringLiteral("8 files Selected"));

    // Ctrl+A in a category list selects it whole, "All ..." too, and so shows every song.
    pick(TFormMain::kAlbums, {"Live"});
    ASSERT_EQ(songs()->RowCount(), 2);
    form->AlbumList->setFocus();
    QTest::keyClick(form->AlbumList, Qt::Key_A, Qt::ControlModifier);
    EXPECT_TRUE(form->AlbumList->IsRowSelected(0));
    EXPECT_EQ(form->AlbumList->SelectedRows().Count(), form->AlbumList->RowCount());
    EXPECT_EQ(titles(), allTitles());
}

TEST_F(MusicWindow, TabsSwitchAndRestyleButNotWhileCopying) {
    open();
    pick(TFormMain::kArtists, {"AC/DC"});
    QTest::mouseClick(form->GemButtonSmall2, Qt::LeftButton);
    EXPECT_TRUE(form->AlbumList->isVisible());
    EXPECT_FALSE(form->ArtistList->isVisible());
    EXPECT_EQ(form->ArtistList->SelectedRows().Count(), 0);
    EXPECT_EQ(form->AlbumList->SelectedRows().Count(), form->AlbumList->RowCount());
    EXPECT_EQ(titles(), allTitles());
    EXPECT_EQ(notifier(), QStringLiteral("8 files in your iPod."));
    // Left to right, each tab starts where the one before ends; the chosen one stands out.
    EXPECT_EQ(form->GemButtonSmall1->geometry(), QRect(8, 8, 45, 18));
    EXPECT_EQ(form->GemButtonSmall2->geometry(), QRect(53, 6, 46, 20));
    EXPECT_EQ(form->GemButtonSmall4->geometry(), QRect(99, 8, 44, 18));
    EXPECT_EQ(form->GemButtonSmall3->geometry(), QRect(143, 8, 57, 18));
    EXPECT_TRUE(form->GemButtonSmall2->font().bold());
    EXPECT_FALSE(form->GemButtonSmall1->font().bold());
    EXPECT_EQ(form->GemButtonSmall2->palette().color(QPalette::ButtonText), QColor(Qt::black));

    form->controller().SetCopying(true);
    EXPECT_EQ(form->ButtonCopy->Caption(), QStringLiteral("Stop"));
    const QRect before = form->GemButtonSmall4->geometry();
    QTest::mouseClick(form->GemButtonSmall4, Qt::LeftButton);
    EXPECT_FALSE(form->PlaylistList->isVisible());
    EXPECT_TRUE(form->AlbumList->isVisible());
    EXPECT_EQ(form->GemButtonSmall4->geometry(), before);
    // Nor do filters, searches or Ctrl+A run while copying.
    clickRow(form->AlbumList, rowOf(form->AlbumList, QStringLiteral("Live")));
    search(QStringLiteral("love"));
    songs()->setFocus();
    QTest::keyClick(songs(), Qt::Key_A, Qt::ControlModifier);
    EXPECT_EQ(titles(), allTitles());
    EXPECT_EQ(songs()->SelectedRows().Count(), 0);
    EXPECT_EQ(notifier(), QStringLiteral("8 files in your iPod."));
    form->controller().SetCopying(false);
}

TEST_F(MusicWindow, MenusWithoutAPlayer) {
    open(korvid::test::freshDir(QStringLiteral("noplayer")));
    EXPECT_EQ(notifier(), QStringLiteral("Please connect your iPod"));
    const QMap<QString, bool> expected{
        {"Copy", false},         {"Stop", true},  {"Select All", false},  {"Invert Select", false},
        {"Clear Select", false}, {"Help", false}, {"Check Update", false}}; // no web addresses
    // The "File" caption opens the song menu right below itself.
    form->move(40, 40);
    QTest::mouseClick(form->PanelSelect, Qt::LeftButton);
    QTRY_VERIFY(form->DizPopupMenuSongs->isVisible());
    EXPECT_EQ(form->DizPopupMenuSongs->pos(),
              form->PanelSelect->mapToGlobal(QPoint(0, form->PanelSelect->height())));
    form->DizPopupMenuSongs->hide();
    EXPECT_EQ(openMenu(form->DizPopupMenuSongs), expected);
    form->DizPopupMenuSongs->hide();
    for (bool on : openMenu(form->categoryMenu(TFormMain::kAlbums)))
        EXPECT_FALSE(on);
    form->categoryMenu(TFormMain::kAlbums)->hide();

    // Nothing to copy, search or count.
    QTest::mouseClick(form->ButtonCopy, Qt::LeftButton);
    search(QStringLiteral("love"));
    EXPECT_TRUE(prompter.messages().isEmpty());
    EXPECT_TRUE(prompter.saves().isEmpty());
    EXPECT_EQ(notifier(), QStringLiteral("Please connect your iPod"));
}

TEST_F(MusicWindow, MenusWithAPlayerAndWhileCopying) {
    open();
    QMap<QString, bool> expected{{"Copy", true},          {"Stop", false},        {"Select All", true},
                                 {"Invert Select", true}, {"Clear Select", true}, {"Help", false},
                                 {"Check Update", false}}; // no web addresses
    EXPECT_EQ(openMenu(form->DizPopupMenuSongs), expected);
    form->DizPopupMenuSongs->hide();
    for (bool on : openMenu(form->categoryMenu(TFormMain::kPlaylists)))
        EXPECT_TRUE(on);
    form->categoryMenu(TFormMain::kPlaylists)->hide();

    form->controller().SetCopying(true);
    for (auto it = expected.begin(); it != expected.end(); ++it)
        if (it.key() != QLatin1String("Help") && it.key() != QLatin1String("Check Update"))
            it.value() = !it.value();
    EXPECT_EQ(openMenu(form->DizPopupMenuSongs), expected);
    form->DizPopupMenuSongs->hide();
    form->controller().SetCopying(false);
}

TEST_F(MusicWindow, WhatOpensTheWebIsOffWithoutAnAddressAndOpensItWithOne) {
    const QString noSite = QStringLiteral("No web site is set for this installation.");
    open(korvid::test::freshDir(QStringLiteral("noplayer")));
    auto* report = new music::TFormReport(shell, form.get()); // the window's, as in the program
    report->show();
    for (QWidget* w :
         {static_cast<QWidget*>(form->XP_ButtonSmall2), static_cast<QWidget*>(report->GemButtonSmall3)}) {
        EXPECT_FALSE(w->isEnabled());
        EXPECT_EQ(w->toolTip(), noSite);
    }
    // A disabled button still tells the reason when the pointer rests on it.
    QHelpEvent hover(QEvent::ToolTip, QPoint(4, 4), form->XP_ButtonSmall2->mapToGlobal(QPoint(4, 4)));
    QApplication::sendEvent(form->XP_ButtonSmall2, &hover);
    EXPECT_EQ(QToolTip::text(), noSite);
    report->close();
    EXPECT_FALSE(form->Help1->isEnabled());
    EXPECT_FALSE(form->CheckUpdate1->isEnabled());
    EXPECT_EQ(form->CheckUpdate1->toolTip(),
              QStringLiteral("No update service is set for this installation."));
    EXPECT_TRUE(form->DizPopupMenuSongs->toolTipsVisible());
    EXPECT_TRUE(form->Label3->text().isEmpty()); // no link that leads nowhere
    screenshot(form.get(), QStringLiteral("music-no-web-addresses"));
    form.reset();

    // The service refuses at once, so the check at start ends quietly.
    useWebAddresses(QStringLiteral("https://example.org"), QStringLiteral("http://127.0.0.1:9"));
    open(korvid::test::freshDir(QStringLiteral("noplayer")));
    EXPECT_TRUE(form->Help1->isEnabled());
    EXPECT_TRUE(form->CheckUpdate1->isEnabled());
    EXPECT_EQ(form->XP_ButtonSmall2->toolTip(), QStringLiteral("Help"));
    EXPECT_EQ(form->Label3->text(), QStringLiteral("https://example.org"));
    screenshot(form.get(), QStringLiteral("music-web-addresses"));
    QTest::mouseClick(form->XP_ButtonSmall2, Qt::LeftButton);
    QTest::mouseClick(form->Label3, Qt::LeftButton);
    form->CheckUpdate1->trigger();
    ASSERT_EQ(shell.opened.size(), 3);
    EXPECT_EQ(shell.opened[0],
              QUrl(QStringLiteral("https://example.org/how-to-transfer-song-from-ipod-to-computer.html")));
    EXPECT_EQ(shell.opened[1], QUrl(QStringLiteral("https://example.org")));
    EXPECT_TRUE(shell.opened[2].toString().startsWith(QStringLiteral("http://127.0.0.1:9/update.php")))
        << shell.opened[2].toString().toStdString();
}

TEST_F(MusicWindow, CopiesTheSelectionAndShowsTheReport) {
    open();
    const QString target = korvid::test::freshDir(QStringLiteral("target"));
    prompter.answerSave(target + QStringLiteral("/anything.mp3"));
    // Picked in this order: the copy follows it.
    clickRow(songs(), rowOf(songs(), QStringLiteral("AC/DC: Live [1982]?")));
    clickRow(songs(), 7, Qt::ControlModifier); // the second "Yesterday"
    clickRow(songs(), 3, Qt::ControlModifier); // the first one
    ASSERT_EQ(notifier(), QStringLiteral("3 files Selected"));

    QStringList reportRows;
    whenShown(form->formReport(), [&] {
        korvid::TDizStringGrid* grid = form->formReport()->Reporter;
        for (int r = 0; r < grid->RowCount(); ++r)
            reportRows << grid->Cells(0, r) + QStringLiteral(" | ") + grid->Cells(1, r);
        screenshot(form->formReport(), QStringLiteral("music-report"));
        QTest::mouseClick(form->formReport()->CloseButton, Qt::LeftButton);
    });
    QTest::mouseClick(form->ButtonCopy, Qt::LeftButton);
    QTRY_VERIFY_WITH_TIMEOUT(!reportRows.isEmpty() && !form->controller().Copying(), 20000);

    ASSERT_EQ(prompter.saves().size(), 1);
    EXPECT_EQ(prompter.saves()[0].title, QStringLiteral("Select Directory..."));
    EXPECT_EQ(prompter.saves()[0].fileName, QStringLiteral("ACDC Live 1982.mp3"));
    const QString written[] = {target + QStringLiteral("/ACDC Live 1982.mp3"),
                               target + QStringLiteral("/Yesterday.m4a"),
                               target + QStringLiteral("/Yesterday(1).m4a")};
    EXPECT_EQ(reportRows, (QStringList{"Title | Copy path", "AC/DC: Live [1982]? | " + written[0],
                                       "Yesterday | " + written[1], "Yesterday | " + written[2]}));
    // Each file holds its own song: songs 5, 6 and 2 of the player, in the order picked.
    const int sources[] = {5, 6, 2};
    for (int i = 0; i < 3; ++i) {
        QFile copy(written[i]), source(samplePlayer() + QLatin1Char('/') + diskPathOf(sources[i]));
        ASSERT_TRUE(copy.open(QIODevice::ReadOnly)) << written[i].toStdString();
        ASSERT_TRUE(source.open(QIODevice::ReadOnly));
        EXPECT_EQ(copy.readAll(), source.readAll()) << written[i].toStdString();
    }
    EXPECT_EQ(QDir(target).entryList(QDir::Files).size(), 3);
    EXPECT_EQ(form->ButtonCopy->Caption(), QStringLiteral("Copy"));
    EXPECT_EQ(notifier(), QStringLiteral("iPod detected."));
    EXPECT_FALSE(form->formReport()->isVisible());
}

TEST_F(MusicWindow, CloseAsksWhileCopying) {
    open();
    form->controller().SetCopying(true);
    prompter.answerMessage(korvid::Prompter::No);
    QTest::mouseClick(form->XP_ButtonSmall3, Qt::LeftButton);
    ASSERT_EQ(prompter.messages().size(), 1);
    EXPECT_EQ(prompter.messages()[0].text,
              QStringLiteral("Ignore copying file and quit (keep already copied file)?"));
    EXPECT_TRUE(form->isVisible());

    prompter.answerMessage(korvid::Prompter::Yes);
    QTest::mouseClick(form->XP_ButtonSmall3, Qt::LeftButton);
    EXPECT_FALSE(form->isVisible());
    form->controller().SetCopying(false);
}

TEST_F(MusicWindow, UpdateNoticeAndLink) {
    open();
    const QString reply = QStringLiteral("1\r\n0\r\nNews from us\r\nhttps://example.org/news\r\n"
                                         "Version 2 is out.\r\nhttps://example.org/get\r\n");
    form->controller().windowProc(music::WM_UPDATE_REPLY, 0, 0, {}, reply);
    EXPECT_EQ(form->Label3->text(), QStringLiteral("News from us"));
    ASSERT_TRUE(form->PanelInfo->isVisible());
    EXPECT_EQ(form->PanelInfoTitle->text(), QStringLiteral("Version 2 is out."));
    const QRect ok = form->ButtonInfoOK->geometry(), later = form->ButtonInfoCancel->geometry();
    EXPECT_EQ(ok, QRect(98, later.top(), 75, 24));
    EXPECT_EQ(later, QRect(190, ok.top(), 118, 24));
    EXPECT_GT(ok.top(), form->PanelInfoTitle->geometry().bottom()); // in the strip below the text

    QTest::mouseClick(form->Label3, Qt::LeftButton);
    EXPECT_EQ(shell.opened, QList<QUrl>{QUrl(QStringLiteral("https://example.org/news"))});
    QTest::mouseClick(form->ButtonInfoCancel, Qt::LeftButton);
    EXPECT_FALSE(form->PanelInfo->isVisible());
    EXPECT_TRUE(form->isVisible());

    // A click on the notice's text is its "Ok": the new version's page opens and the program ends.
    form->controller().windowProc(music::WM_UPDATE_REPLY, 0, 0, {}, reply);
    QTest::mouseClick(form->PanelInfoTitle, Qt::LeftButton);
    EXPECT_EQ(shell.opened.last(), QUrl(QStringLiteral("https://example.org/get")));
    QTRY_VERIFY(!form->isVisible());
}

TEST_F(MusicWindow, SecondStartBringsTheFirstForward) {
    // This test plays the running program: it holds the lock and shows the window.
    korvid::SingleInstance running(music::kMutexName);
    ASSERT_TRUE(running.acquired()) << running.errorString().toStdString();
    open();
    form->showMinimized();
    QTRY_VERIFY(form->isMinimized());

    QProcess second;
    second.start(korvid::test::binDir() + QStringLiteral("/tunedrain"), {});
    ASSERT_TRUE(second.waitForStarted());
    // The event loop keeps running meanwhile, so this window can answer the second start.
    QTRY_VERIFY_WITH_TIMEOUT(second.state() == QProcess::NotRunning, 20000);
    EXPECT_EQ(second.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(second.exitCode(), 0);
    QTRY_VERIFY(!form->isMinimized());
    EXPECT_TRUE(form->isVisible());
    EXPECT_EQ(korvid::MessageBus::findWindows(music::kMainWindowClass, music::kMainWindowTitle).size(), 1);
}

TEST_F(MusicWindow, MacFormattedPlayerOnAnImageDriveLoadsAndCopies) {
    QString image;
    const QString drives = macPlayerDrives(&image);
    qputenv("KORVID_DRIVES", korvid::test::freshDir(QStringLiteral("nodrive")).toUtf8());
    qputenv("KORVID_PHYSICAL_DRIVES", drives.toUtf8());
    form = std::make_unique<music::TFormMain>(&prompter, &shell);
    form->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(form.get()));
    QTRY_COMPARE_WITH_TIMEOUT(notifier(), QStringLiteral("8 files in your iPod."), 30000);
    EXPECT_EQ(form->controller().iPodType, music::itiPodMAC);
    EXPECT_EQ(form->controller().CurrentHFSDriverIndex, 2);
    EXPECT_EQ(titles().size(), kSongCount);
    screenshot(form.get(), QStringLiteral("music-mac"));

    const QString target = korvid::test::freshDir(QStringLiteral("target"));
    prompter.answerSave(target + QStringLiteral("/x.mp3"));
    clickRow(songs(), rowOf(songs(), QStringLiteral("Blue Night")));
    clickRow(songs(), rowOf(songs(), QStringLiteral("Quiet Song")), Qt::ControlModifier);
    QStringList reportRows;
    whenShown(form->formReport(), [&] {
        korvid::TDizStringGrid* grid = form->formReport()->Reporter;
        for (int r = 1; r < grid->RowCount(); ++r)
            reportRows << grid->Cells(1, r);
        screenshot(form->formReport(), QStringLiteral("music-mac-report"));
        QTest::mouseClick(form->formReport()->CloseButton, Qt::LeftButton);
    });
    QTest::mouseClick(form->ButtonCopy, Qt::LeftButton);
    QTRY_VERIFY_WITH_TIMEOUT(!reportRows.isEmpty() && !form->controller().Copying(), 30000);
    EXPECT_EQ(reportRows, (QStringList{target + QStringLiteral("/Blue Night.m4a"),
                                       target + QStringLiteral("/Quiet Song.mp3")}));
    for (int i : {4, 7}) {
        QFile copy(reportRows[i == 4 ? 0 : 1]), source(samplePlayer() + QLatin1Char('/') + diskPathOf(i));
        ASSERT_TRUE(copy.open(QIODevice::ReadOnly) && source.open(QIODevice::ReadOnly));
        EXPECT_EQ(copy.readAll(), source.readAll());
    }
    EXPECT_EQ(notifier(), QStringLiteral("Copy Finished"));
}

// Quitting while the drive copy thread is in the middle of a file: each way out stops and joins
// the running thread, keeps no half-written file, and leaves nothing behind to crash on.
TEST_F(MusicWindow, QuitWhileADriveCopyRunsStopsTheThreadAndKeepsNoPartialFile) {
    // Large songs (sparse, so the test writes little) keep the thread busy: it can only move on
    // while this thread hands its reports through, so stepping the event loop paces it.
    const QString player = bigPlayer(3, qint64(64) << 20);
    ASSERT_FALSE(player.isEmpty());

    const struct {
        const char* way;
        std::function<void()> quit;
    } ways[] = {
        {"close button, Yes",
         [this] {
             prompter.answerMessage(korvid::Prompter::Yes);
             QTest::mouseClick(form->XP_ButtonSmall3, Qt::LeftButton);
             EXPECT_FALSE(form->isVisible());
         }},
        {"update notice",
         [this] {
             form->controller().windowProc(
                 music::WM_UPDATE_REPLY, 0, 0, {},
                 QStringLiteral("1\r\n0\r\nNews\r\nhttps://example.org/n\r\n"
                                "Version 2 is out.\r\nhttps://example.org/get\r\n"));
             QTest::mouseClick(form->PanelInfoTitle, Qt::LeftButton);
             QTRY_VERIFY(!form->isVisible());
         }},
        {"window destroyed",
         [this] {
             form.reset();
         }},
    };
    for (const auto& w : ways) {
        SCOPED_TRACE(w.way);
        open(player);
        const QString target = korvid::test::freshDir(QStringLiteral("target"));
        prompter.answerSave(target + QStringLiteral("/x.mp3"));
        form->SelectAllSongClick();
        QTest::mouseClick(form->ButtonCopy, Qt::LeftButton);
        ASSERT_TRUE(form->controller().Copying());
        QElapsedTimer waited;
        waited.start();
        while (form->progressPositionValue() == 0 && waited.elapsed() < 20000)
            QCoreApplication::processEvents();
        ASSERT_GT(form->progressPositionValue(), 0);
        ASSERT_LT(form->progressPositionValue(), 150); // still in the first of three files

        w.quit();
        form.reset();
        EXPECT_EQ(QDir(target).entryList(QDir::Files | QDir::Hidden), QStringList{});
        EXPECT_EQ(prompter.pendingAnswers(), 0);
    }
}
