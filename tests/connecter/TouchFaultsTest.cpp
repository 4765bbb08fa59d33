// What went wrong on the iPod touch path, one case each, through the music controller and the
// real tunebridge on both device backends (on the libimobiledevice one alone where only it can
// show the fault): files lost or cut in the user's folder, arrivals that were not whole, another
// player's library, Trust and lock, the handshake of old systems, short files and a second touch.

#include "TouchJobFixture.h"
#include "TouchNotices.h"

#include <QDir>
#include <QFileInfo>
#include <QTimer>

#include <memory>
#include <vector>

using namespace music;
using namespace music::test;
using korvid::test::EnvGuard;

namespace {

const QByteArray kUsersBytes = "the user's own file, not a song\n";

void writeFile(const QString& path, const QByteArray& bytes) {
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly)) << path.toStdString();
    f.write(bytes);
}

QByteArray readFile(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("(absent)");
}

QString nameOf(const QString& path) {
    return path.mid(path.lastIndexOf(u'/') + 1);
}

sampleplayer::SampleObject& objectOf(sampleplayer::SampleTrack& t, int32_t type) {
    for (auto& o : t.objects)
        if (o.type == type)
            return o;
    t.objects.append(sampleplayer::SampleObject{type, {}, -1});
    return t.objects.last();
}

// Gives a track another file on the device: its database path and the place its bytes go.
void moveTrackFile(sampleplayer::SampleTrack& t, const QString& location) {
    objectOf(t, sampleplayer::Location).text = location;
    t.diskPath = location.mid(1).replace(u':', u'/');
}

sampleplayer::MusicSampleOptions bigSongs(int songs) {
    sampleplayer::MusicSampleOptions o;
    o.songs = songs;
    o.playlists = 0;
    o.minFileSize = 2 * 1024 * 1024;
    o.maxFileSize = 3 * 1024 * 1024;
    return o;
}

sampleplayer::TouchDockOptions slowLink(int ms) {
    sampleplayer::TouchDockOptions o;
    o.readDelayMs = ms;
    return o;
}

// The job's report names each of these tracks' planned file, and each holds the device's bytes.
void expectCopied(TouchJob& job, const QList<int>& tracks) {
    ASSERT_EQ(job.view.reports.size(), 1);
    const QStringList report = job.view.reports[0].second;
    ASSERT_EQ(report.size(), tracks.size());
    for (int i = 0; i < tracks.size(); ++i) {
        const int row = job.rowOf(tracks[i]);
        ASSERT_GE(row, 0) << "the songs shown are not the touch's any more";
        EXPECT_EQ(report[i], job.planned(row)) << i;
        EXPECT_EQ(readFile(report[i]), job.dock.touchBytes(job.dock.sample.tracks[tracks[i]].diskPath)) << i;
    }
}

bool notified(const TouchJob& job, const QString& text, int ms = 20000) {
    return ControllerFixture::waitFor([&] { return job.view.notifier.contains(text); }, ms);
}

// --- the cases -----------------------------------------------------------------------------

// The copy was written under the song's name on the device, over whatever the folder held.
void aUsersFileUnderTheDevicesName(Backend b) {
    TouchJob job(b);
    ASSERT_TRUE(job.plugTouch());
    const QString users = job.target + u'/' + nameOf(devicePath(job.dock.sample.tracks[1]));
    writeFile(users, kUsersBytes);
    ASSERT_TRUE(job.run({job.rowOf(1), job.rowOf(0)}));
    EXPECT_EQ(readFile(users), kUsersBytes);
    expectCopied(job, {1, 0});
}

