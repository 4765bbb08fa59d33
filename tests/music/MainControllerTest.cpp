#include "ControllerFixture.h"
#include "CopyNaming.h"
#include "ErrorLog.h"
#include "IniFile.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTcpServer>
#include <QTcpSocket>

#include "Settings.h"

#include <sys/stat.h>
#include <unistd.h>

using namespace music;
using namespace music::test;

namespace {

TEST(MainController, ConnecterReportsLoadAndLoseTheDevice) {
    ControllerFixture f;
    const QString data = korvid::dataFolder();
    const QByteArray plain = sampleplayer::writeITunesDB(sampleOf(7));
    sampleplayer::writeFile(data + QStringLiteral("idbt.ant"), plain);
    sampleplayer::writeFile(data + QStringLiteral("icdbt.ant"),
                            sampleplayer::compressITunesDB(sampleplayer::writeITunesDB(sampleOf(9))));
    f.controller->FormCreate();

    f.copyData(QStringLiteral("6"));
    EXPECT_EQ(f.view.notifier.last(), QStringLiteral("iPod Touch detected."));

    f.copyData(QStringLiteral("1"), kExtractorTotal); // the text decides before the code
    ASSERT_TRUE(f.settle());
    EXPECT_EQ(f.controller->iPodType, itiPodTouch);
    EXPECT_FALSE(f.controller->isiTunesCDB);
    EXPECT_EQ(f.controller->iPhone().Songs.size(), 7);
    ASSERT_FALSE(f.view.shows.isEmpty());
    EXPECT_EQ(f.view.shows.last().first, ShowMode::All);
    const int others = f.view.others;

    // A database status counts only as the end of an arrival's fetch ("6" first): after it, or
    // after a loss, it is no device's library.
    f.copyData(QStringLiteral("7"));
    ASSERT_TRUE(f.settle());
    EXPECT_FALSE(f.controller->isiTunesCDB);
    EXPECT_EQ(f.view.others, others);

    f.copyData(QStringLiteral("6"));
    f.copyData(QStringLiteral("7"));
    ASSERT_TRUE(f.settle());
    EXPECT_TRUE(f.controller->isiTunesCDB);
    EXPECT_EQ(f.controller->iPhone().Songs.size(), 9);
    EXPECT_EQ(f.view.others, others + 1);

    const int clears = f.view.clears;
    f.copyData(QStringLiteral("4"));
    EXPECT_EQ(f.controller->iPodType, itNone);
    EXPECT_TRUE(f.view.notifier.contains(QStringLiteral("iPod Touch Connection Lost...")));
    EXPECT_EQ(f.view.clears, clears + 1);
    EXPECT_EQ(f.view.notifier.last(), QStringLiteral("Please connect your iPod")); // detected again
}

TEST(MainController, MessagesWithThisProgramsPointersComeOnlyFromItsOwnThreads) {
    ControllerFixture f;
    for (quint32 msg : {WM_SHOW_TEXT, WM_PROGRESS_FINISH, WM_UPDATE_REPLY, korvid::WM_DESTROY})
        EXPECT_EQ(f.controller->busProc(msg, 0xDEADBEEF, 0, {}), 0) << msg;
    EXPECT_TRUE(f.view.notifier.isEmpty());
    f.controller->windowProc(WM_SHOW_TEXT, 0, 0, {}, QStringLiteral("from a worker"));
    EXPECT_EQ(f.view.notifier.last(), QStringLiteral("from a worker"));
    f.controller->busProc(WM_SHOW_MAIN, 0, 0, {});
    EXPECT_EQ(f.view.fronts, 1);
}

TEST(MainController, DrivePlayersFirstByDriveOrderCompressedPreferred) {
    const QString a = korvid::test::freshDir(QStringLiteral("a"));
    const QString b = korvid::test::freshDir(QStringLiteral("b"));
    const QString c = korvid::test::freshDir(QStringLiteral("c"));
    writePlayer(b, sampleOf(5), false);
    writePlayer(b, sampleOf(6), false, QStringLiteral("iTunesCDB")); // both: the compressed one wins
    writePlayer(c, sampleOf(3), false);
    QDir().rename(c + QStringLiteral("/iPod_Control"), c + QStringLiteral("/IPOD_CONTROL"));

    {
        ControllerFixture f({a, b, c});
        f.controller->FormCreate();
        ASSERT_TRUE(f.settle());
        EXPECT_EQ(f.controller->iPodType, itiPodWindows);
        EXPECT_EQ(f.controller->iPhone().drive(), b);
        EXPECT_TRUE(f.controller->isiTunesCDB);
        EXPECT_EQ(f.controller->iPhone().Songs.size(), 6);
        EXPECT_TRUE(QFileInfo::exists(korvid::dataFolder() + QStringLiteral("icdbt.ant")));
        EXPECT_TRUE(f.view.notifier.contains(QStringLiteral("iPod detected.")));
        ASSERT_FALSE(f.view.shows.isEmpty());
        EXPECT_EQ(f.view.shows.last().first, ShowMode::All);

        // Any removal clears the table and looks again: the player is still there.
        f.controller->busProc(korvid::WM_DEVICECHANGE, korvid::DBT_DEVICEREMOVECOMPLETE, 0, {});
        ASSERT_TRUE(f.settle());
        EXPECT_TRUE(f.view.notifier.contains(QStringLiteral("iPod Connection Lost...")));
        EXPECT_EQ(f.controller->iPodType, itiPodWindows);
    }
    {
        ControllerFixture f({a, c}); // found without regard to case
        f.controller->FormCreate();
        ASSERT_TRUE(f.settle());
        EXPECT_EQ(f.controller->iPhone().drive(), c);
        EXPECT_FALSE(f.controller->isiTunesCDB);
        EXPECT_EQ(f.controller->iPhone().Songs.size(), 3);
    }
    {
        ControllerFixture f({a});
        f.controller->FormCreate();
        ASSERT_TRUE(f.settle());
        EXPECT_EQ(f.controller->iPodType, itNone);
        EXPECT_EQ(f.view.notifier.last(), QStringLiteral("Please connect your iPod"));
    }
}

TEST(MainController, ErrorLogLinesGoToTheErrorLogSection) {
    MainController::log(QStringLiteral("GetiPodDriver:boom"));
    const korvid::IniFile log(TLogClass::logFile());
    const QStringList keys = log.keys(QStringLiteral("Error Log"));
    ASSERT_FALSE(keys.isEmpty());
    EXPECT_EQ(log.readString(QStringLiteral("Error Log"), keys.last()), QStringLiteral("GetiPodDriver:boom"));
    EXPECT_EQ(TLogClass::logFile(), korvid::dataFolder() + QStringLiteral("apces.cnt"));
}

struct DriveJob : ControllerFixture {
    QString player = korvid::test::freshDir(QStringLiteral("player"));
    QString target = korvid::test::freshDir(QStringLiteral("target"));
    sampleplayer::MusicSample sample;

