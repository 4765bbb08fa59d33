// The simulated backend: a dock folder whose subfolders are plugged devices. Each subfolder is
// the device's file-service root; "<name>.ini" beside it says in [Device] what the device is:
// ModelName, ProductVersion, Paired, Recovery, Locked (refuses a session until unlocked),
// ReadDelay (milliseconds per read, for a slow link), ShrinkFile with ShrinkTimes (that
// device path ends at half its size when read, the given number of times or always: a live
// journal shrinking while it is read), and ChangeAfter with ChangeTo (once a file opened from the
// device path ChangeAfter is closed, the files below the folder ChangeTo stand for the device's
// files of the same paths: a library the device writes to while it is read; the device's own
// folder stays as it is).
//
// The dock is watched with inotify on a thread of its own: a subfolder appearing (created or
// moved in) is a connection, one disappearing (moved out or removed) a disconnection. Reads of
// a device that has gone fail, as they do on a device pulled from its cable. An ini rewritten
// while its device is plugged changes Paired and Locked: a device that becomes paired (the user
// tapped Trust) is reported connected again, an unlocked one makes no event, as on a device.

#include "DeviceLibrary.h"
#include "IniFile.h"

#include <QFile>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <map>
#include <mutex>
#include <thread>

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

namespace korvid::device {

namespace {

constexpr int kNotFound = 8;     // the file service's "object not found"
constexpr int kNotConnected = 6; // device gone or never reached
constexpr int kBadHandle = 7;
constexpr int kNotPaired = 21; // the device does not know this computer
constexpr int kLocked = 17;    // refused until unlocked

struct DeviceState {
    QByteArray name;
    QByteArray folder; // dock/<name>, as bytes: a device's name need not be valid text
    QString model = QStringLiteral("iPod touch");
    QByteArray version = "6.1.6";
    bool recovery = false;
    int readDelayMs = 0;
    QByteArray shrinkFile;           // device path, compared without regard to case
    std::atomic<int> shrinkTimes{0}; // -1: always
    QByteArray changeAfter;          // device path, compared without regard to case
    QByteArray changeTo;             // a folder of the machine's
    std::atomic<bool> changed{false};
    std::atomic<bool> paired{true};
    std::atomic<bool> locked{false};
    std::atomic<bool> gone{false};
};

// A device path in one spelling: no empty or "." steps, without regard to case.
QByteArray pathKey(const QByteArray& path) {
    QByteArray key;
    for (const QByteArray& part : path.split('/'))
        if (!part.isEmpty() && part != ".")
            key += '/' + part.toLower();
    return key;
}

class Fd {
public:
    explicit Fd(int fd = -1) : fd_(fd) {}
    ~Fd() { reset(); }
    Fd(Fd&& o) noexcept : fd_(o.release()) {}
    Fd& operator=(Fd&& o) noexcept {
        reset(o.release());
        return *this;
    }
    int get() const { return fd_; }
    int release() {
        const int f = fd_;
        fd_ = -1;
        return f;
    }
    void reset(int fd = -1) {
        if (fd_ >= 0)
            ::close(fd_);
        fd_ = fd;
    }

private:
    int fd_;
};

// The entry of `dir` named `component`: the exact name, or else one that differs only in case
// (the device's file system does not tell case apart).
QByteArray matchName(int dir, const QByteArray& component) {
    struct stat st {};
    if (::fstatat(dir, component.constData(), &st, AT_SYMLINK_NOFOLLOW) == 0)
        return component;
    const int copy = ::openat(dir, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (copy < 0)
        return {};
    DIR* d = ::fdopendir(copy);
    if (!d) {
        ::close(copy);
        return {};
    }
    const QString wanted = QString::fromUtf8(component);
    QByteArray found;
    while (const dirent* e = ::readdir(d)) {
        const QByteArray name(e->d_name);
        if (name != "." && name != ".." &&
            QString::fromUtf8(name).compare(wanted, Qt::CaseInsensitive) == 0) {
            found = name;
            break;
        }
    }
    ::closedir(d);
    return found;
}

// Opens `path` below the device root without following a symbolic link anywhere on the way and
// without going above the root: what lies outside the device does not exist for it. Only
// folders and regular files are opened (a FIFO or a device node would block or misbehave).
Fd openBeneath(int root, const QByteArray& path, struct stat* st) {
    Fd at(::openat(root, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    struct stat info {};
    if (at.get() < 0 || ::fstat(at.get(), &info) != 0)
        return Fd();
    for (const QByteArray& part : path.split('/')) {
        if (part.isEmpty() || part == ".")
            continue;
        if (part == ".." || !S_ISDIR(info.st_mode))
            return Fd();
        const QByteArray name = matchName(at.get(), part);
        struct stat before {};
        if (name.isEmpty() || ::fstatat(at.get(), name.constData(), &before, AT_SYMLINK_NOFOLLOW) != 0 ||
            !(S_ISDIR(before.st_mode) || S_ISREG(before.st_mode)))
            return Fd();
        Fd next(
            ::openat(at.get(), name.constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
        if (next.get() < 0 || ::fstat(next.get(), &info) != 0 ||
            !(S_ISDIR(info.st_mode) || S_ISREG(info.st_mode)))
            return Fd(); // replaced by something else since the look
        at = std::move(next);
    }
    if (st)
        *st = info;
    return at;
}

class SimulatedAfc final : public AfcConnection {
public:
    SimulatedAfc(std::shared_ptr<DeviceState> state, Fd root)
        : state_(std::move(state)), root_(std::move(root)) {}

    int deviceInfo(KeyValues* pairs) override {
        if (state_->gone)
            return kNotConnected;
        struct statvfs vfs {};
        ::fstatvfs(root_.get(), &vfs);
        *pairs = {{"Model", state_->model.toUtf8()},
                  {"FSTotalBytes", QByteArray::number(quint64(vfs.f_blocks) * vfs.f_frsize)},
                  {"FSFreeBytes", QByteArray::number(quint64(vfs.f_bavail) * vfs.f_frsize)},
                  {"FSBlockSize", QByteArray::number(quint64(vfs.f_bsize))}};
        return 0;
    }

    int fileInfo(const QByteArray& path, KeyValues* pairs) override {
        if (state_->gone)
            return kNotConnected;
        struct stat st {};
        const Fd fd = openNow(path, &st);
        if (fd.get() < 0)
            return kNotFound;
        const QByteArray mtime =
            QByteArray::number(qint64(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec);
        *pairs = {{"st_size", QByteArray::number(qint64(st.st_size))},
                  {"st_blocks", QByteArray::number(qint64(st.st_blocks))},
                  {"st_nlink", QByteArray::number(quint64(st.st_nlink))},
                  {"st_ifmt", S_ISDIR(st.st_mode) ? "S_IFDIR" : "S_IFREG"},
                  {"st_mtime", mtime},
                  {"st_birthtime", mtime}};
        return 0;
    }

    int fileOpen(const QByteArray& path, FileRef* file) override {
        if (state_->gone)
            return kNotConnected;
        struct stat st {};
        Fd fd = openNow(path, &st);
        if (fd.get() < 0 || !S_ISREG(st.st_mode))
            return kNotFound;
        ::fcntl(fd.get(), F_SETFL, ::fcntl(fd.get(), F_GETFL) & ~O_NONBLOCK);
        qint64 limit = -1;
        if (!state_->shrinkFile.isEmpty() && pathKey(path) == pathKey(state_->shrinkFile)) {
            int times = state_->shrinkTimes.load();
            while (times != 0 &&
                   !state_->shrinkTimes.compare_exchange_weak(times, times < 0 ? times : times - 1)) {
            }
            if (times != 0)
                limit = qint64(st.st_size) / 2;
        }
        *file = ++lastRef_;
        files_.emplace(*file, OpenFile{std::move(fd), limit, pathKey(path)});
        return 0;
    }

    int fileSeek(FileRef file, qint64 offset) override {
        auto it = files_.find(file);
        if (it == files_.end())
            return kBadHandle;
        if (state_->gone)
            return kNotConnected;
        return ::lseek(it->second.fd.get(), off_t(offset), SEEK_SET) < 0 ? kBadHandle : 0;
    }

    int fileRead(FileRef file, char* buffer, quint32* length) override {
        auto it = files_.find(file);
        if (it == files_.end())
            return kBadHandle;
        if (state_->readDelayMs > 0)
            std::this_thread::sleep_for(std::chrono::milliseconds(state_->readDelayMs));
        if (state_->gone)
            return kNotConnected;
        OpenFile& f = it->second;
        size_t wanted = *length;
        if (f.limit >= 0) {
            const off_t at = ::lseek(f.fd.get(), 0, SEEK_CUR);
            wanted = at >= f.limit ? 0 : std::min<size_t>(wanted, size_t(f.limit - at));
        }
        const ssize_t n = wanted == 0 ? 0 : ::read(f.fd.get(), buffer, wanted);
        if (n < 0)
            return kNotConnected;
        *length = quint32(n);
        return 0;
    }

    int fileClose(FileRef file) override {
        auto it = files_.find(file);
        if (it == files_.end())
            return kBadHandle;
        if (!state_->changeAfter.isEmpty() && it->second.path == pathKey(state_->changeAfter))
            state_->changed = true;
        files_.erase(it);
        return 0;
    }

    int directoryOpen(const QByteArray& path, DirectoryRef* directory) override {
        if (state_->gone)
            return kNotConnected;
        struct stat st {};
        Fd fd = openBeneath(root_.get(), path, &st);
        if (fd.get() < 0 || !S_ISDIR(st.st_mode))
            return kNotFound;
        DIR* d = ::fdopendir(fd.get());
        if (!d)
            return kNotFound;
        fd.release();
        QList<QByteArray> names;
        while (const dirent* e = ::readdir(d))
            names << QByteArray(e->d_name);
        ::closedir(d);
        *directory = ++lastRef_;
        directories_.emplace(*directory, std::move(names));
        return 0;
    }

    int directoryRead(DirectoryRef directory, QByteArray* name) override {
        auto it = directories_.find(directory);
        if (it == directories_.end())
            return kBadHandle;
        *name = it->second.isEmpty() ? QByteArray() : it->second.takeFirst();
        return 0;
    }

    int directoryClose(DirectoryRef directory) override {
        return directories_.erase(directory) ? 0 : kBadHandle;
    }

private:
    struct OpenFile {
        Fd fd;
        qint64 limit = -1; // where a shrinking file ends; -1: at its end
        QByteArray path;   // pathKey of the device path it was opened from
    };

    // A device path's file or folder: the rewritten one once the device changed its files, else
    // its own.
    Fd openNow(const QByteArray& path, struct stat* st) const {
        if (state_->changed && !state_->changeTo.isEmpty()) {
            const Fd changed(::open(state_->changeTo.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
            if (changed.get() >= 0) {
                if (Fd fd = openBeneath(changed.get(), path, st); fd.get() >= 0)
                    return fd;
            }
        }
        return openBeneath(root_.get(), path, st);
    }

    std::shared_ptr<DeviceState> state_;
    Fd root_;
    quint64 lastRef_ = 0;
    std::map<FileRef, OpenFile> files_;
    std::map<DirectoryRef, QList<QByteArray>> directories_;
};

class SimulatedService final : public Service {};

class SimulatedDevice final : public Device {
public:
    SimulatedDevice(std::shared_ptr<DeviceState> state, quint32 id) : state_(std::move(state)), id_(id) {}

    int connect() override {
        if (!state_ || state_->gone || state_->recovery)
            return kNotConnected; // a device in recovery mode offers no connection
        connected_ = true;
        return 0;
    }
    quint32 connectionId() const override { return id_; }
    QString recoveryDescription() const override {
        if (!state_)
            return QStringLiteral("<RestoreModeDevice %1: not present>").arg(id_);
        return QStringLiteral("<RestoreModeDevice %1 [%2]: %3>")
            .arg(id_)
            .arg(QString::fromUtf8(state_->name), state_->model);
    }
    bool isPaired() override {
        const bool paired = connected_ && state_->paired;
        refusal_ = paired ? Refusal::None : Refusal::NotPaired;
        return paired;
    }
    int validatePairing() override {
        if (!connected_ || state_->gone)
            return refuse(Refusal::Other, kNotConnected);
        return state_->paired ? refuse(Refusal::None, 0) : refuse(Refusal::NotTrusted, kNotPaired);
    }
    int startSession() override {
        session_ = false;
        if (!connected_ || state_->gone)
            return refuse(Refusal::Other, kNotConnected);
        if (!state_->paired)
            return refuse(Refusal::NotTrusted, kNotPaired);
        if (state_->locked)
            return refuse(Refusal::Locked, kLocked);
        session_ = true;
        return refuse(Refusal::None, 0);
    }
    int startService(const QByteArray& name, std::unique_ptr<Service>* service) override {
        if (!session_ || state_->gone || name != kAfcService)
            return kNotConnected;
        *service = std::make_unique<SimulatedService>();
        return 0;
    }
    int openAfc(Service& service, std::unique_ptr<AfcConnection>* afc) override {
        if (!dynamic_cast<SimulatedService*>(&service) || state_->gone)
            return kNotConnected;
        Fd root(::open(state_->folder.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        if (root.get() < 0)
            return kNotConnected;
        *afc = std::make_unique<SimulatedAfc>(state_, std::move(root));
        return 0;
    }
    Refusal refusal() const override { return refusal_; }
    QByteArray value(const QByteArray& key) override {
        if (!connected_ || state_->gone)
            return {};
        if (key == "DeviceClass")
            return state_->model.contains(QLatin1String("iPod")) ? "iPod" : "iPhone";
        if (key == "ProductVersion")
            return state_->version;
        return {};
    }

private:
    int refuse(Refusal why, int code) {
        refusal_ = why;
        return code;
    }

    std::shared_ptr<DeviceState> state_;
    quint32 id_;
    bool connected_ = false;
    bool session_ = false;
    Refusal refusal_ = Refusal::None;
};

class SimulatedLibrary final : public DeviceLibrary {
public:
    explicit SimulatedLibrary(QString dock) : dock_(std::move(dock)) {}
    ~SimulatedLibrary() override { unsubscribe(); }

    QString backend() const override { return QStringLiteral("simulated"); }

    int subscribe(Callback callback) override {
        unsubscribe();
        inotify_.reset(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC));
        wake_.reset(::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC));
        if (inotify_.get() < 0 || wake_.get() < 0 ||
            ::inotify_add_watch(inotify_.get(), QFile::encodeName(dock_).constData(),
                                IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO | IN_CLOSE_WRITE |
                                    IN_DELETE_SELF | IN_MOVE_SELF | IN_ONLYDIR) < 0)
            return kNotConnected;
        callback_ = std::move(callback);
        watcher_ = std::thread([this] { watch(); });
        return 0;
    }

    void unsubscribe() override {
        if (!watcher_.joinable())
            return;
        const quint64 one = 1;
        (void)!::write(wake_.get(), &one, sizeof one);
        watcher_.join();
        callback_ = nullptr;
    }

    std::unique_ptr<Device> device(const QByteArray& id) override {
        std::lock_guard lock(mutex_);
        auto it = present_.find(id);
        return std::make_unique<SimulatedDevice>(it == present_.end() ? nullptr : it->second, ++lastId_);
    }

private:
    void watch() {
        rescan();
        char events[4096];
        for (;;) {
            pollfd fds[2] = {{inotify_.get(), POLLIN, 0}, {wake_.get(), POLLIN, 0}};
            if (::poll(fds, 2, -1) < 0) {
                if (errno == EINTR)
                    continue;
                break;
            }
            if (fds[1].revents)
                break;
            bool changed = false;
            while (::read(inotify_.get(), events, sizeof events) > 0)
                changed = true;
            if (changed)
                rescan();
        }
        // Whoever listens learns that nothing more will come.
        std::map<QByteArray, std::shared_ptr<DeviceState>> left;
        {
            std::lock_guard lock(mutex_);
            left.swap(present_);
        }
        for (auto& [name, state] : left)
            state->gone = true;
        callback_({QByteArray(), Event::Unsubscribed});
    }

    // Compares the dock with what was there: each device that went is reported before its
    // reads start failing, so a connecter learns of the loss no later than its transfer does.
    void rescan() {
        std::map<QByteArray, bool> now;
        if (DIR* d = ::opendir(QFile::encodeName(dock_).constData())) {
            while (const dirent* e = ::readdir(d)) {
                const QByteArray name(e->d_name);
                struct stat st {};
                if (name == "." || name == ".." ||
                    ::fstatat(::dirfd(d), name.constData(), &st, AT_SYMLINK_NOFOLLOW) != 0 ||
                    !S_ISDIR(st.st_mode))
                    continue;
                now.emplace(name, true);
            }
            ::closedir(d);
        }
        std::vector<std::shared_ptr<DeviceState>> gone, came;
        {
            std::lock_guard lock(mutex_);
            for (auto it = present_.begin(); it != present_.end();) {
                if (now.count(it->first)) {
                    // What its ini says now: a device trusted meanwhile arrives again.
                    const auto fresh = readState(it->first);
                    it->second->locked = fresh->locked.load();
                    if (fresh->paired && !it->second->paired.exchange(true))
                        came.push_back(it->second);
                    else if (!fresh->paired)
                        it->second->paired = false;
                    ++it;
                } else {
                    gone.push_back(it->second);
                    it = present_.erase(it);
                }
            }
            for (const auto& [name, unused] : now) {
                if (present_.count(name))
                    continue;
                auto state = readState(name);
                present_.emplace(name, state);
                came.push_back(state);
            }
        }
        // A device is gone before anyone hears so: a listener that reacts at once must find
        // its reads failing, as on a pulled cable.
        for (auto& state : gone) {
            state->gone = true;
            callback_({state->name, Event::Disconnected});
        }
        for (auto& state : came)
            callback_({state->name, Event::Connected});
    }

    std::shared_ptr<DeviceState> readState(const QByteArray& name) const {
        auto state = std::make_shared<DeviceState>();
        state->name = name;
        state->folder = QFile::encodeName(dock_) + '/' + name;
        // A name that is not valid text has no ini file that can be named: the defaults apply.
        const IniFile ini(QFile::decodeName(state->folder) + QStringLiteral(".ini"));
        const QString section = QStringLiteral("Device");
        state->model = ini.readString(section, QStringLiteral("ModelName"), state->model);
        state->version =
            ini.readString(section, QStringLiteral("ProductVersion"), QString::fromLatin1(state->version))
                .toLatin1();
        state->paired = ini.readBool(section, QStringLiteral("Paired"), true);
        state->locked = ini.readBool(section, QStringLiteral("Locked"), false);
        state->recovery = ini.readBool(section, QStringLiteral("Recovery"), false);
        state->readDelayMs = std::clamp(ini.readInteger(section, QStringLiteral("ReadDelay"), 0), 0, 10000);
        state->shrinkFile = ini.readString(section, QStringLiteral("ShrinkFile"), {}).toUtf8();
        state->shrinkTimes = ini.readInteger(section, QStringLiteral("ShrinkTimes"), -1);
        state->changeAfter = ini.readString(section, QStringLiteral("ChangeAfter"), {}).toUtf8();
        state->changeTo = QFile::encodeName(ini.readString(section, QStringLiteral("ChangeTo"), {}));
        return state;
    }

    QString dock_;
    Fd inotify_;
    Fd wake_;
    std::thread watcher_;
    Callback callback_;
    std::mutex mutex_;
    std::map<QByteArray, std::shared_ptr<DeviceState>> present_;
    quint32 lastId_ = 0;
};

} // namespace

std::unique_ptr<DeviceLibrary> makeSimulatedLibrary(const QString& dock, QString* error) {
    struct stat st {};
    if (dock.isEmpty() || ::stat(QFile::encodeName(dock).constData(), &st) != 0 || !S_ISDIR(st.st_mode)) {
        if (error)
            *error = QStringLiteral("KORVID_SIMULATED_DEVICES does not name a folder");
        return nullptr;
    }
    return std::make_unique<SimulatedLibrary>(dock);
}

} // namespace korvid::device