// A song titled like a later song's file on the device: the later copy went over the earlier.
void aTitleThatIsALaterSongsDeviceName(Backend b) {
    TouchJob job(b, Dock::small(), {}, [](sampleplayer::MusicSample& s) {
        const QString later = objectOf(s.tracks[1], sampleplayer::Location).text;
        const QString name = later.section(u':', -1);
        const qsizetype dot = name.lastIndexOf(u'.');
        objectOf(s.tracks[0], sampleplayer::Title).text = name.left(dot);
        const QString earlier = objectOf(s.tracks[0], sampleplayer::Location).text;
        moveTrackFile(s.tracks[0], earlier.left(earlier.lastIndexOf(u'.')) + name.mid(dot));
    });
    ASSERT_TRUE(job.plugTouch());
    ASSERT_EQ(nameOf(job.planned(job.rowOf(0))), nameOf(devicePath(job.dock.sample.tracks[1])));
    ASSERT_TRUE(job.run({job.rowOf(0), job.rowOf(1)}));
    expectCopied(job, {0, 1});
}

// A database that names the song's file after a file the user may have.
void aHostileDatabaseChoosingTheName(Backend b) {
    TouchJob job(b, Dock::small(), {}, [](sampleplayer::MusicSample& s) {
        moveTrackFile(s.tracks[0], QStringLiteral(":iTunes_Control:Music:F00:notes.txt"));
    });
    ASSERT_TRUE(job.plugTouch());
    writeFile(job.target + QStringLiteral("/notes.txt"), kUsersBytes);
    ASSERT_TRUE(job.run({job.rowOf(0)}));
    EXPECT_EQ(readFile(job.target + QStringLiteral("/notes.txt")), kUsersBytes);
    expectCopied(job, {0});
}

// An unplug cut a file: it stayed in the folder under the device's name.
void anUnplugLeavesNoCutFile(Backend b) {
    TouchJob job(b, bigSongs(3), slowLink(100));
    ASSERT_TRUE(job.plugTouch());
    job.view.onCaption = [&](const QString& text) {
        if (text.startsWith(QLatin1String("Copying 2 of 3 files:")))
            QTimer::singleShot(150, [&] { job.dock.unplug(sampleplayer::kDockTouch); });
    };
    ASSERT_TRUE(job.run({job.rowOf(0), job.rowOf(1), job.rowOf(2)}));
    const QString lost = QStringLiteral("Lost iPod Connection.");
    ASSERT_EQ(job.view.reports.size(), 1);
    EXPECT_EQ(job.view.reports[0].second, (QStringList{job.planned(job.rowOf(0)), lost, lost}));
    EXPECT_EQ(job.targetEntries(), QStringList{nameOf(job.planned(job.rowOf(0)))});
}

// A full disk: the short file was renamed to the song's name and reported as copied.
void aFullDiskFailsTheFileWithItsReason(Backend b) {
    std::vector<std::unique_ptr<EnvGuard>> env;
    TouchJob job(b, Dock::small(), {}, {}, [&env](TouchJob& j) {
        const qint64 room = j.dock.sample.tracks[0].fileSize + j.dock.sample.tracks[1].fileSize / 2;
        env.push_back(std::make_unique<EnvGuard>(
            "LD_PRELOAD", QFile::encodeName(korvid::test::binDir() + QStringLiteral("/korvid_diskfull.so"))));
        env.push_back(std::make_unique<EnvGuard>("KORVID_TEST_FULL_DISK", QFile::encodeName(j.target)));
        env.push_back(std::make_unique<EnvGuard>("KORVID_TEST_FULL_DISK_AFTER", QByteArray::number(room)));
        // A sanitizer's runtime would refuse to come second to the preloaded file.
        env.push_back(std::make_unique<EnvGuard>("ASAN_OPTIONS",
                                                 qgetenv("ASAN_OPTIONS") + ":verify_asan_link_order=0"));
    });
    env.erase(env.begin()); // only the connecter started above writes to the filling disk
    ASSERT_TRUE(job.plugTouch());
    ASSERT_TRUE(job.run({job.rowOf(0), job.rowOf(1), job.rowOf(2)}));
    const QString full = QStringLiteral(" Copy failed: disk full");
    ASSERT_EQ(job.view.reports.size(), 1);
    EXPECT_EQ(job.view.reports[0].second, (QStringList{job.planned(job.rowOf(0)), full, full}));
    EXPECT_EQ(job.targetEntries(), QStringList{nameOf(job.planned(job.rowOf(0)))});
    EXPECT_EQ(job.view.notifier.last(), QStringLiteral("Copy Finished: 1 of 3 copied"));
}

