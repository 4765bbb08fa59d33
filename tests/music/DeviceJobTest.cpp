// A copy job from an iPod touch: requests to a connecter over the bus, one file at a time.

#include "ControllerFixture.h"
#include "CopyNaming.h"
#include "MessageBus.h"
#include "PlayerPathResolver.h"
#include "QtBusWindow.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <atomic>
#include <thread>

using namespace music;
using namespace music::test;

namespace {

QString textOf(const korvid::CopyData& d) {
    const auto* u = reinterpret_cast<const char16_t*>(d.data.constData());
    qsizetype n = 0;
    while (n < d.data.size() / 2 && u[n])
        ++n;
    return QString::fromUtf16(u, n);
}

QByteArray wire(const QString& text) {
    return QByteArray(reinterpret_cast<const char*>(text.utf16()), (text.size() + 1) * 2);
}

// A connecter on its own thread: copies a requested file out of a device folder and answers
// "2" to the music window while the request is still being handled, or answers `instead` for
// the request numbered `answerInsteadAt` (from 1). The request numbered `hangAt` finds it stuck
// until `release` is set.
struct FakeConnecter {
    QString device;
    QStringList requests;
    int answerInsteadAt = 0;
    QString instead;
    int hangAt = 0;
    std::atomic<bool> release{false};
    std::atomic<bool> ready{false};
    std::thread thread;

    explicit FakeConnecter(const QString& deviceRoot) : device(deviceRoot) {
        thread = std::thread([this] {
            auto window = korvid::BusWindow::create(
                kConnecterClass, kConnecterTitle,
                [this](quint32 msg, quint64, qint64, const korvid::CopyData& d) -> qint64 {
                    if (msg != korvid::WM_COPYDATA || d.dwData != 5)
                        return 0;
                    const QString request = textOf(d);
                    requests << request;
                    if (requests.size() == hangAt)
                        while (!release)
                            std::this_thread::sleep_for(std::chrono::milliseconds(5));
                    const QStringList parts = request.split(QLatin1Char('|'));
                    QString answer = QStringLiteral("2");
                    if (requests.size() == answerInsteadAt)
                        answer = instead;
                    else
                        QFile::copy(korvid::PlayerPathResolver().resolve(device, parts[0]), parts[1]);
                    const auto gui = korvid::MessageBus::findWindow(kMainWindowClass, kMainWindowTitle);
                    korvid::MessageBus::sendCopyData(gui, 0, {0, wire(answer)});
                    return 1;
                });
            ready = true;
            if (window)
                window->exec();
        });
        while (!ready)
            std::this_thread::yield();
    }
    ~FakeConnecter() { thread.join(); }
};

struct DeviceJob : ControllerFixture {
    QString device = korvid::test::freshDir(QStringLiteral("device"));
    QString target = korvid::test::freshDir(QStringLiteral("target"));
    sampleplayer::MusicSample sample = sampleOf(6);
    korvid::QtBusWindow bus{kMainWindowClass, kMainWindowTitle,
                            [this](quint32 m, quint64 w, qint64 l, const korvid::CopyData& d) {
                                return controller->busProc(m, w, l, d);
                            }};
    std::unique_ptr<FakeConnecter> connecter;

    DeviceJob() {
        writePlayer(device, sample); // the device's own tree, as its file service shows it
        sampleplayer::writeFile(korvid::dataFolder() + QStringLiteral("idbt.ant"),
                                sampleplayer::writeITunesDB(sample));
        controller->FormCreate();
        // FormCreate started the real connecter; the stand-in takes its place.
        waitFor([] { return korvid::MessageBus::findWindow(kConnecterClass, kConnecterTitle) != 0; }, 10000);
        controller->CloseConnecters();
        connecter = std::make_unique<FakeConnecter>(device);
        copyData(QStringLiteral("6"));
        copyData(QStringLiteral("1"));
        settle();
    }
    ~DeviceJob() {
        connecter->release = true; // a stuck connecter would not take its close
        controller->CloseConnecters();
    }

