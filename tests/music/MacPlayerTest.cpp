// A Mac-formatted player on a physical drive: the probe through the real extractor, the
// database hand-over, and a copy job of one extraction per song.

#include "ControllerFixture.h"
#include "CopyNaming.h"
#include "MusicSampleJson.h"
#include "QtBusWindow.h"

#include <gtest/gtest.h>

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

using namespace music;
using namespace music::test;

namespace {

// Runs the controller's Mac-player handling end to end over disk images listed as physical drives.
// `makeImage` builds a player image with the sample-player tool, and `notAPlayer` writes a plain
// file the probe must pass over. `MacDrives` puts the images into KORVID_PHYSICAL_DRIVES, routes
// messages sent to the main window into `busProc` through a bus window, records `playerLoaded`,
// and then calls `FormCreate`. Each test waits for a load, fills the view's selection, answers the
// save prompt with a file in a target folder, and starts `CopyoutSongClick`. It then waits for
// `jobEnded` before reading the report and the files written.
QString makeImage(const QString& dir, const QString& name, const QStringList& args) {
    const QString image = dir + QLatin1Char('/') + name;
    QByteArray err;
    const int code = korvid::test::runTool(
        QStringLiteral("sample-player"),
        QStringList{QStringLiteral("mac"), QStringLiteral("--out"), image} + args, nullptr, &err);
    // EXPECT rather than ASSERT, because gtest's ASSERT macros only work in functions that return
    // void.
    EXPECT_EQ(code, 0) << err.toStdString();
    return image;
}

// 1 << 20 gives 1,048,576 bytes of 'x', a drive with no player on it.
QString notAPlayer(const QString& dir, const QString& name) {
    const QString path = dir + QLatin1Char('/') + name;
    QFile f(path);
    EXPECT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(QByteArray(1 << 20, 'x'));
    return path;
}

struct MacDrives : ControllerFixture {
    // Registered under the main window's class and title, so messages sent there reach `busProc`
    // with their copy data.
    korvid::QtBusWindow bus{kMainWindowClass, kMainWindowTitle,
                            [this](quint32 m, quint64 w, qint64 l, const korvid::CopyData& d) {
                                return controller->busProc(m, w, l, d);
                            }};
    bool loaded = false;

