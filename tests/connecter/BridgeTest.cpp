// The real tunebridge process with this test as its GUI window, on both device backends: the
// simulated dock, and the real libimobiledevice talking to the device server.

#include "DockFixture.h"

#include <QFileInfo>

#include <atomic>
#include <thread>

#include <cstdio>
#include <fcntl.h>
#include <pty.h>
#include <unistd.h>

using namespace korvid;
using namespace korvid::test;

namespace {

const QString kGuiClass = QStringLiteral("TFormMain");
const QString kGuiTitle = QStringLiteral("korvidtunedrain");
const QString kBridge = QStringLiteral("tunedrainconnecter");

QByteArray utf16(const QString& text) {
    return QByteArray(reinterpret_cast<const char*>(text.utf16()), (text.size() + 1) * 2);
}

// The music window as tunebridge sees it: records every status, checks its wire form.
struct Gui : StatusWindow {
    Gui() : StatusWindow(kGuiClass, kGuiTitle) {}

    // The texts of the statuses: a digit and three zero bytes each, a failure's UTF-16 text, or
    // the raw bytes otherwise.
    QStringList texts() const {
        QStringList t;
        for (const QByteArray& s : statuses) {
            const QString wide =
                QString::fromUtf16(reinterpret_cast<const char16_t*>(s.constData()), s.size() / 2);
            if (s.size() == 4 && s.mid(1) == QByteArray(3, '\0'))
                t << QString(QLatin1Char(s[0]));
            else if (wide.startsWith(QLatin1String("failed:")) && wide.endsWith(QChar(0)))
                t << wide.chopped(1);
            else
                t << QString::fromLatin1(s.toHex());
        }
        return t;
    }
    // Pumps until a request that began after `had` statuses has ended ("2" or "3"); a failure's
    // reason comes before its end.
    bool waitForEnd(qsizetype had, int ms = 20000) {
        for (int t = 0; t < ms; t += 10) {
            const QStringList all = texts();
            for (qsizetype i = had; i < all.size(); ++i)
                if (all[i] == QLatin1String("2") || all[i] == QLatin1String("3"))
                    return true;
            MessageBus::pump(std::chrono::milliseconds(10));
        }
        return false;
    }
};

struct Bridge : ConnecterProcess {
    Bridge() : ConnecterProcess(QStringLiteral("tunebridge"), kBridge, SW_HIDE) {}

