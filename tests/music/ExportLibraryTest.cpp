// The library export from the music window: the choice beside the copy button, the dialog, the
// job on its own thread, its stop and its report, on a drive player and a Mac-formatted image.

#include "MusicWindowFixture.h"

#include "DizMenus.h"
#include "ExportFixture.h"
#include "ExportLibraryUi.h"
#include "ExportPlan.h"
#include "ExportTags.h"
#include "Settings.h"

#include <QAction>
#include <QCheckBox>
#include <QCryptographicHash>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QProcess>

#include <fcntl.h>
#include <unistd.h>

using namespace musictest;
using music::ExportLibraryDialog;

namespace {

using exporttest::treeDigest;

QByteArray fileBytes(const QString& path) {
    return exporttest::readAll(path);
}

const char* const kSettingKeys[] = {"ExportLibrary", "ExportTemplate", "ExportPlaylists",
                                    "ExportFolder",  "ExportArt",      "ExportRatings"};

class ExportFromWindow : public MusicWindow {
protected:
    void SetUp() override { forgetChoice(); }
    void TearDown() override {
        MusicWindow::TearDown();
        forgetChoice();
    }
    static void forgetChoice() {
        korvid::Settings s;
        for (const char* key : kSettingKeys)
            s.remove(QString::fromLatin1(key));
        s.sync();
    }

    music::ExportLibraryUi& ui() { return form->exportLibrary(); }

    // Opens the choice beside the copy button as a user does and picks `text`.
    void choose(const QString& text) {
        QTest::mouseClick(ui().ButtonCopyChoice, Qt::LeftButton);
        QTRY_VERIFY(ui().CopyChoiceMenu->isVisible());
        QAction* item = text == QLatin1String("Copy") ? ui().ChooseCopy : ui().ChooseExport;
        ASSERT_TRUE(item->isEnabled()) << text.toStdString();
        ui().CopyChoiceMenu->hide();
        item->trigger();
    }

    // Answers the export dialog when it shows: the template typed, the folder picked through
    // the folder button, then "Export".
    void answerDialog(const QString& templateText, const QString& folder) {
        ExportLibraryDialog* d = ui().dialog();
        whenShown(d, [this, d, templateText, folder] {
            d->TemplateEdit->selectAll();
            QTest::keyClicks(d->TemplateEdit, templateText);
            prompter.answerFolder(korvid::Prompter::FolderChoice{folder, QFileInfo(folder).fileName()});
            QTest::mouseClick(d->BrowseButton, Qt::LeftButton);
            QTest::mouseClick(d->ExportButton, Qt::LeftButton);
        });
    }

    // Collects the report's rows ("title | path") when it shows, then closes it.
    void collectReport(QStringList& rows) {
        whenShown(form->formReport(), [this, &rows] {
            korvid::TDizStringGrid* grid = form->formReport()->Reporter;
            for (int r = 1; r < grid->RowCount(); ++r)
                rows << grid->Cells(0, r) + QStringLiteral(" | ") + grid->Cells(1, r);
            QTest::mouseClick(form->formReport()->CloseButton, Qt::LeftButton);
        });
    }

    void waitForEnd(const QStringList& rows, int ms = 30000) {
        QTRY_VERIFY_WITH_TIMEOUT(!rows.isEmpty() && !form->controller().Copying() && !ui().job().running(),
                                 ms);
    }

    // Each song's export must hold the very bytes of its file on the player.
    void expectSongsExported(const QString& player, const QString& target, const QStringList& rows) {
        int songs = 0;
        for (const QString& row : rows) {
            const QString title = row.section(QStringLiteral(" | "), 0, 0);
            const QString path = row.section(QStringLiteral(" | "), 1);
            ASSERT_TRUE(path.startsWith(target + QLatin1Char('/'))) << row.toStdString();
            if (title.startsWith(QLatin1String("Playlist ")))
                continue;
            bool matched = false;
            for (int i = 0; i < kSongCount && !matched; ++i)
                if (QString::fromUtf8(kSongs[i].title) == title &&
                    fileBytes(path) == fileBytes(player + QLatin1Char('/') + diskPathOf(i)))
                    matched = true;
            EXPECT_TRUE(matched) << row.toStdString();
            ++songs;
        }
        EXPECT_EQ(songs, kSongCount);
    }
};

} // namespace

