// The simulated backend in process: plug and unplug events, what its devices say of themselves,
// and a file service that never reaches outside the device's folder.

#include "DeviceLibrary.h"
#include "DockFixture.h"

#include <QFileInfo>

#include <condition_variable>
#include <mutex>
#include <thread>

#include <sys/stat.h>

using namespace korvid;
using namespace korvid::device;
using namespace korvid::test;

namespace {

struct Events {
    std::mutex m;
    std::condition_variable cv;
    QList<QPair<int, QByteArray>> seen;
    std::thread::id thread;

    DeviceLibrary::Callback callback() {
        return [this](const Notification& n) {
            std::lock_guard lock(m);
            seen.append({int(n.event), n.device});
            thread = std::this_thread::get_id();
            cv.notify_all();
        };
    }
    bool waitFor(qsizetype count) {
        std::unique_lock lock(m);
        return cv.wait_for(lock, std::chrono::seconds(10), [&] { return seen.size() >= count; });
    }
};

std::unique_ptr<AfcConnection> openTouch(DeviceLibrary& library, const QByteArray& id) {
    auto device = library.device(id);
    std::unique_ptr<Service> service;
    std::unique_ptr<AfcConnection> afc;
    if (device->connect() == 0 && device->isPaired() && device->validatePairing() == 0 &&
        device->startSession() == 0 && device->startService(kAfcService, &service) == 0)
        device->openAfc(*service, &afc);
    return afc;
}

TEST(SimulatedDock, PlugAndUnplugAreEventsOnTheBackendsThread) {
    Dock dock;
    dock.seal();
    dock.plug(sampleplayer::kDockPhone);
    Events events; // outlives the library, whose thread calls it until it is gone
    auto library = DeviceLibrary::create();
    ASSERT_TRUE(library);
    EXPECT_EQ(library->backend(), QStringLiteral("simulated"));
    ASSERT_EQ(library->subscribe(events.callback()), 0);
    ASSERT_TRUE(events.waitFor(1)); // already plugged
    dock.plug(sampleplayer::kDockTouch);
    ASSERT_TRUE(events.waitFor(2));
    dock.unplug(sampleplayer::kDockPhone);
    ASSERT_TRUE(events.waitFor(3));
    library->unsubscribe();
    const QByteArray phone = sampleplayer::kDockPhone.toUtf8(), touch = sampleplayer::kDockTouch.toUtf8();
    EXPECT_EQ(events.seen, (QList<QPair<int, QByteArray>>{{1, phone}, {1, touch}, {2, phone}, {3, {}}}));
    EXPECT_NE(events.thread, std::this_thread::get_id());
}

TEST(SimulatedDock, DevicesAreWhatTheirIniSays) {
    Dock dock;
    dock.seal();
    for (const QString& name : {sampleplayer::kDockTouch, sampleplayer::kDockPhone,
                                sampleplayer::kDockUnpaired, sampleplayer::kDockRecovery})
        dock.plug(name);
    Events events; // outlives the library, whose thread calls it until it is gone
    auto library = DeviceLibrary::create();
    library->subscribe(events.callback());
    ASSERT_TRUE(events.waitFor(4));

    auto recovery = library->device(sampleplayer::kDockRecovery.toUtf8());
    EXPECT_NE(recovery->connect(), 0);
    EXPECT_TRUE(recovery->recoveryDescription().contains(sampleplayer::kDockRecovery));
    auto unpaired = library->device(sampleplayer::kDockUnpaired.toUtf8());
    EXPECT_EQ(unpaired->connect(), 0);
    EXPECT_FALSE(unpaired->isPaired());
    EXPECT_NE(unpaired->startSession(), 0);
    EXPECT_FALSE(library->device("not-plugged")->connect() == 0);

    auto phone = openTouch(*library, sampleplayer::kDockPhone.toUtf8());
    ASSERT_TRUE(phone);
    KeyValues info;
    ASSERT_EQ(phone->deviceInfo(&info), 0);
    EXPECT_EQ(info.value(0), (QPair<QByteArray, QByteArray>{"Model", "iPhone"}));
}

TEST(SimulatedDock, FileServiceStaysInsideTheDevice) {
    Dock dock;
    const QString outside = QFileInfo(dock.dock).path() + QStringLiteral("/outside.bin");
    {
        QFile f(outside);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("secret");
    }
    const QString root = dock.touchFile({});
    ASSERT_TRUE(QFile::link(outside, root + QStringLiteral("/link.bin")));
    ASSERT_TRUE(QFile::link(QFileInfo(outside).path(), root + QStringLiteral("/up")));
    ASSERT_EQ(::mkfifo(QFile::encodeName(root + QStringLiteral("/fifo")).constData(), 0600), 0);
    dock.seal();
    dock.plug(sampleplayer::kDockTouch);
    Events events; // outlives the library, whose thread calls it until it is gone
    auto library = DeviceLibrary::create();
    library->subscribe(events.callback());
    ASSERT_TRUE(events.waitFor(1));
    auto afc = openTouch(*library, sampleplayer::kDockTouch.toUtf8());
    ASSERT_TRUE(afc);

    KeyValues info;
    for (const char* path : {"/../outside.bin", "/iTunes_Control/../../outside.bin", "/link.bin",
                             "/up/outside.bin", "/fifo", "/nothing"}) {
        FileRef file = 0;
        EXPECT_NE(afc->fileInfo(path, &info), 0) << path;
        EXPECT_NE(afc->fileOpen(path, &file), 0) << path;
    }

    // Case does not matter, as on the device; reads are whole and seekable.
    const sampleplayer::SampleTrack& t = dock.sample.tracks[4]; // stored in another case
    const QByteArray asListed = "/" + t.diskPath.toUtf8().toLower();
    ASSERT_EQ(afc->fileInfo(asListed, &info), 0);
    EXPECT_TRUE(info.contains({"st_size", QByteArray::number(t.fileSize)}));
    FileRef file = 0;
    ASSERT_EQ(afc->fileOpen(asListed, &file), 0);
    ASSERT_EQ(afc->fileSeek(file, 10), 0);
    QByteArray buffer(64, '\0');
    quint32 length = 64;
    ASSERT_EQ(afc->fileRead(file, buffer.data(), &length), 0);
    EXPECT_EQ(buffer.left(int(length)), dock.touchBytes(t.diskPath).mid(10, 64));

    DirectoryRef dir = 0;
    ASSERT_EQ(afc->directoryOpen("/iTunes_Control/iTunes", &dir), 0);
    QStringList names;
    for (QByteArray name; afc->directoryRead(dir, &name) == 0 && !name.isNull();)
        names << QString::fromUtf8(name);
    afc->directoryClose(dir);
    names.sort();
    EXPECT_EQ(names, (QStringList{QStringLiteral("."), QStringLiteral(".."), QStringLiteral("iTunesCDB"),
                                  QStringLiteral("iTunesDB")}));

    // Once the device is gone, an open file reads no more.
    dock.unplug(sampleplayer::kDockTouch);
    ASSERT_TRUE(events.waitFor(2));
    length = 64;
    EXPECT_NE(afc->fileRead(file, buffer.data(), &length), 0);
}

} // namespace

namespace {

TEST(DeviceLibrary, TheDefaultIsTheRealLibraryAndAnUnknownBackendIsRefused) {
    {
        EnvGuard backend("KORVID_DEVICE_BACKEND", QByteArray());
        auto library = DeviceLibrary::create();
        ASSERT_TRUE(library);
        EXPECT_EQ(library->backend(), QStringLiteral("libimobiledevice"));
        // No such device behind usbmuxd (or no usbmuxd at all): nothing connects, nothing pairs.
        auto device = library->device("0000000000000000000000000000000000000000");
        EXPECT_NE(device->connect(), 0);
        EXPECT_FALSE(device->isPaired());
        EXPECT_NE(device->startSession(), 0);
    }
    EnvGuard backend("KORVID_DEVICE_BACKEND", "serial");
    QString error;
    EXPECT_FALSE(DeviceLibrary::create(&error));
    EXPECT_TRUE(error.contains(QStringLiteral("serial")));
}

} // namespace