    // A request from a worker thread, as the music program sends it; the GUI pumps meanwhile.
    std::thread request(quint64 code, const QByteArray& payload) {
        return std::thread([this, code, payload] { MessageBus::sendCopyData(window, 0, {code, payload}); });
    }
    bool copy(Gui& gui, const QString& device, const QString& local) {
        const qsizetype had = gui.statuses.size();
        std::thread t = request(5, utf16(device + u'|' + local));
        const bool answered = gui.waitForEnd(had);
        t.join();
        return answered;
    }
};

struct Session {
    Gui gui;
    Dock dock;
    QString target = freshDir(QStringLiteral("target"));
    explicit Session(Backend backend, const sampleplayer::MusicSampleOptions& songs = Dock::small(),
                     const sampleplayer::TouchDockOptions& options = {})
        : dock(songs, options, backend) {
        dock.seal();
    }
    const sampleplayer::SampleTrack& track(int i) const { return dock.sample.tracks[i]; }
    static QString devicePath(const sampleplayer::SampleTrack& t) {
        QString location;
        for (const auto& o : t.objects)
            if (o.type == sampleplayer::Location)
                location = o.text;
        return location.replace(u':', u'/');
    }
};

class TuneBridge : public testing::TestWithParam<Backend> {};

TEST_P(TuneBridge, ArrivalFetchesTheCompressedDatabaseOnly) {
    Session s(GetParam());
    const QString plain = dataFolder() + QStringLiteral("idbt.ant");
    QFile::remove(dataFolder() + QStringLiteral("icdbt.ant"));
    ASSERT_TRUE(QFile(plain).open(QIODevice::WriteOnly) && QFile(plain).size() == 0);
    Bridge bridge;
    s.dock.plug(sampleplayer::kDockTouch);
    ASSERT_TRUE(s.gui.waitFor(2));
    s.gui.idle(300);
    EXPECT_EQ(s.gui.texts(), (QStringList{QStringLiteral("6"), QStringLiteral("7")}));
    EXPECT_EQ(s.gui.senders[0], bridge.window);
    QFile fetched(dataFolder() + QStringLiteral("icdbt.ant"));
    ASSERT_TRUE(fetched.open(QIODevice::ReadOnly));
    EXPECT_EQ(fetched.readAll(), s.dock.touchBytes(QStringLiteral("iTunes_Control/iTunes/iTunesCDB")));
    EXPECT_EQ(QFileInfo(plain).size(), 0); // left as it was
    if (s.dock.sim) {                      // the bytes came through the device server, not around it
        EXPECT_EQ(s.dock.sim->bytesServed(), quint64(fetched.size()));
    }
}

// Started from a window that runs in a terminal, the bridge's trace goes to its log in the data
// folder instead of the terminal; read by a program (as above), it stays on the output.
TEST_P(TuneBridge, ATraceThatWouldLandOnATerminalGoesToTheLog) {
    const QString log = dataFolder() + QStringLiteral("tunedrainconnecter.log");
    QFile::remove(log);
    int terminal = -1, side = -1;
    ASSERT_EQ(::openpty(&terminal, &side, nullptr, nullptr, nullptr), 0);
    Session s(GetParam());
    std::fflush(stdout);
    const int saved = ::dup(STDOUT_FILENO);
    ::dup2(side, STDOUT_FILENO); // the bridge inherits the terminal as its output
    auto bridge = std::make_unique<Bridge>();
    ::dup2(saved, STDOUT_FILENO);
    ::close(saved);
    ::close(side);
    s.dock.plug(sampleplayer::kDockTouch);
    ASSERT_TRUE(s.gui.waitFor(2));
    bridge.reset();

    QFile traced(log);
    ASSERT_TRUE(traced.open(QIODevice::ReadOnly));
    EXPECT_TRUE(traced.readAll().contains("a0-")) << "no arrival trace in the log";
    ::fcntl(terminal, F_SETFL, O_NONBLOCK);
    char byte = 0;
    EXPECT_LE(::read(terminal, &byte, 1), 0) << "the terminal got output";
    ::close(terminal);
}

TEST_P(TuneBridge, WithoutTheCompressedDatabaseThePlainOneIsFetched) {
    sampleplayer::TouchDockOptions plainOnly;
    plainOnly.compressed = false;
    Session s(GetParam(), Dock::small(), plainOnly);
    Bridge bridge;
    s.dock.plug(sampleplayer::kDockTouch);
    ASSERT_TRUE(s.gui.waitFor(2));
    EXPECT_EQ(s.gui.texts(), (QStringList{QStringLiteral("6"), QStringLiteral("1")}));
    QFile fetched(dataFolder() + QStringLiteral("idbt.ant"));
    ASSERT_TRUE(fetched.open(QIODevice::ReadOnly));
    EXPECT_EQ(fetched.readAll(), s.dock.touchBytes(QStringLiteral("iTunes_Control/iTunes/iTunesDB")));
}

TEST_P(TuneBridge, PhoneAndRecoveryDevicesGetNoStatusAnUnpairedTouchAsksForTrust) {
    Session s(GetParam());
    Bridge bridge;
    for (const QString& name :
         {sampleplayer::kDockPhone, sampleplayer::kDockUnpaired, sampleplayer::kDockRecovery})
        s.dock.plug(name);
    s.gui.idle(500);
    // Only the unpaired touch is news: the user is to tap Trust on it. Never paired by us.
    EXPECT_EQ(s.gui.texts(), QStringList{QStringLiteral("8")});
    // Events are handled in order: the touch's statuses come after whatever the others caused.
    s.dock.plug(sampleplayer::kDockTouch);
    ASSERT_TRUE(s.gui.waitFor(3));
    s.dock.unplug(sampleplayer::kDockPhone); // not the served device: no loss to report
    s.gui.idle(500);
    EXPECT_EQ(s.gui.texts(), (QStringList{QStringLiteral("8"), QStringLiteral("6"), QStringLiteral("7")}));
}

// Dock folder names are the simulated backend's own business.
TEST(TuneBridgeDock, ADeviceNameThatIsNotTextIsServedByItsBytes) {
    Session s(Backend::Simulated);
    Bridge bridge;
    const QByteArray from = QFile::encodeName(s.dock.stage + u'/' + sampleplayer::kDockTouch);
    const QByteArray odd = QFile::encodeName(s.dock.dock) + "/iPod-\xff\xfe\x01";
    ASSERT_EQ(::rename(from.constData(), odd.constData()), 0);
    const bool served = s.gui.waitFor(2);
    ASSERT_EQ(::rename(odd.constData(), from.constData()), 0);
    ASSERT_TRUE(served);
    ASSERT_TRUE(s.gui.waitFor(3)); // the unplug
    EXPECT_EQ(s.gui.texts(), (QStringList{QStringLiteral("6"), QStringLiteral("7"), QStringLiteral("4")}));
    QFile fetched(dataFolder() + QStringLiteral("icdbt.ant"));
    ASSERT_TRUE(fetched.open(QIODevice::ReadOnly));
    EXPECT_EQ(fetched.readAll(), s.dock.touchBytes(QStringLiteral("iTunes_Control/iTunes/iTunesCDB")));
}

TEST_P(TuneBridge, CopiesExactBytesAndRefusesBadRequests) {
    Session s(GetParam());
    // A file beside the dock that no request may reach, and links on the device leading to it.
    const QString secret = QFileInfo(s.dock.dock).path() + QStringLiteral("/secret.bin");
    {
        QFile f(secret);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("not on the device");
    }
    const QString music = s.dock.touchFile(QStringLiteral("iTunes_Control/Music"));
    ASSERT_TRUE(QFile::link(secret, music + QStringLiteral("/F00/leak.mp3")));
    ASSERT_TRUE(QFile::link(QFileInfo(secret).path(), music + QStringLiteral("/out")));
    s.dock.seal();
    Bridge bridge;
    s.dock.plug(sampleplayer::kDockTouch);
    ASSERT_TRUE(s.gui.waitFor(2));

    for (int i : {0, 3, 5}) {
        const QString device = Session::devicePath(s.track(i));
        const QString local = s.target + u'/' + QFileInfo(device).fileName();
        ASSERT_TRUE(bridge.copy(s.gui, device, local));
        EXPECT_EQ(s.gui.texts().last(), QStringLiteral("2"));
        QFile f(local);
        ASSERT_TRUE(f.open(QIODevice::ReadOnly)) << local.toStdString();
        EXPECT_EQ(f.readAll(), s.dock.touchBytes(s.track(i).diskPath));
    }
    const QStringList copied = QDir(s.target).entryList(QDir::Files);
    ASSERT_EQ(copied.size(), 3);

    const QString song = Session::devicePath(s.track(1));
    const QString out = s.target + QStringLiteral("/bad.mp3");
    const QString relative = QStringLiteral("bad.mp3");
    struct Bad {
        const char* why;
        QByteArray payload;
        const char* failure = nullptr; // the reason told before the end, if any
    };
    const Bad bad[] = {
        {"no separator", utf16(song + out)},
        {"empty device path", utf16(u'|' + out)},
        {"empty local path", utf16(song + u'|')},
        {"relative local path", utf16(song + u'|' + relative)},
        {"over the request area", utf16(song + u'|' + s.target + u'/' + QString(1000, u'x'))},
        {"unpaired surrogates, a name too long once converted",
         utf16(song + u'|' + s.target + u'/' + QString(300, QChar(0xD83D))), "File name too long"},
        {"above the device root", utf16(QStringLiteral("/../../secret.bin|") + out)},
        {"link to a file outside", utf16(QStringLiteral("/iTunes_Control/Music/F00/leak.mp3|") + out)},
        {"link to a folder outside", utf16(QStringLiteral("/iTunes_Control/Music/out/secret.bin|") + out)},
        {"missing device file", utf16(QStringLiteral("/iTunes_Control/Music/F00/none.mp3|") + out)},
        {"a folder", utf16(QStringLiteral("/iTunes_Control/Music|") + out)},
        {"no terminator", utf16(song + u'|' + out).chopped(2)},
    };
    for (const Bad& b : bad) {
        const qsizetype had = s.gui.statuses.size();
        std::thread t = bridge.request(5, b.payload);
        ASSERT_TRUE(s.gui.waitForEnd(had)) << b.why;
        t.join();
        QStringList expected{QStringLiteral("2")};
        if (b.failure)
            expected.prepend(QStringLiteral("failed:") + QLatin1String(b.failure));
        EXPECT_EQ(s.gui.texts().mid(had), expected) << b.why;
        EXPECT_EQ(QDir(s.target).entryList(QDir::Files), copied) << b.why;
        EXPECT_FALSE(QFileInfo::exists(dataFolder() + relative)) << b.why;
    }
    // Another code is no request at all, and the bridge still serves.
    bridge.request(9, utf16(song + u'|' + out)).join();
    ASSERT_TRUE(bridge.copy(s.gui, song, out));
    EXPECT_EQ(QFileInfo(out).size(), s.track(1).fileSize);
    EXPECT_EQ(s.gui.statuses.size(), 2 + 3 + qsizetype(std::size(bad)) + 1 + 1);
}

sampleplayer::MusicSampleOptions bigSongs() {
    sampleplayer::MusicSampleOptions o;
    o.songs = 4;
    o.playlists = 0;
    o.minFileSize = 5 * 1024 * 1024;
    o.maxFileSize = 5 * 1024 * 1024 + 4096;
    return o;
}

sampleplayer::TouchDockOptions slowLink() {
    sampleplayer::TouchDockOptions o;
    o.readDelayMs = 150;
    return o;
}

// Pumps until `local` holds at least a chunk; the largest size seen so far goes to *seen.
bool waitForChunk(Gui& gui, const QString& local, qint64* seen) {
    for (int t = 0; t < 20000; t += 5) {
        *seen = std::max(*seen, QFileInfo(local).size());
        if (*seen >= 1024 * 1024)
            return true;
        gui.idle(5);
    }
    return false;
}

TEST_P(TuneBridge, StopDuringAFileDeletesItAndClearsTheFlag) {
    Session s(GetParam(), bigSongs(), slowLink());
    Bridge bridge;
    s.dock.plug(sampleplayer::kDockTouch);
    ASSERT_TRUE(s.gui.waitFor(2, 60000));
    const QString device = Session::devicePath(s.track(0));
    const QString local = s.target + QStringLiteral("/a.m4a");
    std::thread copy = bridge.request(5, utf16(device + u'|' + local));
    qint64 seen = 0;
    ASSERT_TRUE(waitForChunk(s.gui, local, &seen));
    std::thread stop = bridge.request(6, {});
    stop.join();
    for (int t = 0; t < 20000 && s.gui.statuses.size() < 3; t += 5) {
        seen = std::max(seen, QFileInfo(local).size());
        s.gui.idle(5);
    }
    copy.join();
    EXPECT_EQ(s.gui.texts(), (QStringList{QStringLiteral("6"), QStringLiteral("7"), QStringLiteral("3")}));
    EXPECT_FALSE(QFileInfo::exists(local));
    EXPECT_LT(seen, s.track(0).fileSize); // it did not run to the end
    // The flag is clear again: the next copy runs to the end.
    ASSERT_TRUE(bridge.copy(s.gui, device, local));
    EXPECT_EQ(s.gui.texts().last(), QStringLiteral("2"));
    EXPECT_EQ(QFileInfo(local).size(), s.track(0).fileSize);
}

TEST_P(TuneBridge, TwoStopsThenOneCopyStopsOnlyThatCopy) {
    Session s(GetParam());
    Bridge bridge;
    s.dock.plug(sampleplayer::kDockTouch);
    ASSERT_TRUE(s.gui.waitFor(2));
    bridge.request(6, {}).join();
    bridge.request(6, {}).join();
    const QString device = Session::devicePath(s.track(2));
    const QString local = s.target + QStringLiteral("/b.mp3");
    ASSERT_TRUE(bridge.copy(s.gui, device, local));
    EXPECT_EQ(s.gui.texts().last(), QStringLiteral("3"));
    EXPECT_FALSE(QFileInfo::exists(local));
    ASSERT_TRUE(bridge.copy(s.gui, device, local));
    EXPECT_EQ(s.gui.texts().last(), QStringLiteral("2"));
    EXPECT_EQ(QFileInfo(local).size(), s.track(2).fileSize);
}

// Left out, the device's files are gone for the next request. Plugged back in from the GUI's
// handler of the "4" (the bridge waits in that send), its arrival is known to the bridge before
// the cut copy ends, and is still served only after that end: the music program, done with the
// job at the loss, never takes that "2" for the first file of a job on the device that came back.
TEST_P(TuneBridge, UnplugDuringACopyReportsTheLossBeforeTheEnd) {
    for (const bool back : {false, true}) {
        SCOPED_TRACE(back ? "plugged back in" : "left out");
        Session s(GetParam(), bigSongs(), slowLink());
        Bridge bridge;
        s.dock.plug(sampleplayer::kDockTouch);
        ASSERT_TRUE(s.gui.waitFor(2, 60000));
        const QString local = s.target + QStringLiteral("/c.m4a");
        std::thread copy = bridge.request(5, utf16(Session::devicePath(s.track(1)) + u'|' + local));
        qint64 seen = 0;
        ASSERT_TRUE(waitForChunk(s.gui, local, &seen));
        if (back)
            s.gui.onStatus = [&](const QByteArray& status) {
                if (status.startsWith('4')) {
                    s.dock.plug(sampleplayer::kDockTouch);
                    std::this_thread::sleep_for(std::chrono::milliseconds(800));
                }
            };
        s.dock.unplug(sampleplayer::kDockTouch);
        const bool answered = s.gui.waitFor(back ? 6 : 4, 60000);
        copy.join();
        ASSERT_TRUE(answered);
        s.gui.idle(300);
        QStringList expected{QStringLiteral("6"), QStringLiteral("7"), QStringLiteral("4"),
                             QStringLiteral("2")};
        if (back)
            expected << QStringLiteral("6") << QStringLiteral("7");
        EXPECT_EQ(s.gui.texts(), expected);
        EXPECT_FALSE(QFileInfo::exists(local)); // a cut file is not kept

        const QString next = s.target + QStringLiteral("/d.m4a");
        ASSERT_TRUE(bridge.copy(s.gui, Session::devicePath(s.track(2)), next));
        EXPECT_EQ(s.gui.texts().last(), QStringLiteral("2"));
        if (back)
            EXPECT_EQ(QFileInfo(next).size(), s.track(2).fileSize);
        else
            EXPECT_FALSE(QFileInfo::exists(next)); // a request fails like a missing file
    }
}

namespace {

const QString kLibrary = QStringLiteral("iTunes_Control/iTunes/MediaLibrary.sqlitedb");

QByteArray dataBytes(const QString& name) {
    QFile f(dataFolder() + name);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("(absent)");
}

// Bytes as a failure shows them: short texts as they are, a file by its digest.
std::string shown(const QByteArray& bytes) {
    if (bytes.size() < 64)
        return bytes.toStdString();
    return "sha256 " +
           QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex().left(16).toStdString();
}

} // namespace

// The library the touch has decides what is fetched and reported: its own (iOS 5 and later) over
// a database a sync program left beside it, then the compressed database, then the plain one.
// Copies an earlier device left never outrank what this device gave.
TEST_P(TuneBridge, ArrivalFetchesTheLibraryTheTouchHasAndNoOlderCopyOutranksIt) {
    using sampleplayer::MediaLayout;
    struct Case {
        const char* name;
        QString device;
        bool compressed;
        const char* status;
    };
    const Case cases[] = {
        {"library only (iOS 15)", sampleplayer::modernTouchName(MediaLayout::Ios15), true, "M"},
        {"library beside a stale database (iOS 9)", sampleplayer::modernTouchName(MediaLayout::Ios9), true,
         "M"},
        {"compressed database", sampleplayer::kDockTouch, true, "7"},
        {"plain database only", sampleplayer::kDockTouch, false, "1"},
    };
    const QByteArray earlier = "left by an earlier device";
    const QStringList copies = {QStringLiteral("mlbt.ant"), QStringLiteral("mlbt.ant-wal"),
                                QStringLiteral("mlbt.ant-shm"), QStringLiteral("icdbt.ant"),
                                QStringLiteral("idbt.ant")};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        sampleplayer::TouchDockOptions options = modernDock();
        options.compressed = c.compressed;
        Session s(GetParam(), Dock::small(), options);
        for (const QString& name : copies) {
            QFile f(dataFolder() + name);
            ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate) &&
                        f.write(earlier) == earlier.size());
        }
        Bridge bridge;
        s.dock.plug(c.device);
        ASSERT_TRUE(s.gui.waitFor(2));
        s.gui.idle(300);
        EXPECT_EQ(s.gui.texts(), (QStringList{QStringLiteral("6"), QLatin1String(c.status)}));

        // What each copy must hold now: the device's file, or nothing, or what was there.
        QMap<QString, QByteArray> expected;
        for (const QString& name : copies)
            expected.insert(name, earlier);
        auto device = [&](const QString& relative) {
            return s.dock.deviceBytes(c.device, relative);
        };
        const QByteArray absent("(absent)");
        expected[QStringLiteral("mlbt.ant-shm")] = absent; // the reader never needs it
        if (c.status == QLatin1String("M")) {
            expected[QStringLiteral("mlbt.ant")] = device(kLibrary);
            expected[QStringLiteral("mlbt.ant-wal")] = device(kLibrary + QStringLiteral("-wal"));
        } else {
            expected[QStringLiteral("mlbt.ant")] = absent;
            expected[QStringLiteral("mlbt.ant-wal")] = absent;
        }
        if (c.status == QLatin1String("7"))
            expected[QStringLiteral("icdbt.ant")] = device(QStringLiteral("iTunes_Control/iTunes/iTunesCDB"));
        if (c.status == QLatin1String("1")) {
            expected[QStringLiteral("icdbt.ant")] = absent;
            expected[QStringLiteral("idbt.ant")] = device(QStringLiteral("iTunes_Control/iTunes/iTunesDB"));
        }
        quint64 fetched = 0;
        for (const QString& name : copies) {
            EXPECT_EQ(shown(dataBytes(name)), shown(expected[name])) << name.toStdString();
            if (expected[name] != earlier && expected[name] != absent)
                fetched += quint64(expected[name].size());
        }
        if (s.dock.sim) {
            EXPECT_EQ(s.dock.sim->bytesServed(), fetched);
        }
    }
}

