#include "TouchSource.h"

#include "DeviceLibrary.h"
#include "FileIsReady.h"

#include <QFile>
#include <QTemporaryDir>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <stdexcept>
#include <vector>

namespace korvid::exporting {

namespace {

using namespace std::chrono_literals;

constexpr quint32 kReadChunk = 1u << 20;
// The file service's "object not found", the same code on both backends.
constexpr int kObjectNotFound = 8;
const QString kPrefix = QStringLiteral("touch:");

[[noreturn]] void fail(const QString& message) {
    throw std::runtime_error(message.toStdString());
}

// What the device library reports, kept until the source is done with the device.
struct Events {
    std::mutex mutex;
    std::condition_variable changed;
    std::vector<QByteArray> present; // in the order they came
    QByteArray served;               // the device being read; its loss is noted below
    std::atomic<bool> servedGone{false};
    std::chrono::steady_clock::time_point lastEvent = std::chrono::steady_clock::now();

    void take(const device::Notification& n) {
        std::lock_guard lock(mutex);
        lastEvent = std::chrono::steady_clock::now();
        if (n.event == device::Event::Connected) {
            if (std::find(present.begin(), present.end(), n.device) == present.end())
                present.push_back(n.device);
        } else {
            if (n.event == device::Event::Unsubscribed || n.device == served)
                servedGone = !served.isEmpty();
            std::erase(present, n.device);
        }
        changed.notify_all();
    }
};

QByteArray valueOf(const device::KeyValues& pairs, const QByteArray& key) {
    for (const auto& [k, v] : pairs)
        if (k == key)
            return v;
    return {};
}

// A path on the device from a colon path of the database. Steps that could climb out of the
// music folders are refused, although the file service keeps its clients inside its own root.
QByteArray devicePath(const QString& colonPath) {
    const QStringList parts = colonPath.split(QLatin1Char(':'), Qt::SkipEmptyParts);
    if (parts.isEmpty())
        return {};
    QByteArray path;
    for (const QString& part : parts) {
        if (part == QLatin1String(".") || part == QLatin1String("..") || part.contains(QLatin1Char('/')) ||
            part.contains(QChar(0)))
            return {};
        path += '/' + part.toUtf8();
    }
    return path;
}

class AfcFile : public SourceFile {
public:
    AfcFile(device::AfcConnection& afc, device::FileRef ref, qint64 size, qint64 modified,
            const std::atomic<bool>& gone)
        : afc_(afc), ref_(ref), size_(size), modified_(modified), gone_(gone) {}
    ~AfcFile() override { afc_.fileClose(ref_); }
    qint64 size() const override { return size_; }
    qint64 modified() const override { return modified_; }
    qint64 read(char* buffer, qint64 max) override {
        // Read to the size at open plus one byte: a file that grows is a size mismatch.
        max = std::min<qint64>({max, size_ + 1 - done_, qint64(kReadChunk)});
        if (max <= 0)
            return 0;
        if (gone_)
            throw std::runtime_error("the iPod touch was disconnected");
        quint32 length = quint32(max);
        if (const int e = afc_.fileRead(ref_, buffer, &length); e != 0)
            throw std::runtime_error(gone_ ? std::string("the iPod touch was disconnected")
                                           : "the device's file service failed (" + std::to_string(e) + ")");
        if (qint64(length) > max)
            throw std::runtime_error("the device answered with more than was asked");
        done_ += length;
        return length;
    }

private:
    device::AfcConnection& afc_;
    device::FileRef ref_;
    qint64 size_;
    qint64 modified_;
    qint64 done_ = 0;
    const std::atomic<bool>& gone_;
};

class TouchSource : public ExportSource {
public:
    TouchSource(const QString& text, int waitMs, const std::atomic<bool>* stop) {
        setStop(stop);
        const QByteArray wanted = text.startsWith(kPrefix) ? text.mid(kPrefix.size()).toUtf8() : QByteArray();
        QString error;
        library_ = device::DeviceLibrary::create(&error);
        if (!library_)
            fail(QStringLiteral("cannot reach the devices: ") + error);
        if (library_->subscribe([this](const device::Notification& n) { events_.take(n); }) != 0)
            fail(QStringLiteral("cannot reach the devices: the device service did not answer"));

        // Devices already plugged are reported at once, one by one: wait for the one named, or
        // for the reports to settle.
        const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(waitMs);
        std::vector<QByteArray> candidates;
        {
            std::unique_lock lock(events_.mutex);
            for (;;) {
                const auto now = std::chrono::steady_clock::now();
                const bool found = wanted.isEmpty()
                                       ? !events_.present.empty() && now - events_.lastEvent > 300ms
                                       : std::find(events_.present.begin(), events_.present.end(), wanted) !=
                                             events_.present.end();
                if (found || now >= until || stopping())
                    break;
                events_.changed.wait_for(lock, 50ms);
            }
            candidates = events_.present;
        }
        if (stopping())
            fail(QStringLiteral("stopped"));
        if (!wanted.isEmpty())
            candidates = std::find(candidates.begin(), candidates.end(), wanted) != candidates.end()
                             ? std::vector<QByteArray>{wanted}
                             : std::vector<QByteArray>{};
        QString why;
        for (const QByteArray& id : candidates)
            if (attach(id, !wanted.isEmpty(), why))
                return;
        if (!why.isEmpty())
            fail(why);
        fail(wanted.isEmpty() ? QStringLiteral("no iPod touch is connected")
                              : QStringLiteral("no device %1 is connected").arg(QString::fromUtf8(wanted)));
    }

