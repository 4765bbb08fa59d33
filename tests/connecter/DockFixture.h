#pragma once

// Simulated iPod touches and the real tunebridge process serving them, through either device
// backend. Devices are written to a staging folder. With the simulated dock they are plugged
// by moving them (ini first) into the dock and unplugged by moving them back; with the real
// library they stay where they are and a device server standing at the usbmuxd socket attaches
// and detaches them. Every device file is checksummed when staged and compared at the end, and
// the device server counts every write it was asked for: a connecter never writes to a device.

#include "Folders.h"
#include "MessageBus.h"
#include "MusicSample.h"
#include "ProcessLauncher.h"
#include "TestEnv.h"
#include "TouchDock.h"
#include "UsbmuxSim.h"

#include <gtest/gtest.h>

#include <QCryptographicHash>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QMap>
#include <QSettings>

#include <functional>
#include <memory>
#include <set>
#include <string>

#include <unistd.h>

namespace korvid::test {

// Path below `root` -> checksum of the content (or of the link text) and the mode.
inline QMap<QString, QByteArray> checksums(const QString& root) {
    QMap<QString, QByteArray> sums;
    QDirIterator it(root, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        const QFileInfo info = it.fileInfo();
        QByteArray sum = QByteArray::number(int(info.permissions()), 16) + ':';
        if (info.isSymLink()) {
            sum += "link:" + QFile::encodeName(info.symLinkTarget());
        } else if (info.isFile()) {
            QFile f(path);
            QCryptographicHash h(QCryptographicHash::Sha256);
            if (f.open(QIODevice::ReadOnly) && h.addData(&f))
                sum += h.result().toHex();
            else
                sum += "unreadable";
        }
        sums.insert(QDir(root).relativeFilePath(path), sum);
    }
    return sums;
}

enum class Backend { Simulated, Usbmux };

inline void PrintTo(Backend b, std::ostream* os) {
    *os << (b == Backend::Simulated ? "simulated dock" : "libimobiledevice at the device server");
}

inline std::string backendName(const testing::TestParamInfo<Backend>& info) {
    return info.param == Backend::Simulated ? "SimulatedDock" : "Libimobiledevice";
}

struct Dock {
    Backend backend;
    QString stage = freshDir(QStringLiteral("stage"));
    QString dock = freshDir(QStringLiteral("dock"));
    sampleplayer::MusicSample sample;
    QMap<QString, QByteArray> before;
    std::unique_ptr<UsbmuxSim> sim;
    std::unique_ptr<EnvGuard> chosen, folder, socket, bus;
    std::set<QString> attached;