    bool run(const QList<int>& rows) {
        for (int r : rows)
            view.selection << SelectedSong{controller->iPhone().Songs[r].title,
                                           QString::number(controller->iPhone().Songs[r].songid)};
        prompter.answerSave(target + QStringLiteral("/a.mp3"));
        bool ended = false;
        QObject scope; // a later run does not reach this one's flag
        QObject::connect(controller.get(), &MainController::jobEnded, &scope, [&] { ended = true; });
        controller->CopyoutSongClick();
        return waitFor([&] { return ended; });
    }
    QString planned(int row) const {
        const korvid::TSong& s = controller->iPhone().Songs[row];
        return target + QLatin1Char('/') + CleanFileName(s.title) + extensionOf(s.filename);
    }
};

TEST(DeviceJob, EachFileIsRequestedAfterTheLastOneClosedAndRenamed) {
    DeviceJob job;
    ASSERT_TRUE(job.bus.isRegistered());
    ASSERT_EQ(job.controller->iPodType, itiPodTouch);
    ASSERT_TRUE(job.run({3, 0, 4}));
    ASSERT_EQ(job.connecter->requests.size(), 3);
    const korvid::TSong& first = job.controller->iPhone().Songs[3];
    QString source = first.filename;
    // The connecter writes into the job's own folder in the target, under a name of the job's.
    const QStringList request = job.connecter->requests[0].split(QLatin1Char('|'));
    ASSERT_EQ(request.size(), 2);
    EXPECT_EQ(request[0], source.replace(QLatin1Char(':'), QLatin1Char('/')));
    EXPECT_TRUE(request[1].startsWith(job.target + QStringLiteral("/.tunedrain-")))
        << request[1].toStdString();
    EXPECT_TRUE(request[1].endsWith(QStringLiteral("/0"))) << request[1].toStdString();
    ASSERT_EQ(job.view.reports.size(), 1);
    EXPECT_EQ(job.view.reports[0].second, (QStringList{job.planned(3), job.planned(0), job.planned(4)}));
    for (int row : {3, 0, 4}) {
        const sampleplayer::SampleTrack& t = job.sample.tracks[row];
        QFile f(job.planned(row));
        ASSERT_TRUE(f.open(QIODevice::ReadOnly))
            << f.fileName().toStdString() << " in " << QDir(job.target).entryList().join(',').toStdString();
        EXPECT_EQ(f.readAll(), sampleplayer::songFileBytes(t, 0, t.fileSize));
    }
    EXPECT_EQ(job.view.notifier.last(), QStringLiteral("Copy Finished"));
    EXPECT_TRUE(job.view.notifier.contains(QStringLiteral("Copying 2 of 3 files:") +
                                           job.controller->iPhone().Songs[0].title));
    // Nothing left under a player name, and the job's folder is gone.
    EXPECT_EQ(QDir(job.target).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot).size(), 3);
}

TEST(DeviceJob, AFileTheDeviceDidNotDeliverIsMarkedNotNamed) {
    DeviceJob job;
    const QString missing = job.device + QLatin1Char('/') + job.sample.tracks[1].diskPath;
    ASSERT_TRUE(QFile::remove(missing));
    ASSERT_TRUE(job.run({0, 1}));
    EXPECT_EQ(job.view.reports[0].second,
              (QStringList{job.planned(0), QStringLiteral(" This song not found in your iPod")}));
}

TEST(DeviceJob, UserStopTakesEffectWhenTheFileInProgressCompletes) {
    DeviceJob job;
    job.view.onCaption = [&](const QString& text) {
        if (text.startsWith(QLatin1String("Copying 1 of 3 files:"))) {
            job.prompter.answerMessage(korvid::Prompter::Yes);
            job.controller->StopCopyOutClick();
        }
    };
    ASSERT_TRUE(job.run({0, 1, 2}));
    EXPECT_EQ(job.connecter->requests.size(), 1);
    EXPECT_EQ(job.view.reports[0].second, (QStringList{job.planned(0), QStringLiteral("Copy Terminated."),
                                                       QStringLiteral("Copy Terminated.")}));
    EXPECT_TRUE(QFileInfo::exists(job.planned(0)));
    EXPECT_EQ(job.view.notifier.last(), QStringLiteral("Copy Terminated"));
}