// A file shorter than it said counted as a lost device, dropped until replugged.
void aShortFileFailsThatFileAndKeepsTheDevice(Backend b) {
    TouchJob job(b, bigSongs(3), {}, {},
                 [](TouchJob& j) { j.dock.shrink(j.dock.sample.tracks[1].diskPath, 1); });
    ASSERT_TRUE(job.plugTouch());
    ASSERT_TRUE(job.run({job.rowOf(0), job.rowOf(1), job.rowOf(2)}));
    ASSERT_EQ(job.view.reports.size(), 1);
    const QStringList report = job.view.reports[0].second;
    ASSERT_EQ(report.size(), 3);
    EXPECT_EQ(report[1], QStringLiteral(" Copy failed: file shrank on the iPod"));
    EXPECT_EQ(readFile(report[0]), job.dock.touchBytes(job.dock.sample.tracks[0].diskPath));
    EXPECT_EQ(readFile(report[2]), job.dock.touchBytes(job.dock.sample.tracks[2].diskPath));
    EXPECT_EQ(job.controller->iPodType, itiPodTouch);
    EXPECT_EQ(job.targetEntries().size(), 2);
}

// A second touch plugged between two files replaced the one the job was copying from.
void aSecondTouchWaitsUntilTheFirstLeaves(Backend b) {
    TouchJob job(b, bigSongs(3), slowLink(50), {}, [](TouchJob& j) {
        j.dock.setIni(sampleplayer::kDockUnpaired, QStringLiteral("Paired"), 1); // a paired touch now
    });
    ASSERT_TRUE(job.plugTouch());
    const auto shown = job.view.shows.size();
    qsizetype notices = -1;
    job.view.onCaption = [&](const QString& text) {
        if (notices < 0 && text.startsWith(QLatin1String("Copying 1 of 3 files:"))) {
            notices = job.view.notifier.size();
            job.dock.plug(sampleplayer::kDockUnpaired);
        }
    };
    ASSERT_TRUE(job.run({job.rowOf(0), job.rowOf(1), job.rowOf(2)}));
    expectCopied(job, {0, 1, 2});
    EXPECT_EQ(job.view.shows.size(), shown) << "the window reloaded during the job";
    ASSERT_GT(notices, 0);
    EXPECT_FALSE(job.view.notifier.mid(notices).contains(QStringLiteral("iPod Touch detected.")));
    // Served once the first one leaves.
    job.view.onCaption = {};
    job.dock.unplug(sampleplayer::kDockTouch);
    EXPECT_TRUE(job.waitFor([&] {
        return job.controller->iPodType == itiPodTouch && job.controller->iPhone().Songs.size() == 2;
    }));
}