    // `edit` changes the touch's songs before they are written (names a test needs).
    explicit Dock(const sampleplayer::MusicSampleOptions& songs = small(),
                  const sampleplayer::TouchDockOptions& options = {}, Backend b = Backend::Simulated,
                  const std::function<void(sampleplayer::MusicSample&)>& edit = {})
        : backend(b) {
        sample = sampleplayer::makeTouchSample(songs);
        if (edit)
            edit(sample);
        sampleplayer::writeTouchDock(stage, sample, options);
        if (backend == Backend::Simulated) {
            chosen = std::make_unique<EnvGuard>("KORVID_DEVICE_BACKEND", "simulated");
            folder = std::make_unique<EnvGuard>("KORVID_SIMULATED_DEVICES", QFile::encodeName(dock));
            return;
        }
        sim = std::make_unique<UsbmuxSim>(QFile::encodeName(freshDir(QStringLiteral("mux"))).toStdString() +
                                          "/usbmuxd");
        EXPECT_TRUE(sim->ok()) << "the device server did not start";
        chosen = std::make_unique<EnvGuard>("KORVID_DEVICE_BACKEND", "libimobiledevice");
        socket =
            std::make_unique<EnvGuard>("USBMUXD_SOCKET_ADDRESS", QByteArray::fromStdString(sim->address()));
        // The machine's own USB bus is not this server's: a touch plugged into it must not be
        // taken for one the server keeps to itself. A test that wants a bus sets its own first.
        if (!qEnvironmentVariableIsSet("KORVID_USB_DEVICES"))
            bus = std::make_unique<EnvGuard>("KORVID_USB_DEVICES",
                                             QFile::encodeName(freshDir(QStringLiteral("usb"))));
    }
    // Takes the device checksums; call once the staged devices are complete.
    void seal() { before = deviceSums(); }
    // The devices' files; their ini files say what the devices do, and tests change that.
    QMap<QString, QByteArray> deviceSums() const {
        QMap<QString, QByteArray> sums = checksums(stage);
        sums.removeIf([](const auto& entry) { return entry.key().endsWith(QLatin1String(".ini")); });
        return sums;
    }
    ~Dock() {
        // Devices still plugged go back to the stage for the comparison.
        for (const QString& name : QDir(dock).entryList(QDir::Dirs | QDir::NoDotAndDotDot))
            unplug(name);
        for (const QString& name : std::set<QString>(attached))
            unplug(name);
        if (sim) {
            EXPECT_EQ(sim->writeAttempts(), 0) << "the device server was asked to change a device";
            EXPECT_EQ(sim->refused(), 0) << "the device server was asked for something it does not serve";
        }
        EXPECT_EQ(deviceSums(), before) << "a device folder changed";
    }

    // The device a staged folder and its ini describe, as the device server shows it.
    SimDevice simDevice(const QString& name) const {
        const QSettings ini(stage + u'/' + name + QStringLiteral(".ini"), QSettings::IniFormat);
        SimDevice d;
        d.udid = QCryptographicHash::hash(name.toUtf8(), QCryptographicHash::Sha1).toHex().toStdString();
        d.folder = QFile::encodeName(stage + u'/' + name).toStdString();
        d.model = ini.value(QStringLiteral("Device/ModelName"), QStringLiteral("iPod touch"))
                      .toString()
                      .toStdString();
        d.version = ini.value(QStringLiteral("Device/ProductVersion"), QStringLiteral("6.1.6"))
                        .toString()
                        .toStdString();
        d.paired = ini.value(QStringLiteral("Device/Paired"), 1).toInt() != 0;
        d.recovery = ini.value(QStringLiteral("Device/Recovery"), 0).toInt() != 0;
        d.locked = ini.value(QStringLiteral("Device/Locked"), 0).toInt() != 0;
        d.readDelayMs = ini.value(QStringLiteral("Device/ReadDelay"), 0).toInt();
        d.changeAfter = ini.value(QStringLiteral("Device/ChangeAfter")).toString().toStdString();
        d.changeTo = QFile::encodeName(ini.value(QStringLiteral("Device/ChangeTo")).toString()).toStdString();
        const QString tls = ini.value(QStringLiteral("Device/SessionTls")).toString();
        d.sessionTls = tls == QLatin1String("legacy")   ? SimTls::Legacy
                       : tls == QLatin1String("modern") ? SimTls::Modern
                                                        : SimTls::None;
        return d;
    }

    // A key of a device's ini, wherever the device is (a plugged device on the dock sees it).
    void setIni(const QString& name, const QString& key, const QVariant& value) {
        const QString in = QFileInfo::exists(dock + u'/' + name + QStringLiteral(".ini")) ? dock : stage;
        QSettings ini(in + u'/' + name + QStringLiteral(".ini"), QSettings::IniFormat);
        ini.setValue(QStringLiteral("Device/") + key, value);
        ini.sync();
    }
    // The user taps Trust on the device (the system's service then says so).
    void trust(const QString& name) {
        setIni(name, QStringLiteral("Paired"), 1);
        if (sim)
            sim->trust(simDevice(name).udid);
    }
    void unlock(const QString& name) {
        setIni(name, QStringLiteral("Locked"), 0);
        if (sim)
            sim->unlock(simDevice(name).udid);
    }
    // The touch's file (below its root) ends at half its size the next `times` times it is read
    // (-1: always), as a live journal that shrinks meanwhile. Before the touch is plugged.
    void shrink(const QString& relative, int times, const QString& name = sampleplayer::kDockTouch) {
        if (sim) {
            sim->armFault(SimFault::Shrinks, '/' + relative.toStdString(), times < 0 ? 1 << 30 : times);
            return;
        }
        setIni(name, QStringLiteral("ShrinkFile"), QString(u'/' + relative));
        setIni(name, QStringLiteral("ShrinkTimes"), times);
    }