TEST(DeviceJob, DeviceLostDuringTheSecondOfFourFiles) {
    DeviceJob job;
    job.connecter->answerInsteadAt = 2;
    job.connecter->instead = QStringLiteral("4");
    ASSERT_TRUE(job.run({0, 1, 2, 3}));
    const QString lost = QStringLiteral("Lost iPod Connection.");
    EXPECT_EQ(job.view.reports[0].second, (QStringList{job.planned(0), lost, lost, lost}));
    EXPECT_EQ(job.controller->iPodType, itNone);
    EXPECT_TRUE(job.view.notifier.contains(lost));
}

TEST(DeviceJob, ConnecterStoppedMarksTheRest) {
    DeviceJob job;
    job.connecter->answerInsteadAt = 2;
    job.connecter->instead = QStringLiteral("3");
    ASSERT_TRUE(job.run({0, 1, 2}));
    EXPECT_EQ(job.view.reports[0].second, (QStringList{job.planned(0), QStringLiteral("Copy Terminated"),
                                                       QStringLiteral("Copy Terminated")}));
    EXPECT_EQ(job.view.notifier.last(), QStringLiteral("Copy Terminated."));
    EXPECT_EQ(QDir(job.target).entryList(QDir::Files).size(), 1);
}

// A connecter that takes a request and never answers: a stop ends the job all the same, and
// the answer it gives once it comes back is not taken for the next job's.
TEST(DeviceJob, StopEndsAJobWhoseConnecterHangsAndItsLateAnswerPacesNothing) {
    DeviceJob job;
    job.controller->connecterTimeout = std::chrono::seconds(2);
    job.controller->stopGrace = std::chrono::milliseconds(300);
    job.connecter->hangAt = 2;
    job.view.onCaption = [&](const QString& text) {
        if (text.startsWith(QLatin1String("Copying 2 of 3 files:"))) {
            job.prompter.answerMessage(korvid::Prompter::Yes);
            job.controller->StopCopyOutClick();
        }
    };
    ASSERT_TRUE(job.run({0, 1, 2}));
    ASSERT_EQ(job.view.reports.size(), 1);
    EXPECT_EQ(job.view.reports[0].second, (QStringList{job.planned(0), QStringLiteral("Copy Terminated."),
                                                       QStringLiteral("Copy Terminated.")}));
    EXPECT_EQ(job.view.notifier.last(), QStringLiteral("Copy Terminated"));
    EXPECT_FALSE(job.controller->Copying());

    // The connecter comes back while the next job's first request waits behind the old one.
    job.view.selection.clear();
    job.view.onCaption = [&](const QString& text) {
        if (text.startsWith(QLatin1String("Copying 1 of 2 files:")))
            job.connecter->release = true;
    };
    ASSERT_TRUE(job.run({3, 4}));
    ASSERT_EQ(job.view.reports.size(), 2);
    EXPECT_EQ(job.view.reports[1].second, (QStringList{job.planned(3), job.planned(4)}));
    for (int row : {3, 4}) {
        const sampleplayer::SampleTrack& t = job.sample.tracks[row];
        QFile f(job.planned(row));
        ASSERT_TRUE(f.open(QIODevice::ReadOnly)) << f.fileName().toStdString();
        EXPECT_EQ(f.readAll(), sampleplayer::songFileBytes(t, 0, t.fileSize));
    }
    EXPECT_EQ(job.view.notifier.last(), QStringLiteral("Copy Finished"));
    EXPECT_EQ(job.connecter->requests.size(), 4);
}

} // namespace