// A loss during the arrival's fetch was followed by "7": the window took the cut database.
void aLossDuringTheArrivalKeepsTheLastGoodCopy(Backend b) {
    TouchJob job(b, Dock::small(), slowLink(500));
    const QString compressed = korvid::dataFolder() + QStringLiteral("icdbt.ant");
    const QByteArray lastGood = "the last good copy of a compressed database";
    writeFile(compressed, lastGood);
    bool once = false;
    job.view.onCaption = [&](const QString& text) {
        if (text == QLatin1String("iPod Touch detected.") && !std::exchange(once, true))
            QTimer::singleShot(150, [&] { job.dock.unplug(sampleplayer::kDockTouch); });
    };
    job.dock.plug(sampleplayer::kDockTouch);
    ASSERT_TRUE(notified(job, QStringLiteral("iPod Touch Connection Lost...")));
    job.waitFor([] { return false; }, 1500); // a database status after the loss would come now
    EXPECT_EQ(job.controller->iPodType, itNone);
    EXPECT_EQ(readFile(compressed), lastGood);
    // Gone before its fetch began (unplugged while the window takes the "6"): the same.
    job.view.onCaption = [&](const QString& text) {
        if (text == QLatin1String("iPod Touch detected.") && std::exchange(once, false))
            job.dock.unplug(sampleplayer::kDockTouch);
    };
    const auto said = job.view.notifier.size();
    job.dock.plug(sampleplayer::kDockTouch);
    ASSERT_TRUE(job.waitFor([&] {
        return job.view.notifier.mid(said).contains(QStringLiteral("iPod Touch Connection Lost..."));
    }));
    job.waitFor([] { return false; }, 1500);
    EXPECT_EQ(job.controller->iPodType, itNone);
    EXPECT_FALSE(
        job.view.notifier.mid(said).contains(QStringLiteral("No music library found on this iPod touch.")));
    EXPECT_EQ(readFile(compressed), lastGood);
    // Plugged back in, it is served as it is.
    ASSERT_TRUE(job.plugTouch());
    EXPECT_EQ(job.controller->iPhone().Songs.size(), job.dock.sample.tracks.size());
}

// A touch without a music database showed the data folder's copy of a drive player's library.
void anotherPlayersLibraryIsNeverShown(Backend b) {
    TouchJob job(b, Dock::small(), {}, {}, [](TouchJob& j) {
        const QString music =
            j.dock.stage + u'/' + sampleplayer::kDockTouch + QStringLiteral("/iTunes_Control/iTunes/");
        QFile::remove(music + QStringLiteral("iTunesCDB"));
        QFile::remove(music + QStringLiteral("iTunesDB"));
    });
    const QString plain = korvid::dataFolder() + QStringLiteral("idbt.ant");
    writeFile(plain, sampleplayer::writeITunesDB(sampleOf(9)));
    ASSERT_TRUE(job.plugTouch());
    ASSERT_TRUE(job.settle());
    EXPECT_TRUE(job.controller->iPhone().Songs.isEmpty());
    EXPECT_EQ(job.view.notifier.last(), QStringLiteral("No music library found on this iPod touch."));
    EXPECT_FALSE(QFileInfo::exists(plain));
}

// Tapping Trust did nothing: the paired event was dropped and the device needed a replug.
void trustIsServedWithoutAReplug(Backend b) {
    TouchJob job(b, Dock::small(), {}, {},
                 [](TouchJob& j) { j.dock.setIni(sampleplayer::kDockTouch, QStringLiteral("Paired"), 0); });
    job.dock.plug(sampleplayer::kDockTouch);
    ASSERT_TRUE(notified(job, suite::touch::kTapTrustText));
    EXPECT_EQ(job.controller->iPodType, itNone);
    job.dock.trust(sampleplayer::kDockTouch);
    ASSERT_TRUE(job.waitFor([&] { return job.controller->iPodType == itiPodTouch; }));
    EXPECT_EQ(job.controller->iPhone().Songs.size(), job.dock.sample.tracks.size());
}

// A locked touch refused its session and unlocking it made no event: it stayed ignored.
void unlockingIsServedWithoutAReplug(Backend b) {
    TouchJob job(b, Dock::small(), {}, {},
                 [](TouchJob& j) { j.dock.setIni(sampleplayer::kDockTouch, QStringLiteral("Locked"), 1); });
    job.dock.plug(sampleplayer::kDockTouch);
    ASSERT_TRUE(notified(job, suite::touch::kUnlockText));
    job.waitFor([] { return false; }, 500);
    EXPECT_EQ(job.controller->iPodType, itNone);
    job.dock.unlock(sampleplayer::kDockTouch);
    ASSERT_TRUE(job.waitFor([&] { return job.controller->iPodType == itiPodTouch; }));
    EXPECT_EQ(job.controller->iPhone().Songs.size(), job.dock.sample.tracks.size());
}

