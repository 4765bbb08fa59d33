// The export from a player on a drive: formats, sizes, full-resolution copies, the stop
// question, failures, and a player left exactly as it was.

#include "PhotoFixture.h"

#include "QtPrinters.h"
#include "Settings.h"

#include <QDirIterator>
#include <QFileInfo>
#include <QImageReader>
#include <QSignalSpy>

#include <memory>

namespace phototest {
namespace {

// Each test gets a fresh six-photo sample player, and the player is checksummed before and after
// to prove the export only reads it.
class DriveExport : public ::testing::Test {
protected:
    void SetUp() override {
        resetPhotoSettings();
        player = samplePlayer(6);
        before = checksums(player);
        // Set before the controller is made and shown, so the controller finds the sample player
        // as its drive.
        qputenv("KORVID_DRIVES", player.toUtf8());
        controller = std::make_unique<photo::MainController>(view, prompter, shell);
        // With a zero interval the load runs on the next event-loop turn. The spy is made before
        // FormCreate so tilesLoaded cannot be missed.
        controller->TimerLoadData().setInterval(0);
        QSignalSpy loaded(controller.get(), &photo::MainController::tilesLoaded);
        controller->FormCreate();
        controller->FormShow();
        ASSERT_TRUE(loaded.wait(10000));
        out = korvid::test::freshDir(QStringLiteral("export"));
        controller->SavePath = out;
    }
    void TearDown() override {
        // The controller goes first, so nothing it holds is still open while the player is
        // checksummed; the variable is then cleared so later tests do not see this player.
        controller.reset();
        EXPECT_EQ(checksums(player), before) << "the player was written to";
        qunsetenv("KORVID_DRIVES");
    }

    photo::MainController& c() { return *controller; }
    QStringList written() const { return QDir(out).entryList(QDir::Files, QDir::Name); }
    void selectAll() { c().SelectAllClick(); }

    // What the reader decodes for a rendered export of `id` at `mode`.
    QImage decoded(const QString& id, int mode) {
        QImage bitmap;
        QString none;
        // Turned off so the reader returns the rendered picture rather than the path of an
        // original.
        c().iPod().BackupFullResulution = false;
        c().iPod().ReadImageByIDAndMode(id.toInt(), mode, bitmap, none, true);
        return bitmap;
    }