    // From the moment the device `name` closes its file `after` (below its root), its files read
    // as those of the same paths below `folder`: the device wrote to them while they were read.
    // Its own folder stays as it is. Before the device is plugged.
    void changeAfterRead(const QString& name, const QString& after, const QString& folder) {
        setIni(name, QStringLiteral("ChangeAfter"), QString(u'/' + after));
        setIni(name, QStringLiteral("ChangeTo"), folder);
    }

    static sampleplayer::MusicSampleOptions small() {
        sampleplayer::MusicSampleOptions o;
        o.songs = 6;
        o.playlists = 1;
        o.minFileSize = 1000;
        o.maxFileSize = 300000;
        return o;
    }

    void plug(const QString& name) {
        if (sim) {
            ASSERT_NE(sim->attach(simDevice(name)), 0u) << name.toStdString();
            attached.insert(name);
            return;
        }
        ASSERT_TRUE(QFile::rename(stage + u'/' + name + QStringLiteral(".ini"),
                                  dock + u'/' + name + QStringLiteral(".ini")));
        ASSERT_TRUE(QFile::rename(stage + u'/' + name, dock + u'/' + name));
    }
    void unplug(const QString& name) {
        if (sim) {
            sim->detach(simDevice(name).udid);
            attached.erase(name);
            return;
        }
        QFile::rename(dock + u'/' + name, stage + u'/' + name);
        QFile::rename(dock + u'/' + name + QStringLiteral(".ini"),
                      stage + u'/' + name + QStringLiteral(".ini"));
    }
    // A file of a device, wherever the device is now (plugged or not).
    QString deviceFile(const QString& name, const QString& relative) const {
        const QString in = QFileInfo::exists(dock + u'/' + name) ? dock : stage;
        return in + u'/' + name + u'/' + relative;
    }
    QByteArray deviceBytes(const QString& name, const QString& relative) const {
        QFile f(deviceFile(name, relative));
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }
    // A file of the iPod touch that keeps the classic databases.
    QString touchFile(const QString& relative) const {
        return deviceFile(sampleplayer::kDockTouch, relative);
    }
    QByteArray touchBytes(const QString& relative) const {
        return deviceBytes(sampleplayer::kDockTouch, relative);
    }
};

// A song of a modern touch's library as a reader of the whole of it (journal applied) finds it:
// its title (cut to the 100 code units every form keeps), and its file below the device root
// (empty when the touch does not hold it).
struct ModernSong {
    QString title;
    QString path;
};
inline QList<ModernSong> modernSongs(const sampleplayer::MediaLibrarySample& sample) {
    QList<ModernSong> songs;
    for (const sampleplayer::MediaItem& item : sample.items)
        if (!item.deletedInJournal)
            songs.append({item.finalTitle().left(100),
                          item.onDevice() ? item.basePath + u'/' + item.location : QString()});
    return songs;
}
// The library of the modern touch of `layout` after the device wrote to it, below `folder` as
// below the device root: its first song renamed in the journal and, when `checkpointed`,
// everything before folded into the library file. Without that the library file is the device's
// own, byte for byte; the caller then leaves it out, so that only the journal changes.
inline sampleplayer::MediaLibrarySample writeChangedLibrary(const QString& folder,
                                                            sampleplayer::MediaLayout layout,
                                                            bool checkpointed,
                                                            const sampleplayer::TouchDockOptions& options) {
    sampleplayer::MediaLibrarySample next = sampleplayer::modernTouchSample(options, layout);
    next.items.first().journalTitle = QStringLiteral("Renamed while it was read ✎");
    if (checkpointed) {
        for (sampleplayer::MediaItem& item : next.items)
            item.journalOnly = false;
        for (sampleplayer::MediaPlaylist& list : next.playlists)
            list.journalOnly = false;
    }
    const QString library = folder + QStringLiteral("/iTunes_Control/iTunes/MediaLibrary.sqlitedb");
    sampleplayer::writeMediaLibrary(library, next, layout);
    QFile::remove(library + QStringLiteral("-shm"));
    return next;
}

inline sampleplayer::TouchDockOptions modernDock() {
    sampleplayer::TouchDockOptions options;
    options.photos = false;
    options.modern = {sampleplayer::MediaLayout::Ios9, sampleplayer::MediaLayout::Ios15};
    return options;
}

// A GUI program's main window as a connecter sees it: every status as it came on the wire.
struct StatusWindow {
    QList<QByteArray> statuses;
    QList<quint64> senders;
    // Runs before the answer goes back, so the connecter waits in its send meanwhile.
    std::function<void(const QByteArray&)> onStatus;
    std::unique_ptr<BusWindow> window;

