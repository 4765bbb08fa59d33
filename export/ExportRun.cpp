#include "ExportRun.h"

#include "SafeFiles.h"

#include <QDir>
#include <QFileInfo>
#include <QHash>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRandomGenerator>

#include <xxhash.h>

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <thread>

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

namespace korvid::exporting {

namespace {

constexpr qint64 kChunk = qint64(4) << 20;
// A journal larger than this was not written by us for any player that exists.
constexpr qint64 kMaxJournalBytes = qint64(512) << 20;

[[noreturn]] void fail(const QString& message) {
    throw std::runtime_error(message.toStdString());
}

QString systemError() {
    return QString::fromLocal8Bit(std::strerror(errno));
}

struct Fd {
    int fd = -1;
    Fd() = default;
    explicit Fd(int value) : fd(value) {}
    Fd(Fd&& o) noexcept : fd(std::exchange(o.fd, -1)) {}
    Fd& operator=(Fd&& o) noexcept {
        std::swap(fd, o.fd);
        return *this;
    }
    ~Fd() {
        if (fd >= 0)
            ::close(fd);
    }
};

// What the journal says about one finished item.
struct Done {
    QString target;
    qint64 sourceSize = -1;
    qint64 sourceModified = 0;
    quint64 hash = 0;
    qint64 targetSize = -1;
    qint64 targetModifiedNs = 0;
    quint64 device = 0;
    quint64 inode = 0;
    qint64 birthNs = 0; // 0 where the file system keeps no birth time
};

qint64 mtimeNs(const struct stat& st) {
    return qint64(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
}

// When the file `name` in `dirFd` came to be. A file deleted and made anew can get the inode
// number of the old one back; it cannot get its birth time. 0 where the file system has none.
qint64 birthNs(int dirFd, const char* name) {
    struct statx stx {};
    if (::statx(dirFd, name, AT_SYMLINK_NOFOLLOW, STATX_BTIME, &stx) != 0 || !(stx.stx_mask & STATX_BTIME))
        return 0;
    return qint64(stx.stx_btime.tv_sec) * 1000000000 + stx.stx_btime.tv_nsec;
}

// Whether a file is still the one a record names, as far as its birth tells.
bool sameBirth(const Done& d, int dirFd, const char* name) {
    return d.birthNs == 0 || birthNs(dirFd, name) == d.birthNs;
}

bool writeAll(int fd, const char* data, qint64 length) {
    while (length > 0) {
        const ssize_t n = ::write(fd, data, size_t(length));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        data += n;
        length -= n;
    }
    return true;
}

bool isPlainRelative(const QString& path) {
    const QStringList parts = path.split(QLatin1Char('/'));
    return std::all_of(parts.begin(), parts.end(), [](const QString& p) { return isPlainFileName(p); });
}

class Journal {
public:
    // Reads what earlier runs recorded; opens it for appending unless `readOnly`.
    Journal(int destFd, bool readOnly) : destFd_(destFd) {
        Fd in(::openat(destFd, kJournalName, O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK));
        if (in.fd < 0 && errno != ENOENT)
            fail(QStringLiteral("cannot read the export record %1: %2")
                     .arg(QLatin1String(kJournalName), systemError()));
        if (in.fd >= 0)
            read(in.fd);
        if (readOnly)
            return;
        out_ = Fd(::openat(destFd, kJournalName,
                           O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK, 0644));
        struct stat st {};
        if (out_.fd < 0 || ::fstat(out_.fd, &st) != 0 || !S_ISREG(st.st_mode))
            fail(QStringLiteral("cannot write the export record %1: %2")
                     .arg(QLatin1String(kJournalName),
                          out_.fd < 0 ? systemError() : QStringLiteral("not a plain file")));
    }

    const Done* find(const QString& key) const {
        const auto it = done_.constFind(key);
        return it == done_.constEnd() ? nullptr : &*it;
    }
    const QStringList& temporaries() const { return temps_; }

    void noteTemporary(const QString& path) { append(QJsonObject{{QStringLiteral("tmp"), path}}); }
    void noteDone(const QString& key, const Done& d) {
        done_.insert(key, d);
        append(toJson(key, d));
    }
    void forget(const QString& key) { done_.remove(key); }

    // Rewrites the record with only what holds now, so it does not grow with every run.
    void compact() {
        // A run that found everything done leaves the record as it is: rewriting it would be
        // most of the cost of a run with nothing to do.
        if (out_.fd < 0 || (!appended_ && temps_.isEmpty()))
            return;
        QByteArray text;
        for (auto it = done_.constBegin(); it != done_.constEnd(); ++it)
            text += QJsonDocument(toJson(it.key(), *it)).toJson(QJsonDocument::Compact) + '\n';
        const QByteArray fresh = QByteArray(kJournalName) + ".new";
        ::unlinkat(destFd_, fresh.constData(), 0);
        Fd out(
            ::openat(destFd_, fresh.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644));
        if (out.fd < 0 || !writeAll(out.fd, text.constData(), text.size()) || ::fsync(out.fd) != 0) {
            ::unlinkat(destFd_, fresh.constData(), 0);
            return; // the appended record stays valid
        }
        ::renameat(destFd_, fresh.constData(), destFd_, kJournalName);
    }

    void sync() {
        if (out_.fd >= 0 && appended_)
            ::fdatasync(out_.fd);
    }

private:
    static QJsonObject toJson(const QString& key, const Done& d) {
        return {{QStringLiteral("k"), key},
                {QStringLiteral("t"), d.target},
                {QStringLiteral("ss"), QString::number(d.sourceSize)},
                {QStringLiteral("sm"), QString::number(d.sourceModified)},
                {QStringLiteral("h"), QString::number(d.hash, 16)},
                {QStringLiteral("ts"), QString::number(d.targetSize)},
                {QStringLiteral("tm"), QString::number(d.targetModifiedNs)},
                {QStringLiteral("dv"), QString::number(d.device)},
                {QStringLiteral("in"), QString::number(d.inode)},
                {QStringLiteral("bt"), QString::number(d.birthNs)}};
    }

    void read(int fd) {
        struct stat st {};
        if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_size > kMaxJournalBytes)
            fail(QStringLiteral("the export record %1 is not one this program wrote")
                     .arg(QLatin1String(kJournalName)));
        QByteArray bytes(qsizetype(st.st_size), Qt::Uninitialized);
        qint64 got = 0;
        while (got < bytes.size()) {
            const ssize_t n = ::read(fd, bytes.data() + got, size_t(bytes.size() - got));
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
                break;
            got += n;
        }
        bytes.truncate(got);
        // A line cut short by an interruption is ignored: the worst it costs is a copy. A file
        // of that name holding no line of ours is someone else's, and is not appended to.
        bool ours = bytes.isEmpty();
        for (const QByteArray& line : bytes.split('\n')) {
            const QJsonObject o = QJsonDocument::fromJson(line).object();
            ours = ours || !o.isEmpty();
            if (o.contains(QStringLiteral("tmp"))) {
                temps_.append(o.value(QStringLiteral("tmp")).toString());
                continue;
            }
            const QString key = o.value(QStringLiteral("k")).toString();
            if (key.isEmpty())
                continue;
            auto num = [&o](const char* name) {
                return o.value(QLatin1String(name)).toString().toLongLong();
            };
            Done d;
            d.target = o.value(QStringLiteral("t")).toString();
            if (!isPlainRelative(d.target))
                continue;
            d.sourceSize = num("ss");
            d.sourceModified = num("sm");
            d.hash = o.value(QStringLiteral("h")).toString().toULongLong(nullptr, 16);
            d.targetSize = num("ts");
            d.targetModifiedNs = num("tm");
            d.device = quint64(num("dv"));
            d.inode = quint64(num("in"));
            d.birthNs = o.contains(QStringLiteral("bt")) ? num("bt") : 0;
            done_.insert(key, d);
        }
        if (!ours)
            fail(QStringLiteral("%1 in the target folder is not a record this program wrote; move it away")
                     .arg(QLatin1String(kJournalName)));
    }

    void append(const QJsonObject& o) {
        if (out_.fd < 0)
            return;
        const QByteArray line = QJsonDocument(o).toJson(QJsonDocument::Compact) + '\n';
        writeAll(out_.fd, line.constData(), line.size());
        appended_ = true;
    }

    int destFd_;
    Fd out_;
    QHash<QString, Done> done_;
    QStringList temps_;
    bool appended_ = false;
};

// The folder of a target below dest, opened without following any link on the way; created
// when `create`. -1 with `error` set when a step is not a plain folder.
Fd openFolder(int destFd, const QString& relativeFolder, bool create, QString& error) {
    Fd dir(::fcntl(destFd, F_DUPFD_CLOEXEC, 0));
    for (const QString& part : relativeFolder.split(QLatin1Char('/'), Qt::SkipEmptyParts)) {
        if (!isPlainFileName(part)) {
            error = QStringLiteral("bad folder name");
            return Fd();
        }
        const QByteArray name = QFile::encodeName(part);
        int next = ::openat(dir.fd, name.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (next < 0 && errno == ENOENT && create) {
            if (::mkdirat(dir.fd, name.constData(), 0755) != 0 && errno != EEXIST) {
                error = QStringLiteral("cannot make folder %1: %2").arg(part, systemError());
                return Fd();
            }
            next = ::openat(dir.fd, name.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        }
        if (next < 0) {
            error = errno == ENOTDIR || errno == ELOOP
                        ? QStringLiteral("%1 is in the way: it is not a plain folder").arg(part)
                        : QStringLiteral("cannot open folder %1: %2").arg(part, systemError());
            return Fd();
        }
        dir = Fd(next);
    }
    return dir;
}

// A path that reaches into an open folder whatever links its ancestors grow meanwhile; the
// suite's file helpers then work inside exactly that folder.
QString pathIn(int dirFd) {
    return QStringLiteral("/proc/self/fd/%1/").arg(dirFd);
}

QString nameOf(const QString& relative) {
    return relative.mid(relative.lastIndexOf(QLatin1Char('/')) + 1);
}

// Reads a file through its descriptor from the start and hashes it; false on a read error.
bool hashFile(int fd, char* buffer, qint64 bufferSize, quint64& hash, qint64& size) {
    std::unique_ptr<XXH3_state_t, decltype(&XXH3_freeState)> state(XXH3_createState(), XXH3_freeState);
    XXH3_64bits_reset(state.get());
    size = 0;
    for (;;) {
        const ssize_t n = ::pread(fd, buffer, size_t(bufferSize), off_t(size));
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return false;
        if (n == 0)
            break;
        XXH3_64bits_update(state.get(), buffer, size_t(n));
        size += n;
    }
    hash = XXH3_64bits_digest(state.get());
    return true;
}

bool hashFile(int fd, QByteArray& buffer, quint64& hash, qint64& size) {
    return hashFile(fd, buffer.data(), buffer.size(), hash, size);
}

// A buffer that direct I/O accepts: aligned to a page, a whole number of pages long.
struct AlignedBuffer {
    static constexpr size_t kAlign = 4096;
    char* data = static_cast<char*>(std::aligned_alloc(kAlign, size_t(kChunk)));
    AlignedBuffer() = default;
    AlignedBuffer(const AlignedBuffer&) = delete;
    AlignedBuffer& operator=(const AlignedBuffer&) = delete;
    ~AlignedBuffer() { std::free(data); }
};

class MemoryFile : public SourceFile {
public:
    explicit MemoryFile(const QByteArray& bytes) : bytes_(bytes) {}
    qint64 size() const override { return bytes_.size(); }
    qint64 modified() const override { return 0; }
    qint64 read(char* buffer, qint64 max) override {
        const qint64 n = std::min<qint64>(max, bytes_.size() - done_);
        std::memcpy(buffer, bytes_.constData() + done_, size_t(n));
        done_ += n;
        return n;
    }

private:
    const QByteArray& bytes_;
    qint64 done_ = 0;
};

// Refuses a chosen folder on the player itself: nothing is ever written to a player.
void refuseInsideSource(const QString& dest, const QString& source) {
    QString existing = QDir::cleanPath(QDir(dest).absolutePath());
    while (!QFileInfo::exists(existing) && existing != QLatin1String("/"))
        existing = QFileInfo(existing).path();
    const QString real = QFileInfo(existing).canonicalFilePath();
    const QString player = QFileInfo(source).canonicalFilePath();
    if (!real.isEmpty() && !player.isEmpty() &&
        (real == player || real.startsWith(player + QLatin1Char('/'))))
        fail(QStringLiteral("the target folder %1 lies on the player; choose a folder on the computer")
                 .arg(dest));
}

// A copy written whole under its temporary name, waiting to be read back and put in place.
struct Pending {
    const ExportItem* item = nullptr;
    FileResult result;
    std::optional<Done> previous; // the record of the target an earlier run wrote, if any
    Fd dir;
    QString folder; // of the target, below dest, with its trailing '/'
    QString in;     // pathIn(dir)
    QByteArray tempName;
    Fd out;
    quint64 sourceHash = 0;
    qint64 expected = 0;
    qint64 sourceModified = 0;
    // Filled by the checker.
    bool checked = false;
    QString error;
};

// Flushes copies and reads them back from the disk on a thread of its own, so that the next
// file is read from the player while the last one is written out and compared.
class Checker {
public:
    Checker() : thread_([this] { loop(); }) {}
    ~Checker() {
        {
            std::lock_guard lock(mutex_);
            quit_ = true;
        }
        wake_.notify_all();
        thread_.join();
    }
    void submit(Pending* p) {
        {
            std::lock_guard lock(mutex_);
            queue_.push_back(p);
        }
        wake_.notify_all();
    }
    void wait(const Pending* p) {
        std::unique_lock lock(mutex_);
        done_.wait(lock, [p] { return p->checked; });
    }
    bool isChecked(const Pending* p) {
        std::lock_guard lock(mutex_);
        return p->checked;
    }

private:
    void loop() {
        for (;;) {
            Pending* p = nullptr;
            {
                std::unique_lock lock(mutex_);
                wake_.wait(lock, [this] { return quit_ || !queue_.empty(); });
                if (queue_.empty())
                    return;
                p = queue_.front();
                queue_.pop_front();
            }
            QString error = check(*p);
            {
                std::lock_guard lock(mutex_);
                p->error = std::move(error);
                p->checked = true;
            }
            done_.notify_all();
        }
    }

    // Reads the bytes back from the disk, not from memory: that is what the check is for.
    // Direct reads come from the disk without passing through (or evicting) the page cache;
    // where the file system has none, the cached pages are dropped and read through it.
    QString check(const Pending& p) {
        if (::fdatasync(p.out.fd) != 0)
            return QStringLiteral("write error: ") + systemError();
        quint64 hash = 0;
        qint64 size = 0;
        bool read = false;
        if (buffer_.data) {
            const Fd direct(
                ::openat(p.dir.fd, p.tempName.constData(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_DIRECT));
            read = direct.fd >= 0 && hashFile(direct.fd, buffer_.data, kChunk, hash, size);
        }
        if (!read) {
            ::posix_fadvise(p.out.fd, 0, 0, POSIX_FADV_DONTNEED);
            const Fd back(::openat(p.dir.fd, p.tempName.constData(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
            if (back.fd < 0 || !hashFile(back.fd, fallback_, hash, size))
                return QStringLiteral("cannot read the copy back: ") + systemError();
        }
        if (size != p.expected || hash != p.sourceHash)
            return QStringLiteral("the copy read back differs from the player's file");
        return {};
    }

    AlignedBuffer buffer_;
    QByteArray fallback_{qsizetype(kChunk), Qt::Uninitialized};
    std::mutex mutex_;
    std::condition_variable wake_, done_;
    std::deque<Pending*> queue_;
    bool quit_ = false;
    std::thread thread_; // last: it starts once the rest is ready
};

// Copies waiting for their check: enough to keep the disk busy while the next file is read,
// few enough that a stop or a kill leaves little to redo.
constexpr size_t kMaxInFlight = 8;
constexpr qint64 kMaxInFlightBytes = qint64(256) << 20;
// Writeback of a copy is started every this many bytes, so that its flush has little left to do.
constexpr qint64 kWritebackStep = qint64(8) << 20;

class Runner {
public:
    Runner(const ExportPlan& plan, ExportSource& source, const QString& dest, const RunOptions& options)
        : plan_(plan), source_(source), options_(options), buffer_(qsizetype(kChunk), Qt::Uninitialized) {
        refuseInsideSource(dest, source.location());
        if (!options.dryRun && !QDir().mkpath(dest))
            fail(QStringLiteral("cannot make the target folder %1").arg(dest));
        dest_ = Fd(::open(QFile::encodeName(dest).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        if (dest_.fd < 0 && !(options.dryRun && errno == ENOENT))
            fail(QStringLiteral("cannot open the target folder %1: %2").arg(dest, systemError()));
        if (dest_.fd >= 0)
            journal_ = std::make_unique<Journal>(dest_.fd, options.dryRun);
    }

    RunSummary run() {
        if (journal_ && !options_.dryRun)
            removeTemporaries();
        struct Planned {
            qint64 size = -1;
            qint64 modified = 0;
        };
        QVector<Planned> sources(plan_.items.size());
        for (qsizetype i = 0; i < plan_.items.size(); ++i) {
            const ExportItem& item = plan_.items[i];
            if (item.isPlaylist())
                sources[i].size = item.content.size();
            else if (!source_.stat(item.source, sources[i].size, sources[i].modified))
                sources[i].size = -1;
            progress_.bytesTotal += std::max<qint64>(0, sources[i].size);
        }
        progress_.filesTotal = int(plan_.items.size());
        report();

        for (qsizetype i = 0; i < plan_.items.size(); ++i) {
            if (stopping()) {
                summary_.stopped = true;
                break;
            }
            const ExportItem& item = plan_.items[i];
            std::unique_ptr<Pending> pending;
            FileResult result = one(item, sources[i].size, sources[i].modified, pending);
            if (pending) {
                inFlightBytes_ += pending->expected;
                checker().submit(pending.get());
                inFlight_.push_back(std::move(pending));
                while (inFlight_.size() > kMaxInFlight || inFlightBytes_ > kMaxInFlightBytes)
                    finishOldest();
            } else {
                // A stopped file is the last one heard of: the whole copies before it come first.
                if (result.status == FileResult::Stopped)
                    finishAll();
                deliver(result);
                if (result.status == FileResult::Stopped)
                    break;
            }
            while (!inFlight_.empty() && checker().isChecked(inFlight_.front().get()))
                finishOldest();
            ++progress_.filesDone;
            progress_.bytesDone = bytesBefore_ += std::max<qint64>(0, sources[i].size);
            report();
        }
        finishAll();
        if (journal_ && !options_.dryRun) {
            journal_->sync();
            journal_->compact();
        }
        return summary_;
    }

private:
    bool stopping() const { return options_.stop && options_.stop->load(); }
    void report() {
        if (options_.progress)
            options_.progress(progress_);
    }

    Checker& checker() {
        if (!checker_)
            checker_ = std::make_unique<Checker>();
        return *checker_;
    }

    void deliver(const FileResult& result) {
        switch (result.status) {
        case FileResult::Copied:
            ++summary_.copied;
            summary_.bytesCopied += result.bytes;
            break;
        case FileResult::UpToDate:
            ++summary_.upToDate;
            break;
        case FileResult::WouldCopy:
            ++summary_.wouldCopy;
            break;
        case FileResult::Failed:
            ++summary_.failed;
            break;
        case FileResult::Stopped:
            summary_.stopped = true;
            break;
        }
        if (options_.fileDone)
            options_.fileDone(result);
    }

    void finishOldest() {
        std::unique_ptr<Pending> p = std::move(inFlight_.front());
        inFlight_.pop_front();
        checker().wait(p.get());
        inFlightBytes_ -= p->expected;
        deliver(place(*p));
    }
    void finishAll() {
        while (!inFlight_.empty())
            finishOldest();
    }

    void removeTemporaries() {
        for (const QString& temp : journal_->temporaries()) {
            QString error;
            const Fd dir =
                openFolder(dest_.fd, temp.left(temp.lastIndexOf(QLatin1Char('/')) + 1), false, error);
            const QString name = nameOf(temp);
            if (dir.fd < 0 || !name.startsWith(QLatin1String(kTempPrefix)))
                continue;
            struct stat st {};
            const QByteArray encoded = QFile::encodeName(name);
            if (::fstatat(dir.fd, encoded.constData(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(st.st_mode))
                ::unlinkat(dir.fd, encoded.constData(), 0);
        }
    }

    bool stillCurrent(const Done& d, qint64 size, qint64 modified, const ExportItem& item) const {
        // One call for all the record compares: on a run with nothing to do this is most of
        // the work per file.
        struct statx stx {};
        const QByteArray target = QFile::encodeName(d.target);
        if (::statx(dest_.fd, target.constData(), AT_SYMLINK_NOFOLLOW, STATX_BASIC_STATS | STATX_BTIME,
                    &stx) != 0 ||
            !S_ISREG(stx.stx_mode))
            return false;
        const qint64 born = stx.stx_mask & STATX_BTIME
                                ? qint64(stx.stx_btime.tv_sec) * 1000000000 + stx.stx_btime.tv_nsec
                                : 0;
        if (quint64(makedev(stx.stx_dev_major, stx.stx_dev_minor)) != d.device || stx.stx_ino != d.inode ||
            qint64(stx.stx_size) != d.targetSize ||
            qint64(stx.stx_mtime.tv_sec) * 1000000000 + stx.stx_mtime.tv_nsec != d.targetModifiedNs ||
            (d.birthNs != 0 && born != d.birthNs))
            return false;
        if (item.isPlaylist())
            return d.hash == XXH3_64bits(item.content.constData(), size_t(item.content.size()));
        return d.sourceSize == size && d.sourceModified == modified;
    }

    // The file's result when it is settled here; otherwise `pending` holds its written copy.
    FileResult one(const ExportItem& item, qint64 size, qint64 modified, std::unique_ptr<Pending>& pending) {
        FileResult result;
        result.source = item.source;
        result.target = item.target;
        if (size < 0) {
            result.reason = QStringLiteral("not found on the player");
            return result;
        }
        const Done* done = journal_ ? journal_->find(item.key) : nullptr;
        if (done && stillCurrent(*done, size, modified, item)) {
            result.status = FileResult::UpToDate;
            result.target = done->target;
            return result;
        }
        if (options_.dryRun) {
            result.status = FileResult::WouldCopy;
            result.bytes = size;
            return result;
        }
        // A target an earlier run wrote may be replaced, and only while it is still that file.
        std::optional<Done> previous;
        if (done) {
            previous = *done;
            result.target = done->target;
        }
        return write(item, std::move(result), std::move(previous), pending);
    }

    FileResult write(const ExportItem& item, FileResult result, std::optional<Done> previous,
                     std::unique_ptr<Pending>& pending) {
        QString error;
        const QString folder = result.target.left(result.target.lastIndexOf(QLatin1Char('/')) + 1);
        Fd dir = openFolder(dest_.fd, folder, true, error);
        if (dir.fd < 0) {
            result.reason = error;
            return result;
        }
        const QString in = pathIn(dir.fd);

        std::unique_ptr<SourceFile> file;
        if (item.isPlaylist())
            file = std::make_unique<MemoryFile>(item.content);
        else
            file = source_.open(item.source, error);
        if (!file) {
            result.reason = error;
            return result;
        }

        const QString temp = QLatin1String(kTempPrefix) +
                             QString::number(QRandomGenerator::system()->generate64(), 16) +
                             QLatin1String(kTempSuffix);
        journal_->noteTemporary(folder + temp);
        QString tempPath = in + temp;
        Fd out(createNewFile(tempPath));
        if (out.fd < 0) {
            result.reason = QStringLiteral("cannot create a file in %1: %2")
                                .arg(folder.isEmpty() ? QStringLiteral(".") : folder, systemError());
            return result;
        }
        const QByteArray tempName = QFile::encodeName(tempPath.mid(in.size()));
        auto discard = [&] {
            ::unlinkat(dir.fd, tempName.constData(), 0);
        };

        std::unique_ptr<XXH3_state_t, decltype(&XXH3_freeState)> state(XXH3_createState(), XXH3_freeState);
        XXH3_64bits_reset(state.get());
        qint64 written = 0;
        qint64 flushed = 0;
        const qint64 expected = file->size();
        try {
            for (;;) {
                if (stopping()) {
                    discard();
                    result.status = FileResult::Stopped;
                    result.reason = QStringLiteral("stopped");
                    return result;
                }
                const qint64 n = file->read(buffer_.data(), buffer_.size());
                if (n == 0)
                    break;
                XXH3_64bits_update(state.get(), buffer_.constData(), size_t(n));
                if (!writeAll(out.fd, buffer_.constData(), n)) {
                    result.reason = QStringLiteral("write error: ") + systemError();
                    discard();
                    return result;
                }
                written += n;
                if (written - flushed >= kWritebackStep) {
                    ::sync_file_range(out.fd, flushed, written - flushed, SYNC_FILE_RANGE_WRITE);
                    flushed = written;
                }
                progress_.bytesDone = bytesBefore_ + std::min(written, expected);
                report();
            }
        } catch (const std::exception& e) {
            discard();
            result.reason =
                QStringLiteral("cannot read from the player: ") + QString::fromLocal8Bit(e.what());
            return result;
        }
        if (written != expected) {
            discard();
            result.reason = QStringLiteral("the file changed on the player while it was read");
            return result;
        }
        if (written > flushed)
            ::sync_file_range(out.fd, flushed, written - flushed, SYNC_FILE_RANGE_WRITE);

        pending = std::make_unique<Pending>();
        pending->item = &item;
        pending->result = std::move(result);
        pending->previous = std::move(previous);
        pending->dir = std::move(dir);
        pending->folder = folder;
        pending->in = in;
        pending->tempName = tempName;
        pending->out = std::move(out);
        pending->sourceHash = XXH3_64bits_digest(state.get());
        pending->expected = expected;
        pending->sourceModified = file->modified();
        return {};
    }

    // Gives a checked copy its final name and records it.
    FileResult place(Pending& p) {
        FileResult result = std::move(p.result);
        p.out = Fd();
        const int dirFd = p.dir.fd;
        auto discard = [&] {
            ::unlinkat(dirFd, p.tempName.constData(), 0);
        };
        if (!p.error.isEmpty()) {
            discard();
            result.reason = p.error;
            return result;
        }
        const QString name = nameOf(result.target);
        const QByteArray encodedName = QFile::encodeName(name);

        // An unrecorded file already under the name that holds these very bytes is this song
        // from a run cut off between placing it and recording it.
        struct stat there {};
        bool adopted = false;
        if (!p.previous && ::fstatat(dirFd, encodedName.constData(), &there, AT_SYMLINK_NOFOLLOW) == 0 &&
            S_ISREG(there.st_mode) && qint64(there.st_size) == p.expected) {
            Fd existing(
                ::openat(dirFd, encodedName.constData(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK));
            quint64 h = 0;
            qint64 s = 0;
            adopted = existing.fd >= 0 && hashFile(existing.fd, buffer_, h, s) && s == p.expected &&
                      h == p.sourceHash;
            if (adopted)
                discard();
        }

        QString placed = p.in + name;
        if (!adopted && !(p.previous && replaceOwn(dirFd, p.tempName, encodedName, *p.previous))) {
            if (!renameWithoutReplacing(p.in + QString::fromLocal8Bit(p.tempName), placed)) {
                result.reason = QStringLiteral("cannot put the file in place: ") + systemError();
                discard();
                return result;
            }
        }
        const QString finalName = placed.mid(p.in.size());
        result.target = p.folder + finalName;

        struct stat st {};
        const QByteArray encodedFinal = QFile::encodeName(finalName);
        if (::fstatat(dirFd, encodedFinal.constData(), &st, AT_SYMLINK_NOFOLLOW) == 0) {
            Done d;
            d.target = result.target;
            d.sourceSize = p.expected;
            d.sourceModified = p.sourceModified;
            d.hash = p.sourceHash;
            d.targetSize = qint64(st.st_size);
            d.targetModifiedNs = mtimeNs(st);
            d.device = quint64(st.st_dev);
            d.inode = quint64(st.st_ino);
            d.birthNs = birthNs(dirFd, encodedFinal.constData());
            journal_->noteDone(p.item->key, d);
        }
        result.status = adopted ? FileResult::UpToDate : FileResult::Copied;
        result.bytes = adopted ? 0 : p.expected;
        return result;
    }

    // Swaps the new file in for the one an earlier run wrote there, if it is still that file;
    // anything else under the name is put back as it was.
    static bool replaceOwn(int dirFd, const QByteArray& temp, const QByteArray& name, const Done& previous) {
        if (::renameat2(dirFd, temp.constData(), dirFd, name.constData(), RENAME_EXCHANGE) != 0)
            return false;
        struct stat st {};
        if (::fstatat(dirFd, temp.constData(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(st.st_mode) &&
            quint64(st.st_dev) == previous.device && quint64(st.st_ino) == previous.inode &&
            sameBirth(previous, dirFd, temp.constData())) {
            ::unlinkat(dirFd, temp.constData(), 0);
            return true;
        }
        ::renameat2(dirFd, temp.constData(), dirFd, name.constData(), RENAME_EXCHANGE);
        return false;
    }

    const ExportPlan& plan_;
    ExportSource& source_;
    const RunOptions& options_;
    Fd dest_;
    std::unique_ptr<Journal> journal_;
    QByteArray buffer_;
    Progress progress_;
    qint64 bytesBefore_ = 0;
    RunSummary summary_;
    std::deque<std::unique_ptr<Pending>> inFlight_;
    qint64 inFlightBytes_ = 0;
    std::unique_ptr<Checker> checker_; // last: its thread ends before the copies it checks go
};

} // namespace

RunSummary runExport(const ExportPlan& plan, ExportSource& source, const QString& dest,
                     const RunOptions& options) {
    return Runner(plan, source, dest, options).run();
}

} // namespace korvid::exporting
