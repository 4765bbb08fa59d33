#pragma once

// The mobile-device calls a connecter makes, behind one interface with two backends:
//
//   libimobiledevice  real devices through usbmuxd (the default)
//   simulated         the dock folder named by KORVID_SIMULATED_DEVICES, for tests and the demo
//
// KORVID_DEVICE_BACKEND chooses. Every call returns 0 on success and a backend result code
// otherwise; Device::refusal() says in common terms why a connection step failed. There is no
// call that writes to a device: files are opened read-only, and no backend pairs a device with
// this computer.
//
//     auto library = korvid::device::DeviceLibrary::create(&error);
//     library->subscribe([](const Notification& n) { /* on the backend's own thread */ });
//     auto device = library->device(n.device);
//     if (device->connect() == 0 && device->isPaired() && device->validatePairing() == 0 &&
//         device->startSession() == 0) { device->startService("com.apple.afc", &service); ... }

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QString>

#include <functional>
#include <memory>

namespace korvid::device {

enum class Event { Connected = 1, Disconnected = 2, Unsubscribed = 3 };

// A device that becomes paired with this computer (the user tapped Trust) is reported Connected
// again: it may now be served.
struct Notification {
    QByteArray device; // the device's identifier, handed back to DeviceLibrary::device
    Event event = Event::Connected;
};

// Why a device refused a step of the connection, whatever the backend's own code.
enum class Refusal {
    None,
    NotPaired,     // no pairing record: the device waits for the user to tap Trust
    NotTrusted,    // it has a record, but the device no longer accepts it
    Locked,        // the device refuses until it is unlocked with its passcode
    SecureChannel, // the encrypted session could not be set up
    Other,
};

// A key/value listing (device information, file information), in the order the device gave it.
using KeyValues = QList<QPair<QByteArray, QByteArray>>;
using FileRef = quint64;
using DirectoryRef = quint64;

inline const QByteArray kAfcService = QByteArrayLiteral("com.apple.afc");

// An open file-service connection. One thread uses it at a time.
class AfcConnection {
public:
    virtual ~AfcConnection() = default;
    virtual int deviceInfo(KeyValues* pairs) = 0;
    // 0 when the path exists; "st_size" among the pairs for a file.
    virtual int fileInfo(const QByteArray& path, KeyValues* pairs) = 0;
    // Read-only, always.
    virtual int fileOpen(const QByteArray& path, FileRef* file) = 0;
    virtual int fileSeek(FileRef file, qint64 offset) = 0;
    // *length holds the bytes wanted, and on success the bytes read (0 at the end). A file that
    // ends before the size its information gave simply ends there: the caller compares.
    virtual int fileRead(FileRef file, char* buffer, quint32* length) = 0;
    virtual int fileClose(FileRef file) = 0;
    virtual int directoryOpen(const QByteArray& path, DirectoryRef* directory) = 0;
    // A null *name ends the listing; "." and ".." may be among the names.
    virtual int directoryRead(DirectoryRef directory, QByteArray* name) = 0;
    virtual int directoryClose(DirectoryRef directory) = 0;
};

// What tells that a device file changed: its size and modification time as its file information
// gives them. A file that is not there has no stamp (size -1).
struct FileStamp {
    qint64 size = -1;
    QByteArray modified;
    bool operator==(const FileStamp&) const = default;
};
// 0 with the file's stamp, or the file service's error (8: no such file) with an empty stamp.
int fileStamp(AfcConnection& afc, const QByteArray& path, FileStamp* stamp);

// A started service on a device (the file service is the only one the suite uses).
class Service {
public:
    virtual ~Service() = default;
};

// One plugged device, as a notification named it. The calls in the order a connecter makes them.
class Device {
public:
    virtual ~Device() = default;
    virtual int connect() = 0;
    virtual quint32 connectionId() const = 0;
    // A line describing the device as a restore-mode object: what a connecter traces for a
    // device it could not connect to.
    virtual QString recoveryDescription() const = 0;
    virtual bool isPaired() = 0;
    virtual int validatePairing() = 0;
    virtual int startSession() = 0;
    virtual int startService(const QByteArray& name, std::unique_ptr<Service>* service) = 0;
    virtual int openAfc(Service& service, std::unique_ptr<AfcConnection>* afc) = 0;
    // Why the last failed step failed.
    virtual Refusal refusal() const = 0;
    // A value the device gives without a session ("DeviceClass", "ProductVersion"), after
    // connect(); empty when it gives none.
    virtual QByteArray value(const QByteArray& key) = 0;
};

class DeviceLibrary {
public:
    using Callback = std::function<void(const Notification&)>;

    virtual ~DeviceLibrary() = default;

    // The backend KORVID_DEVICE_BACKEND names (libimobiledevice when unset); nullptr with the
    // reason when it is unknown or cannot start.
    static std::unique_ptr<DeviceLibrary> create(QString* error = nullptr);

    virtual QString backend() const = 0;
    // Devices already plugged are reported as connected. The callback runs on a thread of the
    // backend, never the caller's; it must hand the work on rather than do it there.
    virtual int subscribe(Callback callback) = 0;
    // After it returns, the callback is not running and is not called again.
    virtual void unsubscribe() = 0;
    virtual std::unique_ptr<Device> device(const QByteArray& id) = 0;
    // Devices that are on the bus and look like an iPod touch, but that the device service has
    // not announced (their serial numbers). The system's service drops a device it cannot open
    // a session with, without a word; only the backend that has a bus to look at lists any.
    virtual QList<QByteArray> unannounced() { return {}; }
};

std::unique_ptr<DeviceLibrary> makeSimulatedLibrary(const QString& dock, QString* error);
std::unique_ptr<DeviceLibrary> makeMobileDeviceLibrary(QString* error);

} // namespace korvid::device