// Below iOS 7 the session started without ValidatePair, which such a device requires of a
// trusted host (the device server refuses the session without it).
void oldSystemsAreValidatedFirst(Backend b) {
    for (const char* version : {"6.1.6", "4.2.1", "7.1.2"}) {
        SCOPED_TRACE(version);
        TouchJob job(b, Dock::small(), {}, {}, [version](TouchJob& j) {
            j.dock.setIni(sampleplayer::kDockTouch, QStringLiteral("ProductVersion"),
                          QString::fromLatin1(version));
        });
        ASSERT_TRUE(job.plugTouch());
        EXPECT_EQ(job.controller->iPhone().Songs.size(), job.dock.sample.tracks.size());
    }
}

// A live database file shrinking during the fetch turned an arrival into "Connection Lost".
void aDatabaseThatShrinksIsFetchedAgain(Backend b) {
    const QString compressed = QStringLiteral("iTunes_Control/iTunes/iTunesCDB");
    TouchJob job(b, Dock::small(), {}, {}, [&](TouchJob& j) { j.dock.shrink(compressed, 1); });
    ASSERT_TRUE(job.plugTouch());
    EXPECT_EQ(job.controller->iPhone().Songs.size(), job.dock.sample.tracks.size());
    // One that never holds still past three tries is no library, and says so; the device stays.
    job.dock.unplug(sampleplayer::kDockTouch);
    ASSERT_TRUE(job.waitFor([&] { return job.controller->iPodType == itNone; }));
    job.dock.shrink(compressed, 3);
    ASSERT_TRUE(job.plugTouch());
    ASSERT_TRUE(job.settle());
    EXPECT_TRUE(job.controller->iPhone().Songs.isEmpty());
    EXPECT_EQ(job.view.notifier.last(), QStringLiteral("Library not copied: file shrank on the iPod"));
}

// iOS 5 and older: OpenSSL 3 refuses their sessions' TLS (no secure renegotiation) unless told.
// The connecter tells it for its own process; with OpenSSL's defaults the same device is not
// served and the notifier says why. A device with today's TLS works either way.
void oldTlsIsAcceptedByTheConnecter(Backend b) {
    struct Case {
        const char* tls;
        const char* version;
        bool systemDefaults;
        bool served;
    };
    for (const Case& c : {Case{"legacy", "5.1.1", false, true}, Case{"modern", "6.1.6", false, true},
                          Case{"legacy", "5.1.1", true, false}}) {
        SCOPED_TRACE(std::string(c.tls) + (c.systemDefaults ? " with OpenSSL's defaults" : ""));
        std::unique_ptr<EnvGuard> defaults;
        TouchJob job(b, Dock::small(), {}, {}, [&](TouchJob& j) {
            j.dock.setIni(sampleplayer::kDockTouch, QStringLiteral("SessionTls"), QString::fromLatin1(c.tls));
            j.dock.setIni(sampleplayer::kDockTouch, QStringLiteral("ProductVersion"),
                          QString::fromLatin1(c.version));
            if (c.systemDefaults)
                defaults = std::make_unique<EnvGuard>("KORVID_DEVICE_TLS", "system");
        });
        if (c.served) {
            ASSERT_TRUE(job.plugTouch());
            EXPECT_EQ(job.controller->iPhone().Songs.size(), job.dock.sample.tracks.size());
            EXPECT_EQ(job.dock.sim->tlsFailures(), 0);
        } else {
            job.dock.plug(sampleplayer::kDockTouch);
            ASSERT_TRUE(notified(job, suite::touch::kUnreachableText));
            EXPECT_EQ(job.controller->iPodType, itNone);
            // The server sees the handshake fail once it reads the client's alert.
            EXPECT_TRUE(job.waitFor([&] { return job.dock.sim->tlsFailures() > 0; }, 10000));
        }
    }
}