TEST_F(ExportFromWindow, ExportsTheLibraryRemembersTheChoiceAndResumes) {
    open();
    const QMap<QString, QString> playerBefore = treeDigest(samplePlayer());
    EXPECT_EQ(form->ButtonCopy->Caption(), QStringLiteral("Copy"));
    const QString target = korvid::test::freshDir(QStringLiteral("export"));

    // The dialog refuses a template that climbs out of the folder, says why, and takes a good one.
    ExportLibraryDialog* d = ui().dialog();
    QString refused;
    bool exportEnabledWhileBad = true;
    whenShown(d, [&] {
        EXPECT_EQ(d->TemplateEdit->text(), QString::fromLatin1(korvid::exporting::NamingTemplate::kDefault));
        EXPECT_TRUE(d->PlaylistsBox->isChecked());
        EXPECT_FALSE(d->ExportButton->isEnabled()); // no folder yet
        d->TemplateEdit->selectAll();
        QTest::keyClicks(d->TemplateEdit, QStringLiteral("{artist}/../{title}.{ext}"));
        refused = d->TemplateError->text();
        prompter.answerFolder(korvid::Prompter::FolderChoice{target, QStringLiteral("export")});
        QTest::mouseClick(d->BrowseButton, Qt::LeftButton);
        exportEnabledWhileBad = d->ExportButton->isEnabled();
        QTest::mouseClick(d->ExportButton, Qt::LeftButton); // refused: nothing happens
        EXPECT_TRUE(d->isVisible());
        d->TemplateEdit->selectAll();
        QTest::keyClicks(d->TemplateEdit, QStringLiteral("{artist}/{album}/{title}.{ext}"));
        EXPECT_EQ(d->Preview->text(), QStringLiteral("For example: ABBA/Greatest Hits/Song of Love.mp3"));
        EXPECT_TRUE(d->ExportButton->isEnabled());
        if (!qEnvironmentVariableIsEmpty("KORVID_SCREENSHOT_DIR")) {
            // The dialog over the window it belongs to, as the user sees them.
            QPixmap picture = form->grab();
            QPainter p(&picture);
            p.drawPixmap(d->geometry().topLeft() - form->geometry().topLeft(), d->grab());
            p.end();
            picture.save(qEnvironmentVariable("KORVID_SCREENSHOT_DIR") +
                         QStringLiteral("/music-export-library.png"));
        }
        QTest::mouseClick(d->ExportButton, Qt::LeftButton);
    });
    QStringList rows;
    collectReport(rows);
    choose(QStringLiteral("Export library..."));
    EXPECT_FALSE(refused.isEmpty());
    EXPECT_FALSE(exportEnabledWhileBad);
    waitForEnd(rows);

    // Eight songs and three playlists, every file where the report says, with its own bytes.
    EXPECT_EQ(rows.size(), kSongCount + 3);
    expectSongsExported(samplePlayer(), target, rows);
    for (const char* expected : {"The Beatles/Help!/Yesterday.m4a", "The Beatles/Anthology/Yesterday.m4a",
                                 "Zo\u00eb Keating/Nocturnes/Blue Night.m4a", "ACDC/Live/ACDC Live 1982.mp3"})
        EXPECT_TRUE(rows.filter(target + QLatin1Char('/') + QString::fromUtf8(expected)).size() == 1)
            << expected;
    const QByteArray roadTrip = fileBytes(target + QStringLiteral("/Playlists/Road Trip.m3u8"));
    ASSERT_TRUE(roadTrip.startsWith("#EXTM3U\n")) << roadTrip.constData();
    for (const QByteArray& line : roadTrip.split('\n'))
        if (!line.isEmpty() && !line.startsWith('#')) {
            EXPECT_TRUE(QFileInfo::exists(target + QStringLiteral("/Playlists/") + QString::fromUtf8(line)))
                << line.constData();
        }
    EXPECT_EQ(notifier(), QStringLiteral("iPod detected."));
    EXPECT_EQ(form->progressPositionValue(), 0);

    // The choice and its answers are remembered: the button now exports, and the dialog offers
    // the same again. A second export finds everything done and writes nothing new.
    EXPECT_EQ(form->ButtonCopy->Caption(), QStringLiteral("Export"));
    EXPECT_TRUE(korvid::Settings().readBool(QStringLiteral("ExportLibrary"), false));
    const QMap<QString, QString> exportedBefore = treeDigest(target);
    QString offeredTemplate, offeredFolder;
    whenShown(d, [&] {
        offeredTemplate = d->TemplateEdit->text();
        offeredFolder = d->FolderEdit->text();
        QTest::mouseClick(d->ExportButton, Qt::LeftButton);
    });
    QStringList again;
    collectReport(again);
    QTest::mouseClick(form->ButtonCopy, Qt::LeftButton);
    waitForEnd(again);
    EXPECT_EQ(offeredTemplate, QStringLiteral("{artist}/{album}/{title}.{ext}"));
    EXPECT_EQ(offeredFolder, target);
    EXPECT_EQ(again, rows);
    EXPECT_EQ(treeDigest(target), exportedBefore);

    // Back to copying: the button copies the selection as before.
    choose(QStringLiteral("Copy"));
    EXPECT_EQ(form->ButtonCopy->Caption(), QStringLiteral("Copy"));
    EXPECT_FALSE(korvid::Settings().readBool(QStringLiteral("ExportLibrary"), true));
    EXPECT_EQ(treeDigest(samplePlayer()), playerBefore);
    EXPECT_EQ(prompter.pendingAnswers(), 0);
}