    ~TouchSource() override {
        closeRange();
        afc_.reset();
        service_.reset();
        device_.reset();
        if (library_)
            library_->unsubscribe();
    }

    void loadLibrary(TiPod& ipod) override {
        // The touch keeps its music where the connecter fetches it from, and the suite reads the
        // copies in the same order: the touch's own library (iOS 5 and later, with its journal),
        // then the compressed database, then the plain one. An empty file is no database:
        // devices that keep their library elsewhere leave a 0-byte iTunesDB behind.
        using Form = TiPod::TouchDatabase;
        const QString library = QLatin1String(TiPod::kMediaLibraryCopy);
        const struct {
            Form form;
            QList<Member> files;
        } forms[] = {
            {Form::MediaLibrary,
             {{"/iTunes_Control/iTunes/MediaLibrary.sqlitedb", library, true},
              {"/iTunes_Control/iTunes/MediaLibrary.sqlitedb-wal", library + QStringLiteral("-wal"), false}}},
            {Form::Compressed, {{"/iTunes_Control/iTunes/iTunesCDB", QStringLiteral("icdbt.ant"), true}}},
            {Form::Plain, {{"/iTunes_Control/iTunes/iTunesDB", QStringLiteral("idbt.ant"), true}}},
        };
        for (const auto& [form, files] : forms) {
            qint64 size = 0, modified = 0;
            if (!statPath(files[0].device, size, modified) || size == 0)
                continue;
            auto dir = std::make_unique<QTemporaryDir>();
            if (!dir->isValid())
                fail(QStringLiteral("cannot make a temporary folder: ") + dir->errorString());
            const QString folder = dir->path() + QLatin1Char('/');
            fetchSet(files, folder);
            load(ipod, folder, form);
            // The album art is read from the very copy the songs came from, later.
            if (form == Form::MediaLibrary) {
                libraryCopy_ = folder + library;
                libraryFolder_ = std::move(dir);
            }
            return;
        }
        if (events_.servedGone)
            fail(QStringLiteral("the iPod touch was disconnected"));
        fail(QString::fromLatin1(kNoTouchLibrary));
    }

    std::unique_ptr<SourceFile> open(const QString& colonPath, QString& error) override {
        const QByteArray path = devicePath(colonPath);
        if (path.isEmpty()) {
            error = QStringLiteral("not a path on the player");
            return nullptr;
        }
        return openPath(path, error);
    }

    bool stat(const QString& colonPath, qint64& size, qint64& modified) override {
        const QByteArray path = devicePath(colonPath);
        return !path.isEmpty() && statPath(path, size, modified);
    }

    QString location() const override { return kPrefix + QString::fromUtf8(id_); }

    QString controlFolder() const override { return QStringLiteral("iTunes_Control"); }

    QString mediaLibraryCopy() const override { return libraryCopy_; }

    QByteArray readRange(const QString& colonPath, qint64 offset, qint64 size, QString& error) override {
        const QByteArray path = devicePath(colonPath);
        if (path.isEmpty()) {
            error = QStringLiteral("not a path on the player");
            return {};
        }
        if (path != rangePath_) {
            closeRange();
            qint64 modified = 0;
            int result = 0;
            if (!statPath(path, rangeSize_, modified, &result) || afc_->fileOpen(path, &rangeRef_) != 0) {
                error = events_.servedGone ? QStringLiteral("the iPod touch was disconnected")
                                           : QStringLiteral("not found on the player");
                rangeRef_ = 0;
                return {};
            }
            rangePath_ = path;
        }
        if (offset < 0 || size < 0 || offset > rangeSize_ || size > rangeSize_ - offset) {
            error = QStringLiteral("the picture lies outside its file on the player");
            return {};
        }
        if (events_.servedGone || afc_->fileSeek(rangeRef_, offset) != 0) {
            error = QStringLiteral("the iPod touch was disconnected");
            closeRange();
            return {};
        }
        QByteArray bytes(qsizetype(size), Qt::Uninitialized);
        qint64 got = 0;
        while (got < size) {
            quint32 length = quint32(std::min<qint64>(size - got, kReadChunk));
            if (events_.servedGone || afc_->fileRead(rangeRef_, bytes.data() + got, &length) != 0 ||
                length == 0 || qint64(length) > size - got) {
                error = events_.servedGone ? QStringLiteral("the iPod touch was disconnected")
                                           : QStringLiteral("the device's file service failed");
                closeRange();
                return {};
            }
            got += length;
        }
        return bytes;
    }

