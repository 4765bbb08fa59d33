// The connecter host's fetches: one device file into a local file created new, and an
// arrival's set of files that take their local names only together and only whole.

#include "ConnecterHost.h"

#include <QDir>
#include <QFile>

#include <cerrno>
#include <cstring>
#include <memory>
#include <optional>

#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

namespace korvid::connecter {

namespace {

constexpr quint32 kChunk = 1048576;
constexpr int kSetAttempts = 3;
// The file service's answers about a file itself (invalid argument, not found, a folder,
// permission denied), the same codes in both backends: any other error may be a device that went.
bool aboutTheFile(int error) {
    return error >= 7 && error <= 10;
}

// Creates the local file new. Nothing already there is truncated or replaced, and a symbolic
// link under the name is not followed: the bytes go to a file of this fetch or nowhere.
int createNew(const QByteArray& path) {
    return ::open(path.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC, 0644);
}

// 0, or the error that stopped the write.
int writeAll(int fd, const char* data, size_t size) {
    while (size > 0) {
        const ssize_t n = ::write(fd, data, size);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return errno;
        if (n == 0)
            return EIO;
        data += n;
        size -= size_t(n);
    }
    return 0;
}

// The folder and what this connecter put in it (plain files only).
void removeStaging(const QByteArray& folder) {
    const QString path = QFile::decodeName(folder);
    for (const QString& name : QDir(path).entryList(QDir::Files | QDir::Hidden | QDir::System))
        QFile::remove(path + QLatin1Char('/') + name);
    ::rmdir(folder.constData());
}

} // namespace

QByteArray ConnecterHost::reasonOf(int error) {
    switch (error) {
    case ENOSPC:
    case EDQUOT:
        return "disk full";
    case EEXIST:
        return "a file of that name is already there";
    default:
        return QByteArray(std::strerror(error));
    }
}

int ConnecterHost::createLocalFile(const QByteArray& path) {
    return createNew(path);
}

int ConnecterHost::writeLocalFile(int fd, const char* data, size_t size) {
    return writeAll(fd, data, size);
}

bool ConnecterHost::FileWriteToDisk(device::AfcConnection* hAFC, const QByteArray& inputpath,
                                    const QByteArray& outputpath) {
    return fetchFile(hAFC, inputpath, outputpath).end != FetchEnd::Missing;
}

Fetch ConnecterHost::fetchFile(device::AfcConnection* hAFC, const QByteArray& inputpath,
                               const QByteArray& outputpath) {
    Fetch result;
    if (!hAFC || inputpath.isEmpty() || outputpath.isEmpty())
        return result;
    // Device events handled during the transfer may drop the served connection; it stays
    // alive until this transfer is done with it.
    const std::shared_ptr<device::AfcConnection> keep = hAFC == afc_.get() ? afc_ : nullptr;

    // A device that went meanwhile answers with an error, not "not found": its loss may still
    // be on its way from the backend, and the fetch ends as lost rather than as missing.
    auto lostMeanwhile = [&](int error) {
        if (aboutTheFile(error))
            handleDeviceEvents();
        else
            awaitLoss(hAFC);
        if (keep && afc_ != keep)
            result.end = FetchEnd::Lost;
        return result;
    };
    device::KeyValues info;
    const int found = hAFC->fileInfo(inputpath, &info);
    if (identity_.traceSteps)
        trace("a2" + QByteArray::number(found));
    if (found != 0)
        return lostMeanwhile(found);
    qint64 announced = -1;
    for (const auto& [key, value] : info) {
        if (key.isEmpty() || value.isEmpty())
            break;
        if (key.contains("size") && value == "0")
            return result;
        bool number = false;
        if (key == "st_size" && (announced = value.toLongLong(&number), !number))
            announced = -1;
    }

    device::FileRef file = 0;
    const int opened = hAFC->fileOpen(inputpath, &file);
    if (identity_.traceSteps) {
        trace("a3" + QByteArray::number(opened));
        trace("a3" + outputpath);
    }
    if (opened != 0)
        return lostMeanwhile(opened);

    const int local = createNew(outputpath);
    if (local < 0) {
        result.end = FetchEnd::Failed;
        result.reason = reasonOf(errno);
        hAFC->fileClose(file);
        return result;
    }
    // A nested transfer needs its own; left uninitialised, as only what a read filled is written
    // (zeroing a mebibyte per file cost more than copying a small photo).
    const std::unique_ptr<char[]> buffer(new char[kChunk]);
    qint64 total = 0;
    int writeError = 0;
    bool readFailed = false;
    for (;;) {
        // A stop, a close, another request or a device event gets through here.
        MessageBus::pump();
        handleDeviceEvents();
        if (transferStopped())
            break;
        quint32 length = kChunk;
        if (hAFC->fileRead(file, buffer.get(), &length) != 0) {
            readFailed = true;
            awaitLoss(hAFC);
            break;
        }
        if (length == 0)
            break;
        total += length;
        // A file that cannot be written whole is not read on for nothing.
        if ((writeError = writeAll(local, buffer.get(), length)) != 0)
            break;
    }
    if (::close(local) != 0 && writeError == 0)
        writeError = errno;
    hAFC->fileClose(file);

    if (transferStopped()) {
        result.end = FetchEnd::Stopped;
    } else if ((keep && afc_ != keep) || readFailed) {
        // A read fails when the device went (its loss is reported by now) or its file service
        // broke for good (reported as a loss as well).
        result.end = FetchEnd::Lost;
    } else if (writeError != 0) {
        result.end = FetchEnd::Failed;
        result.reason = reasonOf(writeError);
    } else if (announced >= 0 && total != announced) {
        // A live file (a journal) changed size while it was read: its bytes are no file.
        result.end = FetchEnd::Failed;
        result.changing = true;
        result.reason = total < announced ? "file shrank on the iPod" : "file grew on the iPod";
    } else {
        result.end = FetchEnd::Whole;
    }
    if (result.end != FetchEnd::Whole)
        ::unlink(outputpath.constData());
    return result;
}

QByteArray ConnecterHost::stagingFolder() {
    if (staging_.isEmpty()) {
        QByteArray folder =
            QFile::encodeName(SelfPath + QLatin1Char('.') + identity_.windowClass) + "-XXXXXX";
        if (::mkdtemp(folder.data()))
            staging_ = folder;
    }
    return staging_;
}

void ConnecterHost::dropStaging() {
    if (!staging_.isEmpty())
        removeStaging(staging_);
    staging_.clear();
}

std::optional<QList<device::FileStamp>> ConnecterHost::stampSet(const QList<SetMember>& members) {
    const std::shared_ptr<device::AfcConnection> keep = afc_;
    QList<device::FileStamp> stamps;
    for (const SetMember& m : members) {
        if (!keep || afc_ != keep)
            return std::nullopt;
        device::FileStamp stamp;
        // A member that is not there has no stamp: one that comes or goes is a change too.
        if (const int e = device::fileStamp(*keep, m.device, &stamp); e != 0 && !aboutTheFile(e)) {
            awaitLoss(keep.get());
            if (afc_ != keep)
                return std::nullopt;
        }
        stamps << stamp;
    }
    return stamps;
}

Fetch ConnecterHost::fetchSet(const QList<SetMember>& members) {
    Fetch last;
    // Several files (a database and its journal) make one set only when none of them changed
    // while they were read: a database fetched before a checkpoint and its journal after it do
    // not fit together, even when each came whole. A set of one has its own size to go by.
    const bool several = members.size() > 1;
    for (int attempt = 1; attempt <= kSetAttempts; ++attempt) {
        // One staging folder serves the whole arrival: a camera roll is thousands of sets.
        const QByteArray folder = stagingFolder();
        if (folder.isEmpty()) {
            last.end = FetchEnd::Failed;
            last.reason = reasonOf(errno);
            return last;
        }
        std::optional<QList<device::FileStamp>> before;
        if (several && !(before = stampSet(members)))
            return Fetch{FetchEnd::Lost, {}, false};
        QList<QByteArray> staged;
        bool whole = true;
        for (const SetMember& m : members) {
            const QByteArray name = folder + '/' + QByteArray::number(++stagedFiles_);
            const Fetch f = fetchFile(afc(), m.device, name);
            if (f.end == FetchEnd::Whole || (f.end == FetchEnd::Missing && !m.required)) {
                staged << (f.end == FetchEnd::Whole ? name : QByteArray());
                continue;
            }
            last = f;
            whole = false;
            break;
        }
        if (whole && several) {
            const auto after = stampSet(members);
            if (!after) {
                last = Fetch{FetchEnd::Lost, {}, false};
                whole = false;
            } else if (*after != *before) {
                last = Fetch{FetchEnd::Failed, "file changed on the iPod while it was copied", true};
                whole = false;
            }
        }
        if (whole) {
            // The set takes its names together; an absent journal's stale copy goes, as SQLite
            // would replay it onto this device's database.
            last = Fetch{FetchEnd::Whole, {}, false};
            for (qsizetype i = 0; i < members.size(); ++i) {
                const QByteArray local = QFile::encodeName(SelfPath + members[i].local);
                if (staged[i].isEmpty()) {
                    ::unlink(local.constData());
                } else if (::rename(staged[i].constData(), local.constData()) != 0 &&
                           last.end == FetchEnd::Whole) {
                    last = Fetch{FetchEnd::Failed, reasonOf(errno), false};
                }
            }
            return last;
        }
        for (const QByteArray& name : staged)
            if (!name.isEmpty())
                ::unlink(name.constData());
        if (!last.changing)
            return last;
        if (identity_.traceSteps && attempt < kSetAttempts)
            trace("fetched again: " + last.reason);
    }
    return last;
}

void ConnecterHost::clearStaleStaging() {
    // Left by a connecter that ended in the middle of an arrival.
    const QDir data(SelfPath);
    const QString prefix = QLatin1Char('.') + identity_.windowClass + QLatin1Char('-');
    for (const QString& name : data.entryList({prefix + QLatin1Char('*')}, QDir::Dirs | QDir::Hidden))
        if (name.size() == prefix.size() + 6)
            removeStaging(QFile::encodeName(data.filePath(name)));
}

} // namespace korvid::connecter