TEST_F(ExportFromWindow, StopKeepsNoPartialFileAndTheNextExportCompletes) {
    // Large songs keep the export busy long enough to be stopped.
    const QString player = bigPlayer(3, qint64(48) << 20);
    ASSERT_FALSE(player.isEmpty());
    open(player);
    const QMap<QString, QString> playerBefore = treeDigest(player);
    const QString target = korvid::test::freshDir(QStringLiteral("export"));

    answerDialog(QStringLiteral("{title}.{ext}"), target);
    QStringList rows;
    collectReport(rows);
    choose(QStringLiteral("Export library..."));
    ASSERT_TRUE(ui().job().running());
    EXPECT_TRUE(form->controller().Copying());
    EXPECT_EQ(form->ButtonCopy->Caption(), QStringLiteral("Stop"));
    QElapsedTimer waited;
    waited.start();
    while (form->progressPositionValue() == 0 && ui().job().running() && waited.elapsed() < 30000)
        QCoreApplication::processEvents();
    ASSERT_TRUE(ui().job().running()) << "the export ended before it could be stopped";

    // The copy button stops it, after the same question a copy job asks.
    prompter.answerMessage(korvid::Prompter::Yes);
    QTest::mouseClick(form->ButtonCopy, Qt::LeftButton);
    ASSERT_FALSE(prompter.messages().isEmpty());
    EXPECT_EQ(prompter.messages().last().text, QStringLiteral("Stop copy file?"));
    waitForEnd(rows);
    // The song being written when the stop came is marked, and so is everything after it.
    ASSERT_EQ(rows.filter(QStringLiteral("|  Copy Terminated.")).size(), 1)
        << rows.join(QLatin1Char('\n')).toStdString();
    const qsizetype cut = rows.indexOf(rows.filter(QStringLiteral("|  Copy Terminated.")).first());
    for (qsizetype i = cut + 1; i < rows.size(); ++i)
        EXPECT_TRUE(rows[i].endsWith(QLatin1String("|  Copy terminated."))) << rows[i].toStdString();
    EXPECT_EQ(form->ButtonCopy->Caption(), QStringLiteral("Export"));
    // Only finished files (and the export's record) stay: nothing half written under any name.
    for (const QString& name : QDir(target).entryList(QDir::Files | QDir::Hidden)) {
        EXPECT_FALSE(name.endsWith(QLatin1String(".part"))) << name.toStdString();
        if (!name.startsWith(QLatin1Char('.'))) {
            EXPECT_EQ(QFileInfo(target + QLatin1Char('/') + name).size(), qint64(48) << 20)
                << name.toStdString();
        }
    }

    // The next export completes what the stopped one left.
    QString offered;
    whenShown(ui().dialog(), [&] {
        offered = ui().dialog()->TemplateEdit->text();
        QTest::mouseClick(ui().dialog()->ExportButton, Qt::LeftButton);
    });
    QStringList done;
    collectReport(done);
    QTest::mouseClick(form->ButtonCopy, Qt::LeftButton);
    waitForEnd(done, 120000);
    EXPECT_EQ(offered, QStringLiteral("{title}.{ext}"));
    // Three songs and the player's two playlists, all where the report says.
    ASSERT_EQ(done.size(), 5) << done.join(QLatin1Char('\n')).toStdString();
    for (const QString& row : done) {
        const QFileInfo written(row.section(QStringLiteral(" | "), 1));
        ASSERT_TRUE(written.isFile()) << row.toStdString();
        if (written.suffix() != QLatin1String("m3u8")) {
            EXPECT_EQ(written.size(), qint64(48) << 20) << row.toStdString();
        }
    }
    EXPECT_EQ(treeDigest(player), playerBefore);
}