    explicit DriveJob(int songs, qint64 minSize = 4096, qint64 maxSize = 65536)
        : ControllerFixture(QStringList{korvid::test::freshDir(QStringLiteral("none"))}) {
        sampleplayer::MusicSampleOptions o;
        o.songs = songs;
        o.minFileSize = minSize;
        o.maxFileSize = maxSize;
        sample = sampleplayer::makeMusicSample(o);
        writePlayer(player, sample);
        qputenv("KORVID_DRIVES", QFile::encodeName(player));
        controller->FormCreate();
        settle();
    }
    void select(const QList<int>& rows) {
        for (int r : rows)
            view.selection << SelectedSong{controller->iPhone().Songs[r].title,
                                           QString::number(controller->iPhone().Songs[r].songid)};
    }
    bool runJob() {
        bool ended = false;
        QObject::connect(controller.get(), &MainController::jobEnded, [&] { ended = true; });
        controller->CopyoutSongClick();
        return waitFor([&] { return ended; });
    }
};

TEST(MainController, DriveJobWritesTheSelectionInSelectionOrder) {
    DriveJob job(12);
    ASSERT_EQ(job.controller->iPodType, itiPodWindows);
    job.select({5, 2, 9});
    job.prompter.answerSave(job.target + QStringLiteral("/anything.mp3"));
    ASSERT_TRUE(job.runJob());

    ASSERT_EQ(job.view.reports.size(), 1);
    const auto& [names, paths] = job.view.reports[0];
    ASSERT_EQ(paths.size(), 3);
    const QList<int> rows{5, 2, 9};
    for (int k = 0; k < 3; ++k) {
        const korvid::TSong& s = job.controller->iPhone().Songs[rows[k]];
        EXPECT_EQ(names[k], s.title);
        EXPECT_EQ(paths[k], job.target + QLatin1Char('/') + CleanFileName(s.title) + extensionOf(s.filename));
        QFile written(paths[k]);
        ASSERT_TRUE(written.open(QIODevice::ReadOnly)) << paths[k].toStdString();
        const sampleplayer::SampleTrack& t = job.sample.tracks[rows[k]];
        EXPECT_EQ(written.readAll(), sampleplayer::songFileBytes(t, 0, t.fileSize));
    }
    EXPECT_EQ(job.prompter.saves().size(), 1);
    EXPECT_EQ(job.prompter.saves()[0].title, QStringLiteral("Select Directory..."));
    EXPECT_EQ(job.view.notifier.mid(job.view.notifier.size() - 2),
              (QStringList{QStringLiteral(" Copy Finished "), QStringLiteral("iPod detected.")}));
    EXPECT_FALSE(job.controller->Copying());
    EXPECT_EQ(job.view.copyCaption, QStringLiteral("Copy"));
    EXPECT_TRUE(job.controller->InputPath.isEmpty() && job.controller->OutPutPath.isEmpty());
}

TEST(MainController, NothingSelectedSelectsAllAndCancelledDialogStartsNothing) {
    DriveJob job(3);
    job.controller->CopyoutSongClick();
    ASSERT_EQ(job.prompter.messages().size(), 1);
    EXPECT_EQ(
        job.prompter.messages()[0].text,
        QStringLiteral(
            "You had not select any song to copy. Do you want select all songs? Then click 'Copy' again."));
    EXPECT_EQ(job.view.selectAlls, 1);
    EXPECT_FALSE(job.controller->Copying());

    job.select({0});
    job.controller->CopyoutSongClick(); // no answer queued: the dialog is cancelled
    EXPECT_FALSE(job.controller->Copying());
    EXPECT_TRUE(job.controller->InputPath.isEmpty());

    job.view.selection = {SelectedSong{QStringLiteral("empty row"), QString()}};
    job.controller->CopyoutSongClick(); // the empty row of an empty table has no song
    EXPECT_FALSE(job.controller->Copying());
    const korvid::IniFile log(TLogClass::logFile());
    const QStringList keys = log.keys(QStringLiteral("Error Log"));
    ASSERT_FALSE(keys.isEmpty());
    EXPECT_TRUE(
        log.readString(QStringLiteral("Error Log"), keys.last()).startsWith(QStringLiteral("CopyoutClick:")));
}

// The save dialog lets device events through; the songs picked before it are planned only
// when the player and its library are still the ones they were picked from.
TEST(MainController, PlayerChangedDuringTheSaveDialogPlansNothing) {
    const struct {
        const char* change;
        std::function<QString(DriveJob&)> drives; // KORVID_DRIVES while the dialog is open
        quint64 event;
    } cases[] = {
        {"player removed", [](DriveJob&) { return korvid::test::freshDir(QStringLiteral("gone")); },
         korvid::DBT_DEVICEREMOVECOMPLETE},
        {"another player",
         [](DriveJob&) {
             return writePlayer(korvid::test::freshDir(QStringLiteral("other")), sampleOf(7, 1, 9));
         },
         korvid::DBT_DEVICEARRIVAL},
        {"library read again", [](DriveJob& job) { return job.player; }, korvid::DBT_DEVICEARRIVAL},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.change);
        DriveJob job(4);
        job.select({1, 3});
        job.prompter.answerSave(job.target + QStringLiteral("/x.mp3"));
        job.prompter.whileSaving = [&] {
            qputenv("KORVID_DRIVES", QFile::encodeName(c.drives(job)));
            job.controller->busProc(korvid::WM_DEVICECHANGE, c.event, 0, {});
        };
        job.controller->CopyoutSongClick();
        EXPECT_EQ(job.prompter.saves().size(), 1);
        EXPECT_FALSE(job.controller->Copying());
        EXPECT_TRUE(job.controller->InputPath.isEmpty() && job.controller->OutPutPath.isEmpty());
        EXPECT_EQ(job.view.notifier.last(), QStringLiteral("iPod changed, please select the songs again."));
        ControllerFixture::waitFor([] { return false; }, 200); // a job would have ended by now
        EXPECT_TRUE(job.view.reports.isEmpty());
        EXPECT_EQ(QDir(job.target).entryList(QDir::Files), QStringList{});
    }
}

