// The libimobiledevice backend: devices reached through usbmuxd.
//
// Pairing: the suite never pairs. A device counts as paired only when usbmuxd holds a pairing
// record for it, and the session is started with that record's host identifier on a plain
// lockdown client. The handshake call of the library is not used because it pairs a device
// that has no record yet; what else it does for a paired device is done here: below iOS 7 the
// record is validated (ValidatePair) before the session, as a trusted host must. usbmuxd itself
// asks the device to trust this computer; when the user taps Trust it saves the record and
// sends a "Paired" event, which is reported as the device arriving again.
//
// Reads: a file is read up to the size the device gave for it when it was opened, never
// beyond. A file that ends before that size (a live journal shrinking meanwhile) ends there:
// the stream is still in step, so the device stays served and the caller sees the short count.
// A read that fails, or an answer longer than asked, breaks the file service for good: the
// stream no longer says where it stands. The device is then reported disconnected (the usbmuxd
// removal may never come when only the stream broke), so the connecter ends the request as a
// lost connection and never as a finished copy.

#include "DeviceLibrary.h"
#include "DeviceTls.h"

#include <QDir>
#include <QFile>

#include <libimobiledevice/afc.h>
#include <libimobiledevice/libimobiledevice.h>
#include <libimobiledevice/lockdown.h>
#include <plist/plist.h>
#include <usbmuxd.h>

#include <algorithm>
#include <cstdlib>
#include <map>
#include <mutex>
#include <pthread.h>
#include <set>
#include <thread>

namespace korvid::device {

namespace {

KeyValues pairsOf(char** list) {
    KeyValues pairs;
    for (char** p = list; p && p[0] && p[1]; p += 2)
        pairs.append({QByteArray(p[0]), QByteArray(p[1])});
    return pairs;
}

// The device connection and the lockdown client, shared by the device object and the file
// service opened on it, whichever goes last.
struct Handles {
    idevice_t device = nullptr;
    lockdownd_client_t lockdown = nullptr;
    ~Handles() {
        if (lockdown)
            lockdownd_client_free(lockdown);
        if (device)
            idevice_free(device);
    }
};

// Called once when a device's file service broke; on a thread of its own.
using LossReporter = std::function<void()>;

class MobileAfc final : public AfcConnection {
public:
    MobileAfc(std::shared_ptr<Handles> handles, afc_client_t afc, LossReporter lost)
        : handles_(std::move(handles)), afc_(afc), lost_(std::move(lost)) {}
    ~MobileAfc() override {
        for (auto& [ref, list] : directories_)
            afc_dictionary_free(list.names);
        afc_client_free(afc_);
    }