    QString player;
    std::map<QString, QByteArray> before;
    QString out;
    RecordingView view;
    korvid::ScriptedPrompter prompter;
    RecordingOpener shell;
    std::unique_ptr<photo::MainController> controller;
};

TEST_F(DriveExport, RendersEverySizeInBothFormats) {
    struct Case {
        int format;
        int resolution;
        const char* ext;
    };
    // Format 2 writes JPEG and format 1 writes BMP, each at resolutions 1 to 3. The resolution
    // number is also the mode passed to decoded().
    const Case cases[] = {{2, 1, ".jpg"}, {2, 2, ".jpg"}, {2, 3, ".jpg"},
                          {1, 1, ".bmp"}, {1, 2, ".bmp"}, {1, 3, ".bmp"}};
    view.fullResolution = false;
    for (const Case& k : cases) {
        // The folder is emptied for each case, so written() holds only that case's files.
        QDir(out).removeRecursively();
        QDir().mkpath(out);
        c().FileFormat = k.format;
        c().Resolution = k.resolution;
        c().ClearSelectClick();
        // Two photos picked out of order: the file names follow the identifiers.
        c().SelectTile(3);
        c().SelectTile(0);
        const QStringList ids = c().selection();
        c().CopyOutPhoto();
        QStringList expected;
        for (const QString& id : ids)
            expected << id + QString::fromLatin1(k.ext);
        // Sorted because written() lists by name, while selection() follows the identifiers.
        expected.sort();
        ASSERT_EQ(written(), expected) << "format " << k.format << " size " << k.resolution;
        for (const QString& id : ids) {
            const QImage want = decoded(id, k.resolution);
            QImageReader reader(out + QLatin1Char('/') + id + QString::fromLatin1(k.ext));
            const QImage got = reader.read();
            ASSERT_FALSE(got.isNull()) << (reader.errorString()).toStdString();
            ASSERT_EQ(got.size(), want.size());
            const PixelDifference d = pixelDifference(got, want);
            if (k.format == 1) {
                // A BMP holds the decoded pixels exactly, so any difference means the render
                // changed them.
                EXPECT_EQ(d.max, 0) << "a BMP holds the decoded pixels exactly";
                EXPECT_EQ(got.depth(), 32); // Qt loads 24-bit files as RGB32
            } else {
                EXPECT_LT(d.mean, 4.0) << "JPEG quality 90 stays close to the pixels";
            }
        }
        EXPECT_EQ(view.notifier.last(), QStringLiteral("Copied 2 photos"));
        EXPECT_EQ(view.reports.last(), out);
        EXPECT_FALSE(view.copying);
    }
}

TEST_F(DriveExport, CopiesFullResolutionFilesByteForByte) {
    selectAll();
    const QStringList ids = c().selection();
    c().CopyOutPhoto();
    int copies = 0;
    for (const QString& id : ids) {
        QImage bitmap;
        QString full;
        int mode = 1;
        // When this is set, ReadImageByIDAndMode fills `full` with the original's path, or leaves
        // it empty if the player has none.
        c().iPod().BackupFullResulution = true;
        c().iPod().ReadImageByIDAndMode(id.toInt(), mode, bitmap, full, true);
        if (full.isEmpty()) {
            // No original on the player: the rendered picture stands in for it.
            EXPECT_TRUE(QFileInfo::exists(out + QLatin1Char('/') + id + QStringLiteral(".jpg")))
                << (id).toStdString();
            continue;
        }
        ++copies;
        const QString copy = out + QLatin1Char('/') + QFileInfo(full).fileName();
        // Originals keep their own file name in the export folder.
        EXPECT_EQ(fileBytes(copy), fileBytes(full)) << (copy).toStdString();
    }
    EXPECT_EQ(copies, int(ids.size()) - 1); // the sample leaves one original out
}

TEST_F(DriveExport, StopAsksAndNoGoesOn) {
    view.fullResolution = false;
    selectAll();
    // The stop arrives while the first photo is being written.
    QTimer::singleShot(0, controller.get(), [this] { c().ButtonCopyClick(); });
    prompter.answerMessage(korvid::Prompter::No);
    c().CopyOutPhoto();
    ASSERT_EQ(prompter.messages().size(), 1);
    EXPECT_EQ(prompter.messages()[0].text, QStringLiteral("Ignore copying file and quit?"));
    // After No, all six photos are still written and the single normal report follows.
    EXPECT_EQ(written().size(), 6);
    EXPECT_EQ(view.reports.size(), 1);
}

TEST_F(DriveExport, YesAtTheFirstPhotoWritesNothing) {
    view.fullResolution = false;
    selectAll();
    QTimer::singleShot(0, controller.get(), [this] { c().ButtonCopyClick(); });
    prompter.answerMessage(korvid::Prompter::Yes);
    c().CopyOutPhoto();
    // A Yes before any photo is written leaves the folder empty and shows no report, only the
    // notifier line.
    EXPECT_TRUE(written().isEmpty());
    EXPECT_TRUE(view.reports.isEmpty());
    EXPECT_FALSE(c().Copying);
    EXPECT_FALSE(view.copying);
    EXPECT_EQ(view.notifier.last(), QStringLiteral("Copy Terminated. 0 of 6 photos copied"));
}

TEST_F(DriveExport, AStopSaysWhereTheExportStopped) {
    view.fullResolution = false;
    selectAll();
    // Called during the export. The ForceTerminate check keeps the stop from being clicked again
    // after the first Yes, so the question is asked only once.
    view.onServe = [this] {
        if (written().size() == 2 && !c().ForceTerminate)
            c().ButtonCopyClick();
    };
    prompter.answerMessage(korvid::Prompter::Yes);
    c().CopyOutPhoto();
    EXPECT_EQ(written().size(), 2);
    EXPECT_EQ(view.notifier.last(), QStringLiteral("Copy Terminated. 2 of 6 photos copied"));
    ASSERT_EQ(view.reports.size(), 1);
    EXPECT_EQ(view.lastReport.ending, photo::ExportReport::Ending::Stopped);
    EXPECT_TRUE(view.lastReport.headline().startsWith(QStringLiteral("Copy stopped after 2 of 6 photos.")))
        << view.lastReport.headline().toStdString();
}

TEST_F(DriveExport, ClosingWhileCopyingAsksThenStopsAndCloses) {
    view.fullResolution = false;
    selectAll();
    int asked = 0;
    view.onServe = [&] {
        // asked++ == 0 makes the close be tried only once, at the third photo.
        if (written().size() == 3 && asked++ == 0) {
            EXPECT_FALSE(c().XP_ButtonSmall3Click()); // the window stays until the export stopped
        }
    };
    prompter.answerMessage(korvid::Prompter::Yes);
    c().CopyOutPhoto();
    ASSERT_EQ(prompter.messages().size(), 1);
    EXPECT_EQ(prompter.messages()[0].text,
              QStringLiteral("Ignore copying file and quit (keep already copied file)?"));
    EXPECT_EQ(written().size(), 3);
    EXPECT_EQ(view.closes, 1);
    EXPECT_TRUE(view.reports.isEmpty());
    // Once the export has stopped, the close is no longer refused.
    EXPECT_TRUE(c().XP_ButtonSmall3Click());
}

TEST_F(DriveExport, RefusesWithoutPlayerFolderOrSelection) {
    c().CopyOutPhoto();
    EXPECT_EQ(prompter.messages().last().text,
              QStringLiteral("You had not select any photo to copy. Please click photos to select."));
    c().SelectTile(0);
    // The path does not exist, so the controller opens the folder picker, which the scripted
    // prompter cancels.
    c().SavePath = out + QStringLiteral("/gone");
    c().CopyOutPhoto(); // the picker is cancelled
    EXPECT_EQ(prompter.folders().last().title, QStringLiteral("Select Folder"));
    EXPECT_EQ(prompter.messages().last().text, QStringLiteral("Invalid Photo Save Path."));
    // With the connection marked lost, the check fails before any file is touched.
    c().Connected = false;
    c().CopyOutPhoto();
    EXPECT_EQ(prompter.messages().last().text, QStringLiteral("iPod Connection Lost. Please Check."));
    EXPECT_TRUE(written().isEmpty());
}

TEST_F(DriveExport, AFolderThatGoesEndsTheExportWithItsReason) {
    view.fullResolution = false;
    selectAll();
    // Removing the folder after the first photo makes the next write fail with the operating
    // system's reason.
    view.onServe = [this] {
        if (written().size() == 1)
            QDir(out).removeRecursively();
    };
    c().CopyOutPhoto();
    EXPECT_FALSE(c().Copying);
    EXPECT_FALSE(view.copying);
    // The notifier has room for the reason only; the report has the whole of it.
    EXPECT_EQ(view.notifier.last(), QStringLiteral("Copy failed: No such file or directory"));
    ASSERT_EQ(view.reports.size(), 1);
    EXPECT_EQ(view.lastReport.ending, photo::ExportReport::Ending::Failed);
    EXPECT_EQ(view.lastReport.written, 1);
    // The report keeps the full failure text with the path, while the notifier shows only the
    // reason after it.
    EXPECT_TRUE(view.lastReport.failure.contains(out)) << view.lastReport.failure.toStdString();
    EXPECT_TRUE(view.lastReport.headline().startsWith(QStringLiteral("Copy failed after 1 of 6 photos: ")));
}

TEST_F(DriveExport, NothingInTheFolderIsReplaced) {
    view.fullResolution = false;
    const QString first = c().tiles().key(0);
    const QByteArray users = "a picture of the user's own";
    {
        // A file of the user's, placed under the very name the export will choose for the first
        // tile.
        QFile f(out + u'/' + first + QStringLiteral(".jpg"));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(users);
    }
    c().SelectTile(0);
    c().CopyOutPhoto();
    EXPECT_EQ(fileBytes(out + u'/' + first + QStringLiteral(".jpg")), users);
    // The export writes beside it under the name with "(1)" added.
    EXPECT_FALSE(QImage(out + u'/' + first + QStringLiteral("(1).jpg")).isNull());
    EXPECT_EQ(view.notifier.last(), QStringLiteral("Copied 1 photos"));
}

// Cameras start their numbering again: two originals of one name in different date folders.
TEST(DriveExportOriginals, OriginalsOfOneNameAreBothWritten) {
    resetPhotoSettings();
    const QString player = korvid::test::freshDir(QStringLiteral("same-names"));
    const QString source = samplePlayer(6);
    QDirIterator it(source, QDir::Files, QDirIterator::Subdirectories);
    QString second;
    while (it.hasNext()) {
        const QString from = it.next();
        QString to = player + u'/' + QDir(source).relativeFilePath(from);
        QDir().mkpath(QFileInfo(to).path());
        // The second original is renamed to the first one's name but stays in its own date folder.
        if (to.endsWith(QStringLiteral("IMG_0101.jpg"))) {
            to.replace(QStringLiteral("IMG_0101.jpg"), QStringLiteral("IMG_0100.jpg"));
            second = to;
        }
        ASSERT_TRUE(QFile::copy(from, to));
    }
    ASSERT_FALSE(second.isEmpty());
    // The database names the second original as the first one is named, in its own folder.
    auto utf16 = [](const QString& t) {
        // The raw UTF-16 bytes of the name, as they are matched in the database.
        return QByteArray(reinterpret_cast<const char*>(t.utf16()), t.size() * 2);
    };
    QFile db(player + QStringLiteral("/Photos/Photo Database"));
    ASSERT_TRUE(db.open(QIODevice::ReadWrite));
    QByteArray bytes = db.readAll();
    // Exactly one occurrence is required, so the replace changes only that record. Both names are
    // twelve characters, so no length or offset in the file shifts.
    ASSERT_EQ(bytes.count(utf16(QStringLiteral("IMG_0101.jpg"))), 1);
    bytes.replace(utf16(QStringLiteral("IMG_0101.jpg")), utf16(QStringLiteral("IMG_0100.jpg")));
    db.seek(0);
    db.write(bytes);
    db.close();

    qputenv("KORVID_DRIVES", player.toUtf8());
    RecordingView view;
    korvid::ScriptedPrompter prompter;
    RecordingOpener shell;
    photo::MainController c(view, prompter, shell);
    c.TimerLoadData().setInterval(0);
    QSignalSpy loaded(&c, &photo::MainController::tilesLoaded);
    c.FormCreate();
    c.FormShow();
    ASSERT_TRUE(loaded.wait(10000));
    const QString out = korvid::test::freshDir(QStringLiteral("same-names-out"));
    c.SavePath = out;
    c.SelectTile(0);
    c.SelectTile(1);
    ASSERT_EQ(c.selection(), QStringList({QStringLiteral("100"), QStringLiteral("101")}));
    c.CopyOutPhoto();
    // "(1)" sorts before ".jpg" because '(' is 0x28 and '.' is 0x2E, so the duplicate is listed
    // first.
    EXPECT_EQ(QDir(out).entryList(QDir::Files, QDir::Name),
              QStringList({QStringLiteral("IMG_0100(1).jpg"), QStringLiteral("IMG_0100.jpg")}));
    EXPECT_EQ(fileBytes(out + QStringLiteral("/IMG_0100.jpg")),
              fileBytes(source + QStringLiteral("/Photos/Full Resolution/2024/07/17/IMG_0100.jpg")));
    EXPECT_EQ(fileBytes(out + QStringLiteral("/IMG_0100(1).jpg")), fileBytes(second));
    EXPECT_EQ(view.notifier.last(), QStringLiteral("Copied 2 photos"));
    qunsetenv("KORVID_DRIVES");
}

} // namespace
} // namespace phototest