TEST_F(ExportFromWindow, AFolderOnThePlayerOrHoldingItIsRefusedWithAMessage) {
    // A copy of the sample player in a folder of its own, so that the folder above it is ours.
    const QString holder = korvid::test::freshDir(QStringLiteral("holder"));
    const QString player = holder + QStringLiteral("/player");
    ASSERT_EQ(QProcess::execute(QStringLiteral("cp"), {QStringLiteral("-a"), samplePlayer(), player}), 0);
    open(player);
    const struct {
        QString folder;
        const char* says;
    } rows[] = {{player + QStringLiteral("/Exported"), "lies on the player"}, {holder, "holds the player"}};
    QStringList reported; // an export that went ahead would end with its report
    collectReport(reported);
    for (const auto& row : rows) {
        const QMap<QString, QString> before = treeDigest(holder);
        const qsizetype asked = prompter.messages().size();
        answerDialog(QStringLiteral("{artist}/{title}.{ext}"), row.folder);
        choose(QStringLiteral("Export library..."));
        QTRY_VERIFY_WITH_TIMEOUT(!form->controller().Copying() && !ui().job().running(), 30000);
        ASSERT_EQ(prompter.messages().size(), asked + 1) << row.says;
        EXPECT_TRUE(prompter.messages().last().text.contains(QLatin1String(row.says)))
            << prompter.messages().last().text.toStdString();
        EXPECT_EQ(treeDigest(holder), before) << row.says;
        EXPECT_EQ(notifier(), QStringLiteral("iPod detected."));
    }
    EXPECT_TRUE(reported.isEmpty());
}

// Results come as each file is settled (a copy once it has been read back, a failure or a file
// up to date at once): each row of the report still names its own song's result.
TEST_F(ExportFromWindow, EachRowOfTheReportIsItsOwnSongs) {
    const QString player = korvid::test::freshDir(QStringLiteral("own")) + QStringLiteral("/player");
    ASSERT_EQ(QProcess::execute(QStringLiteral("cp"), {QStringLiteral("-a"), samplePlayer(), player}), 0);
    open(player);
    const QString target = korvid::test::freshDir(QStringLiteral("export"));
    answerDialog(QStringLiteral("{title}.{ext}"), target);
    QStringList first;
    collectReport(first);
    choose(QStringLiteral("Export library..."));
    waitForEnd(first);

    // The first song is copied again, the third song's file is gone from the player, the rest
    // are up to date.
    ASSERT_TRUE(QFile::remove(target + QStringLiteral("/Song of Love.mp3")));
    ASSERT_TRUE(QFile::remove(player + QLatin1Char('/') + diskPathOf(2)));
    whenShown(ui().dialog(), [&] { QTest::mouseClick(ui().dialog()->ExportButton, Qt::LeftButton); });
    QStringList rows;
    collectReport(rows);
    QTest::mouseClick(form->ButtonCopy, Qt::LeftButton);
    waitForEnd(rows);
    ASSERT_EQ(rows.size(), kSongCount + 3);
    int failed = 0;
    for (const QString& row : rows) {
        const QString title = row.section(QStringLiteral(" | "), 0, 0);
        const QString path = row.section(QStringLiteral(" | "), 1);
        if (title.startsWith(QLatin1String("Playlist ")))
            continue;
        if (path == QLatin1String(" Not exported: not found on the player")) {
            EXPECT_EQ(title, QString::fromUtf8(kSongs[2].title));
            ++failed;
            continue;
        }
        bool own = false;
        for (int i = 0; i < kSongCount; ++i)
            own = own || (i != 2 && QString::fromUtf8(kSongs[i].title) == title &&
                          fileBytes(path) == fileBytes(player + QLatin1Char('/') + diskPathOf(i)));
        EXPECT_TRUE(own) << row.toStdString();
    }
    EXPECT_EQ(failed, 1);
}