    explicit MacDrives(const QStringList& drives)
        : ControllerFixture({korvid::test::freshDir(QStringLiteral("none"))}) {
        // The drive list is joined with ':' and set before `FormCreate`.
        qputenv("KORVID_PHYSICAL_DRIVES", QFile::encodeName(drives.join(QLatin1Char(':'))));
        QObject::connect(controller.get(), &MainController::playerLoaded, [this] { loaded = true; });
        controller->FormCreate();
    }
    bool probeDone() {
        // Done once no probe runs and either a player loaded or `StopGetNextHFSDriver` is false.
        return waitFor(
            [&] { return !controller->probing() && (loaded || !controller->StopGetNextHFSDriver); });
    }
};

TEST(MacPlayer, ProbeStopsAtTheDriveWithThePlayerAndEveryExtractionReadsIt) {
    // Images 1 and 2 hold no player, image 3 holds 5 songs and writes its JSON description, and
    // images 4 to 6 hold 9 songs each.
    const QString dir = korvid::test::freshDir(QStringLiteral("images"));
    const QString described = dir + QStringLiteral("/three.json");
    QStringList drives{notAPlayer(dir, QStringLiteral("1.img")), notAPlayer(dir, QStringLiteral("2.img")),
                       makeImage(dir, QStringLiteral("3.img"),
                                 {QStringLiteral("--songs"), QStringLiteral("5"), QStringLiteral("--seed"),
                                  QStringLiteral("3"), QStringLiteral("--describe"), described})};
    // Any load from these later images would show as 9 songs rather than 5.
    for (const char* later : {"4.img", "5.img", "6.img"})
        drives << makeImage(dir, QString::fromLatin1(later),
                            {QStringLiteral("--songs"), QStringLiteral("9")});
    MacDrives f(drives);
    ASSERT_TRUE(f.waitFor([&] { return f.loaded; }, 60000));
    EXPECT_EQ(f.controller->iPodType, itiPodMAC);
    // The index counts the drives tried, so 3 is the third image.
    EXPECT_EQ(f.controller->CurrentHFSDriverIndex, 3);
    EXPECT_FALSE(f.controller->isiTunesCDB); // only iTunesDB on that player
    ASSERT_EQ(f.controller->iPhone().Songs.size(), 5);
    // The extracted database lands in the data folder as idbt.ant.
    EXPECT_TRUE(QFileInfo::exists(korvid::dataFolder() + QStringLiteral("idbt.ant")));
    EXPECT_TRUE(f.view.notifier.contains(QStringLiteral("Mac Formatted iPod Connected, Reading Data ...")));
    EXPECT_EQ(f.view.max, 0); // the database extraction shows no progress
    f.waitFor([&] { return !f.controller->probing(); }, 5000);
    // After the probe ends the index is still 3, so no later drive was tried.
    EXPECT_EQ(f.controller->CurrentHFSDriverIndex, 3); // drives 4 to 6 were never listed

    // A job of three songs: one extraction per song, each renamed to its planned name.
    QFile d(described);
    ASSERT_TRUE(d.open(QIODevice::ReadOnly));
    const sampleplayer::MusicSample sample =
        sampleplayer::musicSampleFromJson(QJsonDocument::fromJson(d.readAll()).object());
    const QString target = korvid::test::freshDir(QStringLiteral("target"));
    for (int row : {4, 0, 2})
        f.view.selection << SelectedSong{f.controller->iPhone().Songs[row].title,
                                         QString::number(f.controller->iPhone().Songs[row].songid)};
    f.prompter.answerSave(target + QStringLiteral("/x.mp3"));
    int firstMax = -1, firstPosition = -1; // the first song's extraction, as it ended
    // During the first song, a step carrying "x" arrives; progress must still end at 1000 of 1000.
    f.view.onCaption = [&](const QString& text) {
        if (text == QLatin1String("Copying 1 of 3 files "))
            f.copyData(QStringLiteral("x"), kExtractorStep); // not a whole number
        if (text == QLatin1String("Copying 2 of 3 files ")) {
            // At the second caption, these are the values the first song's extraction ended with.
            firstMax = f.view.max;
            firstPosition = f.view.position;
        }
    };
    bool ended = false;
    QObject::connect(f.controller.get(), &MainController::jobEnded, [&] { ended = true; });
    f.controller->CopyoutSongClick();
    ASSERT_TRUE(f.waitFor([&] { return ended; }, 60000));
    EXPECT_EQ(firstMax, 1000);
    EXPECT_EQ(firstPosition, 1000);
    ASSERT_EQ(f.view.reports.size(), 1);
    const QStringList paths = f.view.reports[0].second;
    for (int k = 0; k < 3; ++k) {
        const int row = QList<int>{4, 0, 2}[k];
        const korvid::TSong& s = f.controller->iPhone().Songs[row];
        // The expected name is the cleaned title plus the extension of the song's file on the
        // player.
        EXPECT_EQ(paths[k], target + QLatin1Char('/') + CleanFileName(s.title) + extensionOf(s.filename));
        QFile out(paths[k]);
        ASSERT_TRUE(out.open(QIODevice::ReadOnly)) << paths[k].toStdString();
        const sampleplayer::SampleTrack& t = sample.tracks[row];
        EXPECT_EQ(out.readAll(), sampleplayer::songFileBytes(t, 0, t.fileSize));
    }
    // Exactly three files, so no copy also remains under the player's own name.
    EXPECT_EQ(QDir(target).entryList(QDir::Files).size(), 3); // nothing left under a player name
    EXPECT_EQ(f.view.notifier.last(), QStringLiteral("Copy Finished"));
    EXPECT_TRUE(f.view.notifier.contains(QStringLiteral("Copying 3 of 3 files ")));
}

// A detection while a Mac job runs (a device arriving, or the player reported found again)
// neither moves the job to another drive nor turns it back into a database read: the job ends
// with every song, and the player is looked for again afterwards.
TEST(MacPlayer, DetectionDuringAJobLeavesTheJobItsDrive) {
    // Two non-players and one 4-song player, each case running over the same images.
    const QString dir = korvid::test::freshDir(QStringLiteral("images"));
    const QString described = dir + QStringLiteral("/player.json");
    const QStringList drives{
        notAPlayer(dir, QStringLiteral("1.img")), notAPlayer(dir, QStringLiteral("2.img")),
        makeImage(dir, QStringLiteral("3.img"),
                  {QStringLiteral("--songs"), QStringLiteral("4"), QStringLiteral("--describe"), described})};
    QFile d(described);
    ASSERT_TRUE(d.open(QIODevice::ReadOnly));
    const sampleplayer::MusicSample sample =
        sampleplayer::musicSampleFromJson(QJsonDocument::fromJson(d.readAll()).object());
    // A device arrival and a repeat "player found" message, each sent once in the middle of a job.
    const struct {
        const char* event;
        quint32 msg;
        quint64 wParam;
    } cases[] = {
        {"device arrival", korvid::WM_DEVICECHANGE, korvid::DBT_DEVICEARRIVAL},
        {"player found again", WM_MAC_PLAYER_FOUND, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.event);
        // A new fixture per case, so each case probes from scratch.
        MacDrives f(drives);
        ASSERT_TRUE(f.waitFor([&] { return f.loaded; }, 60000));
        // The probe must be over before the job starts, so the job's detection is the only one.
        ASSERT_TRUE(f.waitFor([&] { return !f.controller->probing(); }, 10000));
        const QString target = korvid::test::freshDir(QStringLiteral("target"));
        const QList<int> rows{3, 1, 0};
        for (int row : rows)
            f.view.selection << SelectedSong{f.controller->iPhone().Songs[row].title,
                                             QString::number(f.controller->iPhone().Songs[row].songid)};
        f.prompter.answerSave(target + QStringLiteral("/x.mp3"));
        f.view.onCaption = [&](const QString& text) {
            // Delivered straight to `busProc` while the first of three songs copies.
            if (text == QLatin1String("Copying 1 of 3 files "))
                f.controller->busProc(c.msg, c.wParam, 0, {});
        };
        f.loaded = false;
        bool ended = false;
        QObject::connect(f.controller.get(), &MainController::jobEnded, [&] { ended = true; });
        f.controller->CopyoutSongClick();
        ASSERT_TRUE(f.waitFor([&] { return ended; }, 60000));
        // Cleared so captions after the job cannot send the message again.
        f.view.onCaption = nullptr;
        ASSERT_EQ(f.view.reports.size(), 1);
        const QStringList paths = f.view.reports[0].second;
        ASSERT_EQ(paths.size(), 3);
        for (int k = 0; k < 3; ++k) {
            const korvid::TSong& s = f.controller->iPhone().Songs[rows[k]];
            EXPECT_EQ(paths[k], target + QLatin1Char('/') + CleanFileName(s.title) + extensionOf(s.filename));
            QFile out(paths[k]);
            ASSERT_TRUE(out.open(QIODevice::ReadOnly)) << paths[k].toStdString();
            const sampleplayer::SampleTrack& t = sample.tracks[rows[k]];
            EXPECT_EQ(out.readAll(), sampleplayer::songFileBytes(t, 0, t.fileSize));
        }
        EXPECT_FALSE(f.controller->Copying());
        EXPECT_TRUE(f.view.notifier.contains(QStringLiteral("Copy Finished")));
        // The detection the job held back runs now and finds the same player.
        ASSERT_TRUE(f.waitFor([&] { return f.loaded && !f.controller->probing(); }, 60000));
        // The reload finds the same player on the third drive and opens no second report.
        EXPECT_EQ(f.controller->CurrentHFSDriverIndex, 3);
        EXPECT_EQ(f.controller->iPodType, itiPodMAC);
        EXPECT_EQ(f.view.reports.size(), 1);
    }
}

// SHA-256 of a whole file; a failed open or read counts as a failed expectation.
QByteArray fileDigest(const QString& path) {
    QFile f(path);
    QCryptographicHash h(QCryptographicHash::Sha256);
    EXPECT_TRUE(f.open(QIODevice::ReadOnly) && h.addData(&f));
    return h.result();
}

QStringList entriesOf(const QString& dir) {
    // Hidden and system entries are included, so a leftover work folder or file would show.
    return QDir(dir).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
}

// A crafted Mac-formatted player copied with every song selected into a folder that holds a file
// named like one on the player. Each song is extracted on its own and lands in the chosen folder
// as a new file; songs no single pattern can pick are not found; a name too long to take keeps
// the player's name and the report says so (90 euro signs are 270 bytes); the user's file and
// the image are left alone.
TEST(MacPlayer, JobFromAHostilePlayerStaysInTheFolder) {
    const QString dir = korvid::test::freshDir(QStringLiteral("images"));
    const QString tree = korvid::test::freshDir(QStringLiteral("tree"));
    // Colon paths are the locations given in the player's database, and slash paths are the files
    // written into the tree.
    const QString f00 = QStringLiteral(":iPod_Control:Music:F00:"),
                  d00 = QStringLiteral("iPod_Control/Music/F00/");
    const QString f01 = QStringLiteral(":iPod_Control:Music:F01:"),
                  d01 = QStringLiteral("iPod_Control/Music/F01/");
    const QString notFound = QStringLiteral(" This song not found in your iPod");
    // Worked results: title "." over "a./x" lands as "..x", "Plain" over "PLAIN.mp3" as
    // "Plain.mp3", and 90 euro signs keep "LONG.mp3". "User file" becomes "User file.mp3" beside
    // the user's own CLASH.mp3.
    const struct {
        CraftedTrack track;
        QString result; // the file name in the chosen folder, or the entry's text
    } cases[] = {
        {{QStringLiteral("."), f00 + QStringLiteral("a./x"), d00 + QStringLiteral("a./x")},
         QStringLiteral("..x")},
        {{QStringLiteral("Plain"), f00 + QStringLiteral("PLAIN.mp3"), d00 + QStringLiteral("PLAIN.mp3")},
         QStringLiteral("Plain.mp3")},
        {{QStringLiteral("Everything"), QString(), {}}, notFound},
        {{QStringLiteral("Star"), f01 + QStringLiteral("*.mp3"), {}}, notFound},
        {{QString(90, QChar(0x20AC)), f01 + QStringLiteral("LONG.mp3"), d01 + QStringLiteral("LONG.mp3")},
         QStringLiteral("LONG.mp3")},
        {{QStringLiteral("User file"), f01 + QStringLiteral("CLASH.mp3"), d01 + QStringLiteral("CLASH.mp3")},
         QStringLiteral("User file.mp3")},
    };
    QList<CraftedTrack> tracks;
    for (const auto& c : cases)
        tracks << c.track;
    const sampleplayer::MusicSample sample = craftedSample(tracks);
    writePlayer(tree, sample);
    const QString image = makeImage(dir, QStringLiteral("1.img"), {QStringLiteral("--tree"), tree});
    const QByteArray imageBefore = fileDigest(image);
    const QString base = korvid::test::freshDir(QStringLiteral("hostile")),
                  chosen = base + QStringLiteral("/chosen");
    QDir().mkpath(chosen);
    {
        // A user file that shares its name with the last track's file on the player.
        QFile user(chosen + QStringLiteral("/CLASH.mp3"));
        ASSERT_TRUE(user.open(QIODevice::WriteOnly));
        user.write("precious");
    }

    MacDrives f({image});
    ASSERT_TRUE(f.waitFor([&] { return f.loaded; }, 60000));
    // One song per case, in case order, so `cases[i]` matches `Songs[i]` and report entry i.
    ASSERT_EQ(f.controller->iPhone().Songs.size(), int(std::size(cases)));
    for (const korvid::TSong& s : f.controller->iPhone().Songs)
        f.view.selection << SelectedSong{s.title, QString::number(s.songid)};
    f.prompter.answerSave(chosen + QStringLiteral("/x.mp3"));
    bool ended = false;
    QObject::connect(f.controller.get(), &MainController::jobEnded, [&] { ended = true; });
    f.controller->CopyoutSongClick();
    ASSERT_TRUE(f.waitFor([&] { return ended; }, 60000));

    ASSERT_EQ(f.view.reports.size(), 1);
    const QStringList paths = f.view.reports[0].second;
    ASSERT_EQ(paths.size(), int(std::size(cases)));
    // Starts with CLASH.mp3, since the user's file stays.
    QStringList written{QStringLiteral("CLASH.mp3")};
    for (int i = 0; i < int(std::size(cases)); ++i) {
        if (cases[i].result.startsWith(QLatin1Char(' '))) {
            EXPECT_EQ(paths[i], cases[i].result) << i;
            continue;
        }
        written << cases[i].result;
        EXPECT_EQ(paths[i], chosen + QLatin1Char('/') + cases[i].result) << i;
        const sampleplayer::SampleTrack& t = sample.tracks[i];
        QFile out(chosen + QLatin1Char('/') + cases[i].result);
        EXPECT_TRUE(out.open(QIODevice::ReadOnly)) << i;
        EXPECT_EQ(out.readAll(), sampleplayer::songFileBytes(t, 0, t.fileSize)) << i;
    }
    written.sort();
    // The sorted names must match the folder's entries exactly.
    EXPECT_EQ(entriesOf(chosen), written); // no work folder left behind either
    QFile user(chosen + QStringLiteral("/CLASH.mp3"));
    EXPECT_TRUE(user.open(QIODevice::ReadOnly));
    EXPECT_EQ(user.readAll(), QByteArray("precious"));
    EXPECT_EQ(entriesOf(base), QStringList{QStringLiteral("chosen")});
    EXPECT_EQ(fileDigest(image), imageBefore);
    EXPECT_EQ(f.view.notifier.last(), QStringLiteral("Copy Finished"));
}

// Six non-player images: the probe tries each one, stops at index 6 and loads nothing.
TEST(MacPlayer, NoPlayerMeansSixProbesAndNothingLoaded) {
    const QString dir = korvid::test::freshDir(QStringLiteral("images"));
    QStringList drives;
    for (int i = 1; i <= 6; ++i)
        drives << notAPlayer(dir, QString::number(i) + QStringLiteral(".img"));
    MacDrives f(drives);
    ASSERT_TRUE(f.waitFor(
        [&] { return !f.controller->probing() && f.controller->CurrentHFSDriverIndex == 6; }, 60000));
    // The predicate is never true; this just lets 300 ms pass for any late probe.
    f.waitFor([] { return false; }, 300); // nothing more comes
    EXPECT_EQ(f.controller->CurrentHFSDriverIndex, 6);
    EXPECT_EQ(f.controller->iPodType, itNone);
    EXPECT_FALSE(f.loaded);
}

TEST(MacPlayer, CompressedDatabaseIsPreferredAndStopEndsTheJob) {
    const QString dir = korvid::test::freshDir(QStringLiteral("images"));
    const QString tree = korvid::test::freshDir(QStringLiteral("tree"));
    QByteArray err;
    // The tree is built with both database forms and with song files.
    ASSERT_EQ(korvid::test::runTool(QStringLiteral("sample-player"),
                                    {QStringLiteral("music"), QStringLiteral("--out"), tree,
                                     QStringLiteral("--songs"), QStringLiteral("4"), QStringLiteral("--both"),
                                     QStringLiteral("--with-files")},
                                    nullptr, &err),
              0)
        << err.toStdString();
    MacDrives f({makeImage(dir, QStringLiteral("1.img"), {QStringLiteral("--tree"), tree})});
    ASSERT_TRUE(f.waitFor([&] { return f.loaded; }, 60000));
    // With both forms present, the compressed one is read, as `isiTunesCDB` and icdbt.ant show.
    EXPECT_TRUE(f.controller->isiTunesCDB);
    EXPECT_EQ(f.controller->iPhone().Songs.size(), 4);
    EXPECT_TRUE(QFileInfo::exists(korvid::dataFolder() + QStringLiteral("icdbt.ant")));

    const QString target = korvid::test::freshDir(QStringLiteral("target"));
    for (int row : {0, 1, 2})
        f.view.selection << SelectedSong{f.controller->iPhone().Songs[row].title,
                                         QString::number(f.controller->iPhone().Songs[row].songid)};
    f.prompter.answerSave(target + QStringLiteral("/x.mp3"));
    f.view.onCaption = [&](const QString& text) {
        if (text == QLatin1String("Copying 1 of 3 files ")) {
            // Yes is queued before the stop, so any question the stop asks is answered with it.
            f.prompter.answerMessage(korvid::Prompter::Yes);
            f.controller->StopCopyOutClick();
        }
    };
    bool ended = false;
    QObject::connect(f.controller.get(), &MainController::jobEnded, [&] { ended = true; });
    f.controller->CopyoutSongClick();
    ASSERT_TRUE(f.waitFor([&] { return ended; }, 60000));
    const QStringList paths = f.view.reports[0].second;
    // The song in progress at the stop finishes and stays, and the two not started are reported as
    // terminated.
    EXPECT_TRUE(QFileInfo::exists(paths[0]));
    EXPECT_EQ(paths.mid(1),
              (QStringList{QStringLiteral("Copy Terminated."), QStringLiteral("Copy Terminated.")}));
    EXPECT_TRUE(f.view.notifier.contains(QStringLiteral("Terminate Copy...")));
    EXPECT_EQ(f.view.notifier.last(), QStringLiteral("Copy Terminated"));
}

// An extractor that has not finished the song in progress when the stop's grace runs out: the
// job ends without it, and its completion arriving later is nobody's.
TEST(MacPlayer, StopEndsTheJobWhenTheExtractorDoesNotFinishInTime) {
    const QString dir = korvid::test::freshDir(QStringLiteral("images"));
    MacDrives f({makeImage(dir, QStringLiteral("1.img"), {QStringLiteral("--songs"), QStringLiteral("3")})});
    ASSERT_TRUE(f.waitFor([&] { return f.loaded; }, 60000));
    // A zero grace runs out before any extractor run can finish.
    f.controller->stopGrace = std::chrono::milliseconds(0); // no extractor run is that quick
    const QString target = korvid::test::freshDir(QStringLiteral("target"));
    for (int row : {0, 1, 2})
        f.view.selection << SelectedSong{f.controller->iPhone().Songs[row].title,
                                         QString::number(f.controller->iPhone().Songs[row].songid)};
    f.prompter.answerSave(target + QStringLiteral("/x.mp3"));
    f.view.onCaption = [&](const QString& text) {
        if (text == QLatin1String("Copying 1 of 3 files ")) {
            f.prompter.answerMessage(korvid::Prompter::Yes);
            f.controller->StopCopyOutClick();
        }
    };
    bool ended = false;
    QObject::connect(f.controller.get(), &MainController::jobEnded, [&] { ended = true; });
    f.controller->CopyoutSongClick();
    ASSERT_TRUE(f.waitFor([&] { return ended; }, 60000));
    const QString terminated = QStringLiteral("Copy Terminated.");
    ASSERT_EQ(f.view.reports.size(), 1);
    // The song that was in progress is also reported as terminated.
    EXPECT_EQ(f.view.reports[0].second, (QStringList{terminated, terminated, terminated}));
    EXPECT_EQ(f.view.notifier.last(), QStringLiteral("Copy Terminated"));
    EXPECT_FALSE(f.controller->Copying());

    // The run goes on and reports its end; that moves no job on, and the song it was cut off
    // from never lands in the folder.
    f.waitFor([] { return false; }, 3000);
    // Nothing at all in the target, hidden entries included.
    EXPECT_EQ(QDir(target).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot), QStringList());
    EXPECT_EQ(f.view.reports.size(), 1);
    // The late completion did not start a second song.
    EXPECT_FALSE(f.view.notifier.contains(QStringLiteral("Copying 2 of 3 files ")));
    EXPECT_EQ(f.view.notifier.last(), QStringLiteral("Copy Terminated"));
}

} // namespace