    QStringList list(const QString& colonFolder) override {
        const QByteArray path = devicePath(colonFolder);
        QStringList names;
        device::DirectoryRef dir = 0;
        if (path.isEmpty() || events_.servedGone || afc_->directoryOpen(path, &dir) != 0)
            return names;
        QByteArray name;
        // A listing ends at its end, or after more names than any camera roll holds.
        while (names.size() < kMaxListing && afc_->directoryRead(dir, &name) == 0 && !name.isNull()) {
            if (name != "." && name != "..")
                names.append(QString::fromUtf8(name));
        }
        afc_->directoryClose(dir);
        return names;
    }

private:
    static constexpr qsizetype kMaxListing = 200000;

    void closeRange() {
        if (rangeRef_ != 0 && afc_)
            afc_->fileClose(rangeRef_);
        rangeRef_ = 0;
        rangePath_.clear();
    }

    bool attach(const QByteArray& id, bool named, QString& why) {
        auto device = library_->device(id);
        const QString name = QString::fromUtf8(id);
        if (!device || device->connect() != 0) {
            why = QStringLiteral("cannot connect to the device %1").arg(name);
            return false;
        }
        // Pairing is the user's business: an unpaired device is reported, never paired here.
        if (!device->isPaired() || device->validatePairing() != 0) {
            why = QStringLiteral("the device %1 does not trust this computer; unlock it, tap Trust and try "
                                 "again")
                      .arg(name);
            return false;
        }
        std::unique_ptr<device::Service> service;
        std::unique_ptr<device::AfcConnection> afc;
        if (device->startSession() != 0 || device->startService(device::kAfcService, &service) != 0 ||
            !service || device->openAfc(*service, &afc) != 0 || !afc) {
            why = QStringLiteral("the device %1 does not offer its file service").arg(name);
            return false;
        }
        device::KeyValues info;
        const bool iPod = afc->deviceInfo(&info) == 0 && valueOf(info, "Model").contains("iPod");
        // Without a name only an iPod is taken, as the music window does.
        if (!iPod && !named)
            return false;
        {
            std::lock_guard lock(events_.mutex);
            events_.served = id;
            // Gone already: the removal may have come before the name was noted.
            events_.servedGone =
                std::find(events_.present.begin(), events_.present.end(), id) == events_.present.end();
        }
        id_ = id;
        device_ = std::move(device);
        service_ = std::move(service);
        afc_ = std::move(afc);
        return true;
    }

    // A database file and the journal that goes with it.
    struct Member {
        QByteArray device;
        QString local;
        bool required = true;
    };

    // The members into `folder`, as one set: read again (three times in all) while any of them
    // changes between the look before the first and the look after the last (a library the
    // touch writes to meanwhile), as the connecter does.
    void fetchSet(const QList<Member>& files, const QString& folder) {
        constexpr int kAttempts = 3;
        auto stamps = [&] {
            QList<device::FileStamp> all;
            for (const Member& m : files) {
                if (events_.servedGone)
                    fail(QStringLiteral("the iPod touch was disconnected"));
                device::FileStamp stamp;
                device::fileStamp(*afc_, m.device, &stamp);
                all << stamp;
            }
            return all;
        };
        for (int attempt = 1;; ++attempt) {
            const QList<device::FileStamp> before = stamps();
            bool whole = true;
            for (qsizetype i = 0; i < files.size() && whole; ++i) {
                const QString local = folder + files[i].local;
                QFile::remove(local);
                if (before[i].size == 0 || (before[i].size < 0 && !files[i].required))
                    continue;
                whole = fetch(files[i].device, local);
            }
            if (whole && stamps() == before)
                return;
            if (attempt == kAttempts)
                fail(QStringLiteral("cannot read the music database: it kept changing on the iPod touch"));
        }
    }

