// The music controller and the real tunebridge process on both device backends: an iPod touch
// from plug to copied, renamed files.

#include "TouchJobFixture.h"

#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTimer>

#include <csignal>

using namespace music;
using namespace music::test;

namespace {

class TouchJobs : public testing::TestWithParam<Backend> {};

TEST_P(TouchJobs, PlugShowsTheSongsAndACopyGivesRenamedExactFiles) {
    TouchJob job(GetParam());
    ASSERT_TRUE(job.plugTouch());
    EXPECT_TRUE(job.view.notifier.contains(QStringLiteral("iPod Touch detected.")));
    EXPECT_EQ(job.controller->iPhone().Songs.size(), job.dock.sample.tracks.size());
    ASSERT_FALSE(job.view.shows.isEmpty());

    const QList<int> tracks = {4, 0, 2};
    QList<int> rows;
    for (int t : tracks)
        rows << job.rowOf(t);
    ASSERT_FALSE(rows.contains(-1));
    ASSERT_TRUE(job.run(rows));
    ASSERT_EQ(job.view.reports.size(), 1);
    QStringList expected;
    for (int r : rows)
        expected << job.planned(r);
    EXPECT_EQ(job.view.reports[0].second, expected);
    for (int i = 0; i < tracks.size(); ++i) {
        QFile f(job.planned(rows[i]));
        ASSERT_TRUE(f.open(QIODevice::ReadOnly)) << f.fileName().toStdString();
        EXPECT_EQ(f.readAll(), job.dock.touchBytes(job.dock.sample.tracks[tracks[i]].diskPath));
    }
    EXPECT_EQ(QDir(job.target).entryList(QDir::Files).size(), 3); // nothing left under a device name
    EXPECT_EQ(job.view.notifier.last(), QStringLiteral("Copy Finished"));
}

TEST_P(TouchJobs, UnplugDuringTheSecondOfFourFilesEndsTheJobAsLost) {
    sampleplayer::MusicSampleOptions big;
    big.songs = 4;
    big.playlists = 0;
    big.minFileSize = 3 * 1024 * 1024;
    big.maxFileSize = 4 * 1024 * 1024;
    sampleplayer::TouchDockOptions slow;
    slow.readDelayMs = 100;
    TouchJob job(GetParam(), big, slow);
    ASSERT_TRUE(job.plugTouch());
    job.view.onCaption = [&](const QString& text) {
        if (text.startsWith(QLatin1String("Copying 2 of 4 files:")))
            QTimer::singleShot(150, [&] { job.dock.unplug(sampleplayer::kDockTouch); });
    };
    ASSERT_TRUE(job.run({0, 1, 2, 3}));
    const QString lost = QStringLiteral("Lost iPod Connection.");
    ASSERT_EQ(job.view.reports.size(), 1);
    EXPECT_EQ(job.view.reports[0].second, (QStringList{job.planned(0), lost, lost, lost}));
    EXPECT_EQ(job.controller->iPodType, itNone);
    EXPECT_FALSE(QFileInfo::exists(job.planned(1))); // the cut file is not passed off as a song
}

TEST_P(TouchJobs, AConnecterKilledMidFileEndsTheJobAsLost) {
    sampleplayer::MusicSampleOptions big;
    big.songs = 3;
    big.playlists = 0;
    big.minFileSize = 3 * 1024 * 1024;
    big.maxFileSize = 4 * 1024 * 1024;
    sampleplayer::TouchDockOptions slow;
    slow.readDelayMs = 100;
    TouchJob job(GetParam(), big, slow);
    ASSERT_TRUE(job.plugTouch());
    job.view.onCaption = [&](const QString& text) {
        if (!text.startsWith(QLatin1String("Copying 2 of 3 files:")))
            return;
        QTimer::singleShot(150, [] {
            // A window's handle carries its process id in the upper half.
            const auto bridge = korvid::MessageBus::findWindow(kConnecterClass, kConnecterTitle);
            ASSERT_NE(bridge, 0u);
            ::kill(pid_t(bridge >> 32), SIGKILL);
        });
    };
    ASSERT_TRUE(job.run({0, 1, 2}));
    const QString lost = QStringLiteral("Lost iPod Connection.");
    ASSERT_EQ(job.view.reports.size(), 1);
    EXPECT_EQ(job.view.reports[0].second, (QStringList{job.planned(0), lost, lost}));
    // What the killed connecter had written of file 2 went with the job's own folder.
    EXPECT_EQ(job.targetEntries(), QStringList{QFileInfo(job.planned(0)).fileName()});
}

TEST_P(TouchJobs, ASecondStartEndsTheLeftoverConnecter) {
    TouchJob first(GetParam());
    for (int t = 0; t < 10000 && !korvid::MessageBus::findWindow(kConnecterClass, kConnecterTitle); t += 20)
        ControllerFixture::waitFor([] { return false; }, 20);
    const korvid::WindowHandle leftover = korvid::MessageBus::findWindow(kConnecterClass, kConnecterTitle);
    ASSERT_NE(leftover, 0u);
    first.controller->FormCreate(); // what a new start of the window does
    EXPECT_FALSE(korvid::MessageBus::isWindow(leftover));
    // The new connecter serves the device.
    ASSERT_TRUE(first.plugTouch());
    EXPECT_EQ(first.controller->iPhone().Songs.size(), first.dock.sample.tracks.size());
}

// A touch of iOS 5 or later with only its own library: every song it lists is shown, those it
// holds are copied whole, and those it does not hold (streamed, in the cloud) are reported as
// such without asking the connecter for them.
TEST_P(TouchJobs, AModernTouchShowsItsLibraryAndCopiesTheSongsItHolds) {
    using sampleplayer::MediaLayout;
    const sampleplayer::TouchDockOptions options = korvid::test::modernDock();
    TouchJob job(GetParam(), Dock::small(), options);
    const QString touch = sampleplayer::modernTouchName(MediaLayout::Ios15);
    const QList<korvid::test::ModernSong> library =
        korvid::test::modernSongs(sampleplayer::modernTouchSample(options, MediaLayout::Ios15));
    job.dock.plug(touch);
    ASSERT_TRUE(ControllerFixture::waitFor([&] { return job.controller->iPodType == itiPodTouch; }, 60000));
    ASSERT_TRUE(job.settle());
    const auto& songs = job.controller->iPhone().Songs;
    QStringList shown, listed, held, onDevice;
    for (const korvid::TSong& song : songs) {
        shown << song.title;
        if (!song.filename.isEmpty())
            held << QString(song.filename).replace(u':', u'/').mid(1);
    }
    for (const auto& song : library) {
        listed << song.title;
        if (!song.path.isEmpty())
            onDevice << song.path;
    }
    shown.sort();
    listed.sort();
    held.sort();
    onDevice.sort();
    EXPECT_EQ(shown, listed);
    EXPECT_EQ(held, onDevice);
    ASSERT_LT(onDevice.size(), listed.size()); // the sample lists songs the touch does not hold

    QList<int> rows;
    for (int r = 0; r < songs.size(); ++r)
        rows << r;
    ASSERT_TRUE(job.run(rows));
    ASSERT_EQ(job.view.reports.size(), 1);
    const QStringList report = job.view.reports[0].second;
    ASSERT_EQ(report.size(), songs.size());
    int copied = 0;
    for (int r = 0; r < songs.size(); ++r) {
        SCOPED_TRACE(songs[r].title.toStdString());
        if (songs[r].filename.isEmpty()) {
            EXPECT_EQ(report[r], QStringLiteral(" Not on the iPod touch: streamed or in the cloud"));
            continue;
        }
        EXPECT_EQ(report[r], job.planned(r));
        QFile f(report[r]);
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        EXPECT_EQ(f.readAll(), job.dock.deviceBytes(touch, QString(songs[r].filename).replace(u':', u'/')));
        ++copied;
    }
    EXPECT_EQ(copied, onDevice.size());
    EXPECT_EQ(job.view.notifier.last(),
              QStringLiteral("Copy Finished: %1 of %2 copied").arg(copied).arg(songs.size()));
    EXPECT_EQ(QDir(job.target).entryList(QDir::Files | QDir::Hidden).size(), copied);

    // Songs the touch does not hold only: nothing is asked for, and no job folder is made.
    QList<int> remote;
    for (int r = 0; r < songs.size(); ++r)
        if (songs[r].filename.isEmpty())
            remote << r;
    const QString elsewhere = korvid::test::freshDir(QStringLiteral("remote-only"));
    job.target = elsewhere;
    job.view.selection.clear();
    ASSERT_TRUE(job.run(remote));
    ASSERT_EQ(job.view.reports.size(), 2);
    EXPECT_EQ(job.view.reports[1].second,
              QStringList(remote.size(), QStringLiteral(" Not on the iPod touch: streamed or in the cloud")));
    EXPECT_EQ(job.view.notifier.last(), QStringLiteral("Copy Finished: 0 of %1 copied").arg(remote.size()));
    EXPECT_TRUE(job.targetEntries().isEmpty());
}

INSTANTIATE_TEST_SUITE_P(Backends, TouchJobs, testing::Values(Backend::Simulated, Backend::Usbmux),
                         korvid::test::backendName);

// A device server that misbehaves once, on arrival or in the middle of the second of three
// files, through the real library: the connecter lives on, the job ends with its report, no
// cut file is reported as a song, and the device served again after a replug copies exactly.
TEST(TouchJobMisbehavingDevice, EachFaultEndsWithAReportAndNoCutFileCopied) {
    struct Case {
        const char* name;
        SimFault fault;
        bool onArrival;
    };
    const Case cases[] = {
        {"truncated plist", SimFault::TruncatedPlist, true},
        {"length prefix beyond the data", SimFault::LengthBeyondData, true},
        {"file packet with a wrong magic", SimFault::AfcWrongMagic, false},
        {"file packet longer than the bytes sent", SimFault::AfcLengthBeyondPacket, false},
        {"short read, then the file ends early", SimFault::ShortRead, false},
        {"disconnect in the middle of a file", SimFault::DisconnectMidFile, false},
    };
    const QString lost = QStringLiteral("Lost iPod Connection.");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        sampleplayer::MusicSampleOptions songs;
        songs.songs = 3;
        songs.playlists = 0;
        songs.minFileSize = 2 * 1024 * 1024;
        songs.maxFileSize = 3 * 1024 * 1024;
        TouchJob job(Backend::Usbmux, songs);
        korvid::test::UsbmuxSim& sim = *job.dock.sim;
        korvid::WindowHandle bridge = 0;
        ControllerFixture::waitFor(
            [&] { return (bridge = korvid::MessageBus::findWindow(kConnecterClass, kConnecterTitle)) != 0; },
            10000);
        ASSERT_NE(bridge, 0u);

        if (c.onArrival) {
            sim.armFault(c.fault, "StartSession");
            job.dock.plug(sampleplayer::kDockTouch);
            EXPECT_FALSE(job.waitFor([&] { return job.controller->iPodType == itiPodTouch; }, 3000))
                << "a device whose session did not start was served";
            EXPECT_TRUE(sim.faultFired());
            job.dock.unplug(sampleplayer::kDockTouch);
        } else {
            ASSERT_TRUE(job.plugTouch());
            sim.armFault(c.fault, devicePath(job.dock.sample.tracks[1]).toStdString());
            const QList<int> rows = {job.rowOf(0), job.rowOf(1), job.rowOf(2)};
            ASSERT_TRUE(job.run(rows));
            EXPECT_TRUE(sim.faultFired());
            ASSERT_EQ(job.view.reports.size(), 1);
            const QStringList report = job.view.reports[0].second;
            ASSERT_EQ(report.size(), 3);
            EXPECT_EQ(report[0], job.planned(rows[0]));
            // The library of this system reads past a wrong magic; a file that ends early fails
            // alone; every other fault cuts the stream, and file 2 with it.
            if (c.fault == SimFault::ShortRead) {
                EXPECT_EQ(report[1], QStringLiteral(" Copy failed: file shrank on the iPod"));
                EXPECT_EQ(job.controller->iPodType, itiPodTouch);
            } else if (c.fault != SimFault::AfcWrongMagic) {
                EXPECT_EQ(report[1], lost);
            }
            for (int i = 0; i < 3; ++i) {
                if (report[i].startsWith(u' ') || report[i] == lost) {
                    EXPECT_FALSE(QFileInfo::exists(job.planned(rows[i]))) << i;
                    continue;
                }
                ASSERT_EQ(report[i], job.planned(rows[i]));
                QFile f(job.planned(rows[i]));
                ASSERT_TRUE(f.open(QIODevice::ReadOnly)) << i;
                EXPECT_EQ(f.readAll(), job.dock.touchBytes(job.dock.sample.tracks[i].diskPath)) << i;
            }
            EXPECT_EQ(job.targetEntries().size(),
                      report.filter(QRegularExpression(QStringLiteral("^/"))).size());
            job.dock.unplug(sampleplayer::kDockTouch);
            job.view.selection.clear();
            job.view.reports.clear();
            QDir(job.target).removeRecursively();
            QDir().mkpath(job.target);
        }
        // The same connecter serves the device again once it is plugged back in.
        ASSERT_TRUE(job.waitFor([&] { return job.controller->iPodType == itNone; }, 10000));
        EXPECT_TRUE(korvid::MessageBus::isWindow(bridge));
        ASSERT_TRUE(job.plugTouch());
        ASSERT_TRUE(job.run({job.rowOf(2)}));
        ASSERT_EQ(job.view.reports.size(), 1);
        ASSERT_EQ(job.view.reports[0].second, QStringList{job.planned(job.rowOf(2))});
        QFile f(job.planned(job.rowOf(2)));
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        EXPECT_EQ(f.readAll(), job.dock.touchBytes(job.dock.sample.tracks[2].diskPath));
        EXPECT_EQ(korvid::MessageBus::findWindow(kConnecterClass, kConnecterTitle), bridge);
    }
}

} // namespace