// Only a run of the extractor this window started and waits for may end a step of a job: a
// completion or progress from anyone else changes nothing, whatever job runs.
TEST(MainController, ExtractorReportsNobodyWaitsForChangeNothing) {
    {
        ControllerFixture idle;
        idle.copyData(QStringLiteral("1000"), kExtractorTotal);
        idle.copyData(QStringLiteral("250"), kExtractorStep);
        idle.copyData(QStringLiteral("0"), kExtractorCompleted);
        EXPECT_EQ(idle.view.max, 0);
        EXPECT_EQ(idle.view.position, 0);
        EXPECT_TRUE(idle.view.notifier.isEmpty());
        EXPECT_EQ(idle.controller->iPodType, itNone);
    }
    DriveJob job(3, 3 << 20, 4 << 20);
    job.select({0, 1, 2});
    job.prompter.answerSave(job.target + QStringLiteral("/x.mp3"));
    job.controller->FCopiedSongCount = 1; // as an earlier Mac job of one song leaves it
    bool sent = false;
    job.view.onCaption = [&](const QString& text) {
        if (text == QLatin1String("Copying 2 of 3 files ") && !std::exchange(sent, true))
            job.copyData(QStringLiteral("0"), kExtractorCompleted);
    };
    ASSERT_TRUE(job.runJob());
    EXPECT_TRUE(sent);
    ControllerFixture::waitFor([] { return false; }, 300); // a second end would show by now
    ASSERT_EQ(job.view.reports.size(), 1);
    QStringList planned;
    for (int row : {0, 1, 2}) {
        const korvid::TSong& s = job.controller->iPhone().Songs[row];
        planned << job.target + QLatin1Char('/') + CleanFileName(s.title) + extensionOf(s.filename);
    }
    EXPECT_EQ(job.view.reports[0].second, planned);
    EXPECT_EQ(QDir(job.target).entryList(QDir::Files).size(), 3);
}