namespace phototest {
namespace {

// Every ending says what it was in the notifier's 46 characters, the reason after the path.
TEST(ExportReport, EndingsInTheNotifierAndTheReport) {
    using Ending = photo::ExportReport::Ending;
    // A path long enough that the whole failure far exceeds 46 characters; only the reason after
    // it fits in the notifier.
    const QString longPath = QStringLiteral("Cannot write \"/home/someone/Pictures/") + QString(60, u'x') +
                             QStringLiteral("/IMG_0100.jpg\": No space left on device");
    struct Case {
        Ending ending;
        bool touch;
        int written;
        int items;
        QString failure;
        QString notifier;
        QString headlineStart;
    } cases[] = {
        {Ending::Finished, false, 60, 0, {}, "Copied 60 photos", "Copy finished, open directory?\n60 photos"},
        {Ending::Finished, true, 60, 0, {}, "Copy Finished.", "Copy finished, open directory?"},
        {Ending::Finished,
         false,
         59999,
         1,
         {},
         "Copied 59999 of 60000 photos, 1 not copied",
         "Copy finished.\n"},
        {Ending::Stopped,
         false,
         2505,
         0,
         {},
         "Copy Terminated. 2505 of 60000 photos copied",
         "Copy stopped after 2505 of 60000 photos."},
        {Ending::Failed, false, 10, 0, longPath, "Copy failed: No space left on device",
         "Copy failed after 10 of 60000 photos: " + longPath},
        {Ending::Lost, true, 3, 0, {}, "iPod Touch Connection Lost.", "The iPod went away after 3 of 60000"},
    };
    for (const Case& k : cases) {
        photo::ExportReport r;
        r.ending = k.ending;
        r.touch = k.touch;
        // A finished export counts only written plus failed photos; any other ending counts 60000.
        // For example, Stopped with 2505 written gives 2505 + 0 + 57495 = 60000.
        r.total = k.written + k.items + (k.ending == Ending::Finished ? 0 : 60000 - k.written - k.items);
        r.written = k.written;
        // Each failed item lowers the finished count: 59999 written plus 1 failed reads "59999 of
        // 60000 photos, 1 not copied".
        for (int i = 0; i < k.items; ++i)
            r.fail(QStringLiteral("Photo 7"), QStringLiteral("its picture cannot be read"));
        r.failure = k.failure;
        EXPECT_EQ(r.notifierText(), k.notifier);
        // Every notifier text, including the longest count, must fit in 46 characters.
        EXPECT_LE(r.notifierText().size(), 46);
        EXPECT_TRUE(r.headline().startsWith(k.headlineStart)) << r.headline().toStdString();
    }
    // The no-space test matches the reason at the end of a long path as well as a bare "disk
    // full", and not other write errors.
    EXPECT_TRUE(photo::isNoSpaceReason(longPath));
    EXPECT_TRUE(photo::isNoSpaceReason(QStringLiteral("disk full")));
    EXPECT_FALSE(photo::isNoSpaceReason(QStringLiteral("Cannot write \"/a\": Permission denied")));
    // The reason is what follows the last quote and colon, so a quote inside the path still gives
    // "c".
    EXPECT_EQ(photo::shortReason(QStringLiteral("Cannot name \"/a\": b\": c")), QStringLiteral("c"));
}

} // namespace
} // namespace phototest