// A library the touch writes to while it is fetched is fetched again, until none of its files
// changed from the look before the first to the look after the last: a journal read after a
// checkpoint does not fit the library read before it, though each file came whole.
TEST_P(TuneBridge, ALibraryThatChangesWhileItIsFetchedIsFetchedAgain) {
    const QString touch = sampleplayer::modernTouchName(sampleplayer::MediaLayout::Ios15);
    struct Case {
        const char* name;
        QString after; // the file whose read the change follows
        bool checkpointed;
    };
    const Case cases[] = {
        {"the journal written to after it was read", kLibrary + QStringLiteral("-wal"), false},
        {"a checkpoint after the library file was read", kLibrary, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Session s(GetParam(), Dock::small(), modernDock());
        const QString changed = freshDir(QStringLiteral("changed"));
        writeChangedLibrary(changed, sampleplayer::MediaLayout::Ios15, c.checkpointed, modernDock());
        QFile library(changed + u'/' + kLibrary);
        if (!c.checkpointed) {
            ASSERT_TRUE(library.open(QIODevice::ReadOnly));
            ASSERT_EQ(library.readAll(), s.dock.deviceBytes(touch, kLibrary));
            library.close();
            ASSERT_TRUE(library.remove());
        }
        s.dock.changeAfterRead(touch, c.after, changed);
        Bridge bridge;
        s.dock.plug(touch);
        ASSERT_TRUE(s.gui.waitFor(2));
        s.gui.idle(300);
        EXPECT_EQ(s.gui.texts(), (QStringList{QStringLiteral("6"), QStringLiteral("M")}));
        auto now = [&](const QString& relative) {
            QFile f(changed + u'/' + relative);
            return f.open(QIODevice::ReadOnly) ? f.readAll() : s.dock.deviceBytes(touch, relative);
        };
        EXPECT_EQ(shown(dataBytes(QStringLiteral("mlbt.ant"))), shown(now(kLibrary)));
        EXPECT_EQ(shown(dataBytes(QStringLiteral("mlbt.ant-wal"))),
                  shown(now(kLibrary + QStringLiteral("-wal"))));
    }
}

// A journal that never stands still leaves the touch without a library this time, with the
// reason; the database a sync program left beside it long ago is not taken instead.
TEST_P(TuneBridge, ALibraryThatNeverStandsStillIsNotReplacedByAStaleDatabase) {
    const QString touch = sampleplayer::modernTouchName(sampleplayer::MediaLayout::Ios9);
    Session s(GetParam(), Dock::small(), modernDock());
    s.dock.shrink(kLibrary + QStringLiteral("-wal"), -1, touch);
    for (const QString& name : {QStringLiteral("icdbt.ant"), QStringLiteral("idbt.ant")})
        QFile::remove(dataFolder() + name);
    Bridge bridge;
    s.dock.plug(touch);
    ASSERT_TRUE(s.gui.waitFor(3));
    s.gui.idle(300);
    EXPECT_EQ(s.gui.texts(),
              (QStringList{QStringLiteral("6"), QStringLiteral("failed:file shrank on the iPod"),
                           QStringLiteral("1")}));
    for (const QString& name : {QStringLiteral("mlbt.ant"), QStringLiteral("mlbt.ant-wal"),
                                QStringLiteral("icdbt.ant"), QStringLiteral("idbt.ant")})
        EXPECT_FALSE(QFileInfo::exists(dataFolder() + name)) << name.toStdString();
}

INSTANTIATE_TEST_SUITE_P(Backends, TuneBridge, testing::Values(Backend::Simulated, Backend::Usbmux),
                         backendName);

TEST(TuneBridgeStart, StartsOnlyHiddenWithExactlyTheOneArgument) {
    struct Start {
        const char* parameters;
        int show;
    };
    for (const Start& st :
         {Start{"", SW_HIDE}, Start{"shellexecute", SW_HIDE}, Start{"ShellExecute x", SW_HIDE},
          Start{"ShellExecuteX", SW_HIDE}, Start{"ShellExecute", SW_SHOWNORMAL}}) {
        StartResult r =
            startSibling(QStringLiteral("tunebridge"), QString::fromLatin1(st.parameters), {}, st.show);
        ASSERT_TRUE(r.started) << r.error.toStdString();
        int code = -1;
        ASSERT_TRUE(r.process.waitFor(std::chrono::seconds(10), &code)) << st.parameters;
        EXPECT_EQ(code, 1) << st.parameters << " shown " << st.show;
    }
    EXPECT_EQ(MessageBus::findWindow(kBridge, kBridge), 0u);
}

TEST(TuneBridgeStart, EndsWhenItsGuiWindowGoes) {
    auto gui = std::make_unique<Gui>();
    Dock dock;
    dock.seal();
    StartResult r = startSibling(QStringLiteral("tunebridge"), QStringLiteral("ShellExecute"), {}, SW_HIDE);
    ASSERT_TRUE(r.started);
    for (int t = 0; t < 10000 && !MessageBus::findWindow(kBridge, kBridge); t += 10)
        gui->idle(10);
    ASSERT_NE(MessageBus::findWindow(kBridge, kBridge), 0u);
    gui.reset();
    int code = -1;
    EXPECT_TRUE(r.process.waitFor(std::chrono::seconds(15), &code));
    EXPECT_EQ(code, 0);
}

} // namespace