TEST(MainController, StopDuringTheSecondOfFourFiles) {
    DriveJob job(4, 6 << 20, 7 << 20);
    job.select({0, 1, 2, 3});
    job.prompter.answerSave(job.target + QStringLiteral("/x"));
    job.view.onCaption = [&](const QString& text) {
        if (text == QLatin1String("Copying 2 of 4 files ")) {
            job.prompter.answerMessage(korvid::Prompter::Yes);
            job.controller->StopCopyOutClick();
        }
    };
    ASSERT_TRUE(job.runJob());

    ASSERT_EQ(job.view.reports.size(), 1);
    const QStringList paths = job.view.reports[0].second;
    const korvid::TSong& first = job.controller->iPhone().Songs[0];
    EXPECT_EQ(paths[0],
              job.target + QLatin1Char('/') + CleanFileName(first.title) + extensionOf(first.filename));
    EXPECT_TRUE(QFileInfo::exists(paths[0]));
    EXPECT_EQ(paths.mid(1),
              (QStringList{QStringLiteral(" Copy Terminated."), QStringLiteral(" Copy terminated."),
                           QStringLiteral(" Copy terminated.")}));
    EXPECT_EQ(QDir(job.target).entryList(QDir::Files).size(), 1); // the partial second file is gone
    EXPECT_TRUE(job.view.notifier.contains(QStringLiteral("4 Files found in your iPod")));
    EXPECT_TRUE(job.view.notifier.contains(QStringLiteral(" Copy Terminated ")));
    EXPECT_EQ(job.prompter.messages().last().text, QStringLiteral("Stop copy file?"));
}