    int deviceInfo(KeyValues* pairs) override {
        char** list = nullptr;
        const afc_error_t e = afc_get_device_info(afc_, &list);
        if (e == AFC_E_SUCCESS)
            *pairs = pairsOf(list);
        afc_dictionary_free(list);
        return e;
    }
    int fileInfo(const QByteArray& path, KeyValues* pairs) override {
        char** list = nullptr;
        const afc_error_t e = afc_get_file_info(afc_, path.constData(), &list);
        if (e == AFC_E_SUCCESS)
            *pairs = pairsOf(list);
        afc_dictionary_free(list);
        return e;
    }
    int fileOpen(const QByteArray& path, FileRef* file) override {
        *file = 0;
        if (broken_)
            return AFC_E_MUX_ERROR;
        // The size bounds the reads; a file whose size the device does not give is not read.
        KeyValues info;
        if (const int e = fileInfo(path, &info); e != AFC_E_SUCCESS)
            return e;
        qint64 size = -1;
        for (const auto& [key, value] : info) {
            bool whole = false;
            if (key == "st_size")
                size = value.toLongLong(&whole);
            if (key == "st_size" && (!whole || size < 0))
                size = -1;
        }
        if (size < 0)
            return AFC_E_OBJECT_NOT_FOUND;
        uint64_t handle = 0;
        const afc_error_t e = afc_file_open(afc_, path.constData(), AFC_FOPEN_RDONLY, &handle);
        if (e != AFC_E_SUCCESS)
            return e;
        if (handle == 0)
            return AFC_E_UNKNOWN_ERROR;
        *file = handle;
        files_[handle] = {size, 0};
        return 0;
    }
    int fileSeek(FileRef file, qint64 offset) override {
        auto it = files_.find(file);
        if (it == files_.end() || offset < 0)
            return AFC_E_INVALID_ARG;
        if (broken_)
            return AFC_E_MUX_ERROR;
        const afc_error_t e = afc_file_seek(afc_, file, offset, SEEK_SET);
        if (e == AFC_E_SUCCESS)
            it->second.position = offset;
        return e;
    }
    int fileRead(FileRef file, char* buffer, quint32* length) override {
        auto it = files_.find(file);
        const quint32 wanted = *length;
        *length = 0;
        if (it == files_.end())
            return AFC_E_INVALID_ARG;
        if (broken_)
            return AFC_E_MUX_ERROR;
        OpenFile& f = it->second;
        const qint64 left = f.size - f.position;
        if (left <= 0)
            return 0; // the end the device announced; whatever lies beyond is not the file
        const auto ask = quint32(std::min<qint64>(wanted, left));
        uint32_t got = 0;
        const afc_error_t e = afc_file_read(afc_, file, buffer, ask, &got);
        if (e != AFC_E_SUCCESS || got > ask) {
            breakService();
            return e != AFC_E_SUCCESS ? e : AFC_E_END_OF_DATA;
        }
        if (got == 0) {
            // A whole answer without bytes: the file ended early, the stream is in step.
            f.size = f.position;
            return 0;
        }
        f.position += got;
        *length = got;
        return 0;
    }
    int fileClose(FileRef file) override {
        if (files_.erase(file) == 0)
            return AFC_E_INVALID_ARG;
        return broken_ ? AFC_E_MUX_ERROR : afc_file_close(afc_, file);
    }
    int directoryOpen(const QByteArray& path, DirectoryRef* directory) override {
        char** names = nullptr;
        const afc_error_t e = afc_read_directory(afc_, path.constData(), &names);
        if (e != AFC_E_SUCCESS) {
            afc_dictionary_free(names);
            return e;
        }
        *directory = ++lastRef_;
        directories_[*directory] = {names, 0};
        return 0;
    }
    int directoryRead(DirectoryRef directory, QByteArray* name) override {
        auto it = directories_.find(directory);
        if (it == directories_.end())
            return AFC_E_INVALID_ARG;
        Listing& l = it->second;
        *name = l.names && l.names[l.next] ? QByteArray(l.names[l.next++]) : QByteArray();
        return 0;
    }
    int directoryClose(DirectoryRef directory) override {
        auto it = directories_.find(directory);
        if (it == directories_.end())
            return AFC_E_INVALID_ARG;
        afc_dictionary_free(it->second.names);
        directories_.erase(it);
        return 0;
    }

private:
    struct Listing {
        char** names = nullptr;
        size_t next = 0;
    };
    struct OpenFile {
        qint64 size = 0;
        qint64 position = 0;
    };

    void breakService() {
        if (broken_)
            return;
        broken_ = true;
        if (lost_) {
            // The callback runs on a thread of the backend, never the caller's.
            std::thread reporter(lost_);
            reporter.join();
        }
    }

    std::shared_ptr<Handles> handles_;
    afc_client_t afc_;
    LossReporter lost_;
    bool broken_ = false;
    std::map<FileRef, OpenFile> files_;
    quint64 lastRef_ = 0;
    std::map<DirectoryRef, Listing> directories_;
};

class MobileService final : public Service {
public:
    explicit MobileService(lockdownd_service_descriptor_t d) : descriptor(d) {}
    ~MobileService() override { lockdownd_service_descriptor_free(descriptor); }
    lockdownd_service_descriptor_t descriptor;
};

// A lockdown result in common terms.
Refusal refusalOf(int e) {
    switch (e) {
    case LOCKDOWN_E_SUCCESS:
        return Refusal::None;
    case LOCKDOWN_E_INVALID_HOST_ID:
        return Refusal::NotTrusted;
    case LOCKDOWN_E_PASSWORD_PROTECTED:
    case LOCKDOWN_E_ESCROW_LOCKED:
        return Refusal::Locked;
    case LOCKDOWN_E_SSL_ERROR:
        return Refusal::SecureChannel;
    default:
        return Refusal::Other;
    }
}

class MobileDevice final : public Device {
public:
    MobileDevice(QByteArray udid, LossReporter lost)
        : udid_(std::move(udid)), lost_(std::move(lost)), handles_(std::make_shared<Handles>()) {}

