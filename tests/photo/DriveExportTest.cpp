// The export from a player on a drive: formats, sizes, full-resolution copies, the stop
// question, failures, and a player left exactly as it was.

#include "PhotoFixture.h"

#include "QtPrinters.h"
#include "Settings.h"

#include <QFileInfo>
#include <QImageReader>
#include <QSignalSpy>

#include <memory>

namespace phototest {
namespace {

class DriveExport : public ::testing::Test {
protected:
    void SetUp() override {
        resetPhotoSettings();
        player = samplePlayer(6);
        before = checksums(player);
        qputenv("KORVID_DRIVES", player.toUtf8());
        controller = std::make_unique<photo::MainController>(view, prompter, shell);
        controller->TimerLoadData().setInterval(0);
        QSignalSpy loaded(controller.get(), &photo::MainController::tilesLoaded);
        controller->FormCreate();
        controller->FormShow();
        ASSERT_TRUE(loaded.wait(10000));
        out = korvid::test::freshDir(QStringLiteral("export"));
        controller->SavePath = out;
    }
    void TearDown() override {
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
    const Case cases[] = {{2, 1, ".jpg"}, {2, 2, ".jpg"}, {2, 3, ".jpg"},
                          {1, 1, ".bmp"}, {1, 2, ".bmp"}, {1, 3, ".bmp"}};
    view.fullResolution = false;
    for (const Case& k : cases) {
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
    EXPECT_EQ(written().size(), 6);
    EXPECT_EQ(view.reports.size(), 1);
}

TEST_F(DriveExport, YesAtTheFirstPhotoWritesNothing) {
    view.fullResolution = false;
    selectAll();
    QTimer::singleShot(0, controller.get(), [this] { c().ButtonCopyClick(); });
    prompter.answerMessage(korvid::Prompter::Yes);
    c().CopyOutPhoto();
    EXPECT_TRUE(written().isEmpty());
    EXPECT_TRUE(view.reports.isEmpty());
    EXPECT_FALSE(c().Copying);
    EXPECT_FALSE(view.copying);
    EXPECT_EQ(view.notifier.last(), QStringLiteral("Copied 6 photos"));
}

TEST_F(DriveExport, RefusesWithoutPlayerFolderOrSelection) {
    c().CopyOutPhoto();
    EXPECT_EQ(prompter.messages().last().text,
              QStringLiteral("You had not select any photo to copy. Please click photos to select."));
    c().SelectTile(0);
    c().SavePath = out + QStringLiteral("/gone");
    c().CopyOutPhoto(); // the picker is cancelled
    EXPECT_EQ(prompter.folders().last().title, QStringLiteral("Select Folder"));
    EXPECT_EQ(prompter.messages().last().text, QStringLiteral("Invalid Photo Save Path."));
    c().Connected = false;
    c().CopyOutPhoto();
    EXPECT_EQ(prompter.messages().last().text, QStringLiteral("iPod Connection Lost. Please Check."));
    EXPECT_TRUE(written().isEmpty());
}

TEST_F(DriveExport, AWriteFailureEndsTheExportCleanly) {
    view.fullResolution = false;
    selectAll();
    // A folder where the second photo's file should go: its write must fail.
    const QString second = c().selection()[1];
    ASSERT_TRUE(QDir(out).mkdir(second + QStringLiteral(".jpg")));
    c().CopyOutPhoto();
    EXPECT_FALSE(c().Copying);
    EXPECT_FALSE(view.copying);
    EXPECT_TRUE(view.notifier.last().startsWith(QStringLiteral("Copy failed: ")))
        << (view.notifier.last()).toStdString();
    EXPECT_EQ(written(), QStringList({c().selection()[0] + QStringLiteral(".jpg")}));
    EXPECT_EQ(view.reports.size(), 1);
    // No temporary file is left behind.
    EXPECT_EQ(QDir(out).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden).size(), 2);
}

} // namespace
} // namespace phototest