TEST_F(ExportFromWindow, AnIPodTouchIsExplainedNotExported) {
    open();
    // The window as it is with a touch loaded through the connecter: only the kind matters here.
    form->controller().iPodType = music::itiPodTouch;
    QTest::mouseClick(ui().ButtonCopyChoice, Qt::LeftButton);
    QTRY_VERIFY(ui().CopyChoiceMenu->isVisible());
    EXPECT_FALSE(ui().ChooseExport->isEnabled());
    EXPECT_TRUE(ui().ChooseCopy->isEnabled());
    EXPECT_TRUE(ui().ChooseCopy->isChecked());
    ui().CopyChoiceMenu->hide();

    // Export still chosen from an earlier session: the button explains instead of asking.
    korvid::Settings().writeBool(QStringLiteral("ExportLibrary"), true);
    form.reset();
    open();
    form->controller().iPodType = music::itiPodTouch;
    EXPECT_EQ(form->ButtonCopy->Caption(), QStringLiteral("Export"));
    QTest::mouseClick(form->ButtonCopy, Qt::LeftButton);
    EXPECT_EQ(notifier(), QStringLiteral("Export needs an iPod on a drive; use Copy."));
    EXPECT_FALSE(ui().dialog()->isVisible());
    EXPECT_FALSE(form->controller().Copying());
    form->controller().iPodType = music::itiPodWindows;
}

TEST_F(ExportFromWindow, MacFormattedPlayerOnAnImageDriveExports) {
    QString image;
    const QString drives = macPlayerDrives(&image);
    const QByteArray imageBefore = QCryptographicHash::hash(fileBytes(image), QCryptographicHash::Sha1);
    qputenv("KORVID_DRIVES", korvid::test::freshDir(QStringLiteral("nodrive")).toUtf8());
    qputenv("KORVID_PHYSICAL_DRIVES", drives.toUtf8());
    form = std::make_unique<music::TFormMain>(&prompter, &shell);
    form->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(form.get()));
    QTRY_COMPARE_WITH_TIMEOUT(notifier(), QStringLiteral("8 files in your iPod."), 30000);
    ASSERT_EQ(form->controller().iPodType, music::itiPodMAC);

    const QString target = korvid::test::freshDir(QStringLiteral("export"));
    answerDialog(QStringLiteral("{artist}/{album}/{title}.{ext}"), target);
    QStringList rows;
    collectReport(rows);
    choose(QStringLiteral("Export library..."));
    waitForEnd(rows);
    EXPECT_EQ(rows.size(), kSongCount + 3);
    expectSongsExported(samplePlayer(), target, rows);
    EXPECT_EQ(QCryptographicHash::hash(fileBytes(image), QCryptographicHash::Sha1), imageBefore);
}