    int connect() override {
        return idevice_new_with_options(&handles_->device, udid_.constData(), IDEVICE_LOOKUP_USBMUX);
    }
    quint32 connectionId() const override {
        uint32_t handle = 0;
        if (handles_->device)
            idevice_get_handle(handles_->device, &handle);
        return handle;
    }
    QString recoveryDescription() const override {
        return QStringLiteral("<RestoreModeDevice %1 [%2]: no usbmux connection>")
            .arg(connectionId())
            .arg(QString::fromUtf8(udid_));
    }
    bool isPaired() override {
        char* data = nullptr;
        uint32_t size = 0;
        refusal_ = Refusal::NotPaired;
        if (usbmuxd_read_pair_record(udid_.constData(), &data, &size) != 0 || !data)
            return false;
        plist_t record = nullptr;
        plist_from_memory(data, size, &record);
        std::free(data);
        if (!record)
            return false;
        if (plist_t node = plist_dict_get_item(record, "HostID");
            node && plist_get_node_type(node) == PLIST_STRING) {
            char* id = nullptr;
            plist_get_string_val(node, &id);
            hostId_ = QByteArray(id ? id : "");
            std::free(id);
        }
        plist_free(record);
        if (hostId_.isEmpty())
            return false;
        refusal_ = Refusal::None;
        return true;
    }
    int validatePairing() override {
        if (hostId_.isEmpty() || !handles_->device)
            return result(LOCKDOWN_E_INVALID_HOST_ID);
        if (const int e = openLockdown(); e != LOCKDOWN_E_SUCCESS)
            return result(e);
        // What the library's own handshake does below iOS 7 (and when the version cannot be
        // read): the device counts this computer as a trusted host only once its record has
        // been validated. The record usbmuxd holds is sent as it is; nothing is saved.
        const QByteArray version = value("ProductVersion");
        if (!version.isEmpty() && version.split('.').value(0).toInt() >= 7)
            return result(LOCKDOWN_E_SUCCESS);
        return result(lockdownd_validate_pair(handles_->lockdown, nullptr));
    }
    int startSession() override {
        if (!handles_->lockdown)
            return result(LOCKDOWN_E_INVALID_ARG);
        // Fails with an invalid host identifier when the device no longer trusts this record.
        return result(lockdownd_start_session(handles_->lockdown, hostId_.constData(), nullptr, nullptr));
    }
    int startService(const QByteArray& name, std::unique_ptr<Service>* service) override {
        if (!handles_->lockdown)
            return result(LOCKDOWN_E_INVALID_ARG);
        lockdownd_service_descriptor_t descriptor = nullptr;
        const lockdownd_error_t e =
            lockdownd_start_service(handles_->lockdown, name.constData(), &descriptor);
        if (e == LOCKDOWN_E_SUCCESS)
            *service = std::make_unique<MobileService>(descriptor);
        return result(e);
    }
    int openAfc(Service& service, std::unique_ptr<AfcConnection>* afc) override {
        auto* s = dynamic_cast<MobileService*>(&service);
        if (!s || !handles_->device)
            return AFC_E_INVALID_ARG;
        afc_client_t client = nullptr;
        const afc_error_t e = afc_client_new(handles_->device, s->descriptor, &client);
        if (e == AFC_E_SUCCESS)
            *afc = std::make_unique<MobileAfc>(handles_, client, lost_);
        return e;
    }
    Refusal refusal() const override { return refusal_; }
    QByteArray value(const QByteArray& key) override {
        if (openLockdown() != LOCKDOWN_E_SUCCESS)
            return {};
        plist_t node = nullptr;
        QByteArray text;
        if (lockdownd_get_value(handles_->lockdown, nullptr, key.constData(), &node) == LOCKDOWN_E_SUCCESS &&
            node && plist_get_node_type(node) == PLIST_STRING) {
            char* v = nullptr;
            plist_get_string_val(node, &v);
            text = QByteArray(v ? v : "");
            std::free(v);
        }
        plist_free(node);
        return text;
    }

private:
    int openLockdown() {
        if (handles_->lockdown)
            return LOCKDOWN_E_SUCCESS;
        if (!handles_->device)
            return LOCKDOWN_E_INVALID_ARG;
        return lockdownd_client_new(handles_->device, &handles_->lockdown, "korvid-connecter");
    }
    int result(int e) {
        refusal_ = refusalOf(e);
        return e;
    }