void writeBytes(const QString& path, const QByteArray& bytes) {
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(bytes);
}

QStringList entriesOf(const QString& dir) {
    return QDir(dir).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
}

// A crafted drive player copied with every song selected: titles that would name the folder's
// parent or cut a name short, paths that leave the player, links, a FIFO and a device. Every
// file lands inside the chosen folder as a new file, nothing is read from outside the player and
// nothing is written to it.
TEST(MainController, DriveJobFromAHostilePlayerStaysInTheFolderAndOnThePlayer) {
    const QString base = korvid::test::freshDir(QStringLiteral("hostile"));
    const QString player = base + QStringLiteral("/player"), outside = base + QStringLiteral("/outside"),
                  music = base + QStringLiteral("/music"), chosen = music + QStringLiteral("/chosen");
    writeBytes(outside + QStringLiteral("/secret.mp3"), "not the player's");
    writeBytes(chosen + QStringLiteral("/Keep"), "precious");
    const QString f00 = QStringLiteral(":iPod_Control:Music:F00:"),
                  d00 = QStringLiteral("iPod_Control/Music/F00/");
    const struct {
        CraftedTrack track;
        QString result; // the file name in the chosen folder, or the entry's text
    } cases[] = {
        {{QStringLiteral("."), f00 + QStringLiteral("a./x"), d00 + QStringLiteral("a./x")},
         QStringLiteral("..x")},
        {{QStringLiteral("Keep") + QChar(0) + QStringLiteral("junk"), f00 + QStringLiteral("K.mp3"),
          d00 + QStringLiteral("K.mp3")},
         QStringLiteral("Keepjunk.mp3")},
        {{QStringLiteral("Tab\tbed\x1b"), f00 + QStringLiteral("T.mp3"), d00 + QStringLiteral("T.mp3")},
         QStringLiteral("Tabbed.mp3")},
        {{QStringLiteral("Secret"), QStringLiteral(":..:outside:secret.mp3"), {}},
         QStringLiteral(" This song not found in your iPod")},
        {{QStringLiteral("Linked"), f00 + QStringLiteral("LINK.mp3"), {}},
         QStringLiteral(" This song not found in your iPod")},
        {{QStringLiteral("Fifo"), f00 + QStringLiteral("FIFO.mp3"), {}},
         QStringLiteral(" This song not found in your iPod")},
        {{QStringLiteral("Zero"), f00 + QStringLiteral("ZERO.mp3"), {}},
         QStringLiteral(" This song not found in your iPod")},
        {{QStringLiteral("Plain"), f00 + QStringLiteral("P.mp3"), d00 + QStringLiteral("P.mp3")},
         QStringLiteral("Plain.mp3")},
    };
    QList<CraftedTrack> tracks;
    for (const auto& c : cases)
        tracks << c.track;
    const sampleplayer::MusicSample sample = craftedSample(tracks);
    writePlayer(player, sample);
    const QByteArray songs = QFile::encodeName(player + QLatin1Char('/') + d00);
    ASSERT_EQ(::symlink(QFile::encodeName(outside + QStringLiteral("/secret.mp3")).constData(),
                        (songs + "LINK.mp3").constData()),
              0);
    ASSERT_EQ(::mkfifo((songs + "FIFO.mp3").constData(), 0600), 0);
    ASSERT_EQ(::symlink("/dev/zero", (songs + "ZERO.mp3").constData()), 0);
    const QByteArray playerBefore = treeDigest(player), outsideBefore = treeDigest(outside);

    ControllerFixture f({player});
    f.controller->FormCreate();
    ASSERT_TRUE(f.settle());
    ASSERT_EQ(f.controller->iPodType, itiPodWindows);
    ASSERT_EQ(f.controller->iPhone().Songs.size(), int(std::size(cases)));
    for (const korvid::TSong& s : f.controller->iPhone().Songs)
        f.view.selection << SelectedSong{s.title, QString::number(s.songid)};
    f.prompter.answerSave(chosen + QStringLiteral("/anything.mp3"));
    bool ended = false;
    QObject::connect(f.controller.get(), &MainController::jobEnded, [&] { ended = true; });
    f.controller->CopyoutSongClick();
    ASSERT_TRUE(f.waitFor([&] { return ended; }));

    ASSERT_EQ(f.view.reports.size(), 1);
    const QStringList paths = f.view.reports[0].second;
    ASSERT_EQ(paths.size(), int(std::size(cases)));
    QStringList written{QStringLiteral("Keep")};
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
    EXPECT_EQ(entriesOf(chosen), written);
    QFile keep(chosen + QStringLiteral("/Keep"));
    EXPECT_TRUE(keep.open(QIODevice::ReadOnly));
    EXPECT_EQ(keep.readAll(), QByteArray("precious"));
    EXPECT_EQ(entriesOf(music), QStringList{QStringLiteral("chosen")});
    EXPECT_EQ(entriesOf(base),
              (QStringList{QStringLiteral("music"), QStringLiteral("outside"), QStringLiteral("player")}));
    EXPECT_EQ(treeDigest(player), playerBefore);
    EXPECT_EQ(treeDigest(outside), outsideBefore);
}