// The two boxes do what ipod-export --art --ratings does: the same covers and the same tagged
// copies, byte for byte. A player without album art says so in the report.
TEST_F(ExportFromWindow, ArtAndCountsBoxesWriteWhatTheCommandWrites) {
    const QString player = korvid::test::freshDir(QStringLiteral("art")) + QStringLiteral("/player");
    QByteArray err;
    ASSERT_EQ(korvid::test::runTool(
                  QStringLiteral("sample-player"),
                  {QStringLiteral("music"), QStringLiteral("--out"), player, QStringLiteral("--songs"),
                   QStringLiteral("9"), QStringLiteral("--with-files"), QStringLiteral("--media"),
                   QStringLiteral("--art"), QStringLiteral("MA450"), QStringLiteral("--play-counts")},
                  nullptr, &err),
              0)
        << err.toStdString();
    open(player);
    const QMap<QString, QString> playerBefore = treeDigest(player);
    const QString target = korvid::test::freshDir(QStringLiteral("export"));
    const QString templateText = QStringLiteral("{artist}/{album}/{title}.{ext}");

    ExportLibraryDialog* d = ui().dialog();
    bool offeredArt = true, offeredRatings = true;
    whenShown(d, [&] {
        offeredArt = d->ArtBox->isChecked();
        offeredRatings = d->RatingsBox->isChecked();
        d->TemplateEdit->selectAll();
        QTest::keyClicks(d->TemplateEdit, templateText);
        prompter.answerFolder(korvid::Prompter::FolderChoice{target, QStringLiteral("export")});
        QTest::mouseClick(d->BrowseButton, Qt::LeftButton);
        QTest::mouseClick(d->ArtBox, Qt::LeftButton);
        QTest::mouseClick(d->RatingsBox, Qt::LeftButton);
        QTest::mouseClick(d->ExportButton, Qt::LeftButton);
    });
    QStringList rows;
    collectReport(rows);
    choose(QStringLiteral("Export library..."));
    waitForEnd(rows);
    EXPECT_FALSE(offeredArt);
    EXPECT_FALSE(offeredRatings);
    EXPECT_TRUE(korvid::Settings().readBool(QStringLiteral("ExportArt"), false));
    EXPECT_TRUE(korvid::Settings().readBool(QStringLiteral("ExportRatings"), false));

    // Covers are rows of their own, each a picture; songs hold their counts in their tags.
    int covers = 0, tagged = 0;
    for (const QString& row : std::as_const(rows)) {
        const QString title = row.section(QStringLiteral(" | "), 0, 0);
        const QString path = row.section(QStringLiteral(" | "), 1);
        ASSERT_TRUE(path.startsWith(target + QLatin1Char('/'))) << row.toStdString();
        if (title.startsWith(QLatin1String("Cover of "))) {
            EXPECT_TRUE(path.endsWith(QLatin1String("/cover.jpg"))) << row.toStdString();
            EXPECT_FALSE(QImage(path).isNull()) << row.toStdString();
            ++covers;
        } else if (!title.startsWith(QLatin1String("Playlist "))) {
            const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC);
            ASSERT_GE(fd, 0) << row.toStdString();
            const korvid::exporting::detail::ReadTags tags = korvid::exporting::detail::readSongTags(fd);
            ::close(fd);
            if (tags.any && tags.playCount >= 0)
                ++tagged;
        }
    }
    EXPECT_GT(covers, 0);
    EXPECT_GT(tagged, 0);

    // The command with the same choices writes the very same files.
    const QString byCommand = korvid::test::freshDir(QStringLiteral("command"));
    ASSERT_EQ(exporttest::runExport({QStringLiteral("--art"), QStringLiteral("--ratings"),
                                     QStringLiteral("--playlists"), QStringLiteral("--template"),
                                     templateText, player, byCommand}),
              0);
    auto files = [](const QString& root) {
        QMap<QString, QString> out = treeDigest(root);
        out.removeIf([](const auto& entry) { return entry.key().startsWith(QLatin1String(".ipod-export")); });
        return out;
    };
    EXPECT_EQ(files(target), files(byCommand));
    EXPECT_EQ(treeDigest(player), playerBefore);

    // The sample player keeps no art: the report says so, and the boxes stay ticked.
    form.reset();
    open();
    const QString plain = korvid::test::freshDir(QStringLiteral("plain"));
    whenShown(d = ui().dialog(), [&] {
        offeredArt = d->ArtBox->isChecked();
        offeredRatings = d->RatingsBox->isChecked();
        prompter.answerFolder(korvid::Prompter::FolderChoice{plain, QStringLiteral("plain")});
        QTest::mouseClick(d->BrowseButton, Qt::LeftButton);
        QTest::mouseClick(d->ExportButton, Qt::LeftButton);
    });
    QStringList noArt;
    collectReport(noArt);
    QTest::mouseClick(form->ButtonCopy, Qt::LeftButton);
    waitForEnd(noArt);
    EXPECT_TRUE(offeredArt);
    EXPECT_TRUE(offeredRatings);
    EXPECT_EQ(noArt.filter(QStringLiteral("Album art |  Not exported: this iPod keeps no album art")).size(),
              1)
        << noArt.join(QLatin1Char('\n')).toStdString();
    EXPECT_EQ(prompter.pendingAnswers(), 0);
}