// A touch the system's usbmuxd drops without announcing it (it failed that very handshake) was
// never spoken of: the window said "Please connect your iPod" with the touch plugged in.
void aTouchTheServiceNeverAnnouncesIsToldOf(Backend b) {
    const QString bus = korvid::test::freshDir(QStringLiteral("usb"));
    const EnvGuard devices("KORVID_USB_DEVICES", QFile::encodeName(bus));
    TouchJob job(b);
    const QString port = bus + QStringLiteral("/1-1");
    ASSERT_TRUE(QDir().mkpath(port));
    writeFile(port + QStringLiteral("/idVendor"), "05ac\n");
    writeFile(port + QStringLiteral("/idProduct"), "1299\n");
    writeFile(port + QStringLiteral("/product"), "iPod\n");
    writeFile(port + QStringLiteral("/serial"), job.dock.simDevice(sampleplayer::kDockTouch).udid.c_str());
    ASSERT_TRUE(notified(job, suite::touch::kUnreachableText, 30000));
    // Unplugged, the notice goes.
    const auto said = job.view.notifier.size();
    QDir(port).removeRecursively();
    ASSERT_TRUE(job.waitFor([&] { return job.view.notifier.size() > said; }, 10000));
    EXPECT_EQ(job.view.notifier.last(), QStringLiteral("Please connect your iPod"));
}

struct Fault {
    const char* name;
    void (*run)(Backend);
    bool dockToo; // the simulated dock shows it as well (otherwise only the library can)
};

const Fault kFaults[] = {
    {"AUsersFileUnderTheDevicesName", aUsersFileUnderTheDevicesName, true},
    {"ATitleThatIsALaterSongsDeviceName", aTitleThatIsALaterSongsDeviceName, true},
    {"AHostileDatabaseChoosingTheName", aHostileDatabaseChoosingTheName, true},
    {"AnUnplugLeavesNoCutFile", anUnplugLeavesNoCutFile, true},
    {"AFullDiskFailsTheFileWithItsReason", aFullDiskFailsTheFileWithItsReason, true},
    {"ALossDuringTheArrivalKeepsTheLastGoodCopy", aLossDuringTheArrivalKeepsTheLastGoodCopy, true},
    {"AnotherPlayersLibraryIsNeverShown", anotherPlayersLibraryIsNeverShown, true},
    {"TrustIsServedWithoutAReplug", trustIsServedWithoutAReplug, true},
    {"UnlockingIsServedWithoutAReplug", unlockingIsServedWithoutAReplug, true},
    {"OldSystemsAreValidatedFirst", oldSystemsAreValidatedFirst, false},
    {"AShortFileFailsThatFileAndKeepsTheDevice", aShortFileFailsThatFileAndKeepsTheDevice, true},
    {"ADatabaseThatShrinksIsFetchedAgain", aDatabaseThatShrinksIsFetchedAgain, true},
    {"ASecondTouchWaitsUntilTheFirstLeaves", aSecondTouchWaitsUntilTheFirstLeaves, true},
    {"OldTlsIsAcceptedByTheConnecter", oldTlsIsAcceptedByTheConnecter, false},
    {"ATouchTheServiceNeverAnnouncesIsToldOf", aTouchTheServiceNeverAnnouncesIsToldOf, false},
};

using FaultOn = std::tuple<int, Backend>;

std::vector<FaultOn> faultsOnBackends() {
    std::vector<FaultOn> all;
    for (int i = 0; i < int(std::size(kFaults)); ++i) {
        if (kFaults[i].dockToo)
            all.emplace_back(i, Backend::Simulated);
        all.emplace_back(i, Backend::Usbmux);
    }
    return all;
}

class TouchFault : public testing::TestWithParam<FaultOn> {};

TEST_P(TouchFault, IsMended) {
    const auto [index, backend] = GetParam();
    kFaults[index].run(backend);
}

std::string faultName(const testing::TestParamInfo<FaultOn>& info) {
    const int index = std::get<0>(info.param);
    return std::string(kFaults[index].name) +
           (std::get<1>(info.param) == Backend::Simulated ? "_SimulatedDock" : "_Libimobiledevice");
}

INSTANTIATE_TEST_SUITE_P(Faults, TouchFault, testing::ValuesIn(faultsOnBackends()), faultName);

} // namespace