    QByteArray udid_;
    LossReporter lost_;
    QByteArray hostId_;
    std::shared_ptr<Handles> handles_;
    Refusal refusal_ = Refusal::None;
};

// The devices on the USB bus: one folder per device with its descriptor's fields as files
// (KORVID_USB_DEVICES names another such folder, for tests).
QList<QByteArray> iPodsOnTheBus() {
    const QString root = qEnvironmentVariableIsSet("KORVID_USB_DEVICES")
                             ? qEnvironmentVariable("KORVID_USB_DEVICES")
                             : QStringLiteral("/sys/bus/usb/devices");
    auto field = [](const QString& folder, const char* name) {
        QFile f(folder + QLatin1Char('/') + QLatin1String(name));
        return f.open(QIODevice::ReadOnly) ? f.read(256).trimmed() : QByteArray();
    };
    QList<QByteArray> serials;
    for (const QString& entry : QDir(root).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        const QString folder = root + QLatin1Char('/') + entry;
        // Apple's vendor number; an iPod touch names itself "iPod" in its product string.
        if (field(folder, "idVendor") != "05ac" || !field(folder, "product").contains("iPod"))
            continue;
        const QByteArray serial = field(folder, "serial");
        if (!serial.isEmpty())
            serials << serial;
    }
    return serials;
}

// Serial numbers and device identifiers compared the way both are written.
QByteArray serialKey(QByteArray id) {
    return id.replace('-', QByteArray()).toLower();
}

class MobileDeviceLibrary final : public DeviceLibrary {
public:
    ~MobileDeviceLibrary() override { unsubscribe(); }

    QString backend() const override { return QStringLiteral("libimobiledevice"); }

    int subscribe(Callback callback) override {
        unsubscribe();
        {
            std::lock_guard lock(mutex_);
            callback_ = std::move(callback);
        }
        const idevice_error_t e = idevice_event_subscribe(&MobileDeviceLibrary::onEvent, this);
        subscribed_ = e == IDEVICE_E_SUCCESS;
        return e;
    }

    void unsubscribe() override {
        if (!subscribed_)
            return;
        idevice_event_unsubscribe();
        subscribed_ = false;
        std::lock_guard lock(mutex_);
        callback_ = nullptr;
    }

    std::unique_ptr<Device> device(const QByteArray& id) override {
        return std::make_unique<MobileDevice>(id, [this, id] {
            std::lock_guard lock(mutex_);
            if (callback_)
                callback_({id, Event::Disconnected});
        });
    }

    QList<QByteArray> unannounced() override {
        QList<QByteArray> left;
        const QList<QByteArray> present = iPodsOnTheBus();
        std::lock_guard lock(mutex_);
        for (const QByteArray& serial : present)
            if (!announced_.count(serialKey(serial)))
                left << serial;
        return left;
    }

private:
    static void onEvent(const idevice_event_t* event, void* self) {
        auto* library = static_cast<MobileDeviceLibrary*>(self);
        if (!event || !event->udid || event->conn_type != CONNECTION_USBMUXD)
            return;
        Event kind;
        // A device the user has just trusted may now be served: it arrives again.
        if (event->event == IDEVICE_DEVICE_ADD || event->event == IDEVICE_DEVICE_PAIRED)
            kind = Event::Connected;
        else if (event->event == IDEVICE_DEVICE_REMOVE)
            kind = Event::Disconnected;
        else
            return;
        // The backend ends its event thread by cancelling it. A cancel taking effect inside our
        // callback (posting to the window is a cancellation point) would unwind through C++
        // frames that must not be left that way and end the process, so it waits until we return.
        int cancelState = 0;
        ::pthread_setcancelstate(PTHREAD_CANCEL_DISABLE, &cancelState);
        {
            std::lock_guard lock(library->mutex_);
            const QByteArray udid(event->udid);
            if (kind == Event::Connected)
                library->announced_.insert(serialKey(udid));
            else
                library->announced_.erase(serialKey(udid));
            if (library->callback_)
                library->callback_({udid, kind});
        }
        ::pthread_setcancelstate(cancelState, nullptr);
    }

    std::mutex mutex_;
    Callback callback_;
    std::set<QByteArray> announced_; // by serialKey
    bool subscribed_ = false;
};

} // namespace

std::unique_ptr<DeviceLibrary> makeMobileDeviceLibrary(QString*) {
    // Before any session of this process sets up its encryption.
    applyDeviceTlsSettings();
    return std::make_unique<MobileDeviceLibrary>();
}

} // namespace korvid::device