    StatusWindow(const QString& cls, const QString& title)
        : window(BusWindow::create(cls, title,
                                   [this](quint32 msg, quint64 wParam, qint64, const CopyData& d) -> qint64 {
                                       if (msg == WM_COPYDATA) {
                                           statuses << d.data;
                                           senders << wParam;
                                           if (onStatus)
                                               onStatus(d.data);
                                       }
                                       return 1;
                                   })) {}
    bool waitFor(qsizetype count, int ms = 20000) {
        for (int t = 0; t < ms && statuses.size() < count; t += 10)
            MessageBus::pump(std::chrono::milliseconds(10));
        return statuses.size() >= count;
    }
    // Lets the connecter run on for a while, taking what it sends.
    void idle(int ms) {
        for (int t = 0; t < ms; t += 10)
            MessageBus::pump(std::chrono::milliseconds(10));
    }
};

// A connecter process started as its GUI program starts it, found by its window, and ended at
// the end by WM_DESTROY with exit code 0.
struct ConnecterProcess {
    ProcessHandle process;
    WindowHandle window = 0;

    ConnecterProcess(const QString& program, const QString& windowClass, int show) {
        StartResult r = startSibling(program, QStringLiteral("ShellExecute"), {}, show);
        EXPECT_TRUE(r.started) << r.error.toStdString();
        process = std::move(r.process);
        for (int t = 0; t < 10000 && !window; t += 10) {
            window = MessageBus::findWindow(windowClass, windowClass);
            if (!window)
                MessageBus::pump(std::chrono::milliseconds(10));
        }
        EXPECT_NE(window, 0u);
    }
    ~ConnecterProcess() {
        if (window)
            MessageBus::sendMessage(window, WM_DESTROY, 1, 1, std::chrono::seconds(5));
        int code = -1;
        EXPECT_TRUE(process.waitFor(std::chrono::seconds(10), &code));
        EXPECT_EQ(code, 0);
    }
    ConnecterProcess(const ConnecterProcess&) = delete;
    ConnecterProcess& operator=(const ConnecterProcess&) = delete;
};

// Waits until no window of this class and title is left, or the time is up.
inline bool waitGone(const QString& cls, const QString& title, int ms = 10000) {
    for (int t = 0; t < ms; t += 20) {
        if (!MessageBus::findWindow(cls, title))
            return true;
        MessageBus::pump(std::chrono::milliseconds(20));
    }
    return false;
}

} // namespace korvid::test