TEST(MainController, QuitWhileCopyingAsksFirst) {
    ControllerFixture f;
    EXPECT_TRUE(f.controller->XP_ButtonSmall3Click());
    f.controller->SetCopying(true);
    f.prompter.answerMessage(korvid::Prompter::No);
    EXPECT_FALSE(f.controller->XP_ButtonSmall3Click());
    f.prompter.answerMessage(korvid::Prompter::Yes);
    EXPECT_TRUE(f.controller->XP_ButtonSmall3Click());
    EXPECT_EQ(f.prompter.messages()[0].text,
              QStringLiteral("Ignore copying file and quit (keep already copied file)?"));
    EXPECT_EQ(f.view.copyCaption, QStringLiteral("Stop"));
    EXPECT_TRUE(f.view.gridsIgnore);
    f.controller->SetCopying(false);
}

TEST(MainController, UpdateReplies) {
    ControllerFixture f;
    const struct {
        const char* reply;
        const char* link;
        bool notice;
        int closes;
    } cases[] = {
        {"1\r\n1\r\nlink\r\nhttp://l\r\n", "", false, 0}, // under six lines: ignored
        {"0\r\n0\r\nNew link\r\nhttp://l.example\r\nText\r\nhttp://n.example\r\n", "New link", false, 0},
        {"1\r\n0\r\nL2\r\nhttp://l.example\r\nA new version\r\nhttp://n.example\r\n", "L2", true, 0},
        {"1\r\n1\r\nL3\r\nhttp://l.example\r\nMust\r\nhttp://n.example\r\n", "L3", true, 1},
    };
    for (const auto& c : cases) {
        RecordingView& v = f.view;
        v.link.clear();
        v.noticeShown = false;
        v.closes = 0;
        f.controller->windowProc(WM_UPDATE_REPLY, 0, 0, {}, QString::fromLatin1(c.reply));
        EXPECT_EQ(v.link, QString::fromLatin1(c.link)) << c.reply;
        EXPECT_EQ(v.noticeShown, c.notice) << c.reply;
        EXPECT_EQ(v.closes, c.closes) << c.reply;
    }
    EXPECT_EQ(f.prompter.messages().last().text,
              QStringLiteral("You Must Download New Version, Click Ok to Start."));

    f.controller->Label3Click();
    f.controller->ButtonInfoOKClick();
    EXPECT_EQ(f.shell.opened, (QList<QUrl>{QUrl(QStringLiteral("http://l.example")),
                                           QUrl(QStringLiteral("http://n.example"))}));

    // Addresses from the service open only as web pages.
    f.shell.opened.clear();
    f.controller->windowProc(WM_UPDATE_REPLY, 0, 0, {},
                             QStringLiteral("1\n0\nx\nfile:///etc/passwd\nnotice\njavascript:alert(1)\n"));
    f.controller->Label3Click();
    f.controller->ButtonInfoOKClick();
    EXPECT_TRUE(f.shell.opened.isEmpty());
}

} // namespace