    // The whole of a device file into a new local file, a piece at a time; a stop is heard
    // between the pieces. False when the file changed size while it was read.
    bool fetch(const QByteArray& path, const QString& local) {
        QString error;
        auto file = openPath(path, error);
        if (!file)
            fail(QStringLiteral("cannot read the music database: ") + error);
        if (file->size() > kMaxWholeFileBytes)
            fail(QStringLiteral("the music database is larger than any player's"));
        QFile out(local);
        if (!out.open(QIODevice::WriteOnly | QIODevice::NewOnly))
            fail(QStringLiteral("cannot write a temporary copy of the database: ") + out.errorString());
        const std::unique_ptr<char[]> buffer(new char[kReadChunk]);
        qint64 got = 0;
        try {
            for (;;) {
                if (stopping())
                    fail(QStringLiteral("stopped"));
                const qint64 n = file->read(buffer.get(), kReadChunk);
                if (n == 0)
                    break;
                got += n;
                if (out.write(buffer.get(), n) != n)
                    fail(QStringLiteral("cannot write a temporary copy of the database: ") +
                         out.errorString());
            }
        } catch (const std::exception& e) {
            fail(QStringLiteral("cannot read the music database: ") + QString::fromLocal8Bit(e.what()));
        }
        if (!out.flush())
            fail(QStringLiteral("cannot write a temporary copy of the database: ") + out.errorString());
        return got == file->size();
    }

    bool statPath(const QByteArray& path, qint64& size, qint64& modified, int* result = nullptr) {
        if (events_.servedGone)
            return false;
        device::KeyValues info;
        const int e = afc_->fileInfo(path, &info);
        if (result)
            *result = e;
        if (e != 0 || valueOf(info, "st_ifmt") != "S_IFREG")
            return false;
        bool ok = false;
        size = valueOf(info, "st_size").toLongLong(&ok);
        if (!ok || size < 0)
            return false;
        // Nanoseconds on the device; the record keeps seconds as the other sources do.
        modified = valueOf(info, "st_mtime").toLongLong() / 1000000000;
        return true;
    }

    std::unique_ptr<SourceFile> openPath(const QByteArray& path, QString& error) {
        qint64 size = 0, modified = 0;
        if (events_.servedGone) {
            error = QStringLiteral("the iPod touch was disconnected");
            return nullptr;
        }
        int result = 0;
        if (!statPath(path, size, modified, &result)) {
            if (events_.servedGone)
                error = QStringLiteral("the iPod touch was disconnected");
            else if (result == 0 || result == kObjectNotFound)
                error = QStringLiteral("not found on the player");
            else
                error = QStringLiteral("the device's file service failed (%1)").arg(result);
            return nullptr;
        }
        device::FileRef ref = 0;
        if (const int e = afc_->fileOpen(path, &ref); e != 0) {
            error = events_.servedGone ? QStringLiteral("the iPod touch was disconnected")
                                       : QStringLiteral("cannot open on the device (%1)").arg(e);
            return nullptr;
        }
        return std::make_unique<AfcFile>(*afc_, ref, size, modified, events_.servedGone);
    }

    // The loader reads the private copies in `folder` as the music window reads a connecter's.
    static void load(TiPod& ipod, const QString& folder, TiPod::TouchDatabase form) {
        QString error;
        ipod.setProcessInstalledPath(folder);
        ipod.setErrorReporter([&error](const QString& text) { error = text; });
        try {
            if (ipod.loadtouchdatabase() != form)
                error = QStringLiteral("its copy is not whole");
        } catch (const std::exception& e) {
            error = QString::fromLocal8Bit(e.what());
        }
        ipod.setErrorReporter({});
        ipod.setProcessInstalledPath(QString());
        if (error.isEmpty())
            return;
        for (const QString name :
             {QLatin1String(TiPod::kMediaLibraryCopy), QLatin1String("icdbt.ant"), QLatin1String("idbt.ant")})
            error.replace(folder + name, QStringLiteral("database"));
        fail(QStringLiteral("cannot read the music database: ") + error);
    }

    Events events_;
    std::unique_ptr<device::DeviceLibrary> library_;
    std::unique_ptr<device::Device> device_;
    std::unique_ptr<device::Service> service_;
    std::unique_ptr<device::AfcConnection> afc_;
    QByteArray id_;
    std::unique_ptr<QTemporaryDir> libraryFolder_; // the library's copy, while the source is
    QString libraryCopy_;
    // A store is read a picture at a time: the file last read stays open.
    QByteArray rangePath_;
    device::FileRef rangeRef_ = 0;
    qint64 rangeSize_ = 0;
};

} // namespace

bool isTouchSource(const QString& text) {
    return text == QLatin1String("touch") || text.startsWith(kPrefix);
}

std::unique_ptr<ExportSource> openTouchSource(const QString& text, int waitMs,
                                              const std::atomic<bool>* stop) {
    return std::make_unique<TouchSource>(text, waitMs, stop);
}

} // namespace korvid::exporting