namespace {

// The update service as a local HTTP server that answers one fixed reply.
struct UpdateService {
    QTcpServer server;
    QByteArray request;
    QByteArray reply;
    explicit UpdateService(QByteArray body) : reply(std::move(body)) {
        server.listen(QHostAddress::LocalHost);
        QObject::connect(&server, &QTcpServer::newConnection, [this] {
            QTcpSocket* s = server.nextPendingConnection();
            QObject::connect(s, &QTcpSocket::readyRead, [this, s] {
                request += s->readAll();
                if (!request.contains("\r\n\r\n"))
                    return;
                s->write("HTTP/1.1 200 OK\r\nContent-Length: " + QByteArray::number(reply.size()) +
                         "\r\nConnection: close\r\n\r\n" + reply);
                s->disconnectFromHost();
            });
        });
    }
    QString address() const { return QStringLiteral("http://127.0.0.1:%1").arg(server.serverPort()); }
};

TEST(MainController, BackgroundUpdateCheckAtShowAppliesTheReply) {
    UpdateService service("0\r\n0\r\nVersion 2 is out\r\nhttp://news.example\r\n-\r\nhttp://x.example\r\n");
    korvid::Settings settings;
    settings.writeString(QStringLiteral("UpdateService"), service.address());
    settings.writeString(QStringLiteral("UpdateKey"), QStringLiteral("ABCDEFGH"));
    settings.sync();
    ControllerFixture f;
    f.controller->FormShow();
    EXPECT_EQ(f.view.title, QStringLiteral("Korvid iPod Copy"));
    ASSERT_TRUE(ControllerFixture::waitFor([&] { return f.view.link == QLatin1String("Version 2 is out"); }));

    // The query went out scrambled with the key: unscrambled it reads as the background query.
    const QByteArray line = service.request.left(service.request.indexOf("\r\n"));
    ASSERT_TRUE(line.startsWith("GET /update.php?\?=")) << line.toStdString();
    const QByteArray hex = line.mid(int(qstrlen("GET /update.php?\?="))).split(' ').value(0);
    const QByteArray scrambled = QByteArray::fromHex(hex);
    QByteArray plain;
    for (int i = 0; i < scrambled.size(); ++i)
        plain += char(scrambled[i] ^ "ABCDEFGH"[i % 8]);
    EXPECT_TRUE(plain.startsWith("a1=a&a2=t&a3=7&a4=")) << plain.toStdString();
    // The suite's programs beside this one, each with its digest.
    const QString list = QString::fromLatin1(plain.mid(int(qstrlen("a1=a&a2=t&a3=7&a4="))));
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^([A-Za-z]+\\*[0-9a-f]{32}\\?)+$")).match(list).hasMatch())
        << list.toStdString();
    EXPECT_TRUE(list.contains(QStringLiteral("AppleMobileBackup*")));
    settings.remove(QStringLiteral("UpdateService"));
    settings.sync();
}

} // namespace
