#include "TCopyThread.h"

#include "CopyNaming.h"
#include "MusicProtocol.h"
#include "PlayerPathResolver.h"

#include <QFile>

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace music {

namespace {

const QString kTerminatedBefore = QStringLiteral(" Copy terminated.");
const QString kTerminatedDuring = QStringLiteral(" Copy Terminated.");
const QString kNoSpace = QStringLiteral(" Diskspace is not enough, please recopy the file.");
const QString kNotFound = QStringLiteral(" This song not found in your iPod");

// The size of a located source when it is a regular file, else 0: what the job expects to move.
qint64 regularSize(const korvid::PlayerPathResolver::Location& at) {
    struct stat st {};
    if (!at.found() || at.name.isEmpty() ||
        ::fstatat(at.dirFd, at.name.constData(), &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(st.st_mode))
        return 0;
    return qint64(st.st_size);
}

// Moves up to `n` bytes, in the kernel where it can. Returns bytes moved, 0 at the source's
// end, -1 with errno set on failure.
qint64 moveBlock(int from, int to, qint64 n, std::vector<char>& buffer, bool& inKernel) {
    if (inKernel) {
        const ssize_t moved = ::copy_file_range(from, nullptr, to, nullptr, size_t(n), 0);
        if (moved >= 0)
            return moved;
        if (errno != EXDEV && errno != ENOSYS && errno != EINVAL && errno != EOPNOTSUPP)
            return -1;
        inKernel = false; // file systems that cannot: the plain way from here on
    }
    const ssize_t got = ::read(from, buffer.data(), size_t(std::min<qint64>(n, qint64(buffer.size()))));
    if (got <= 0)
        return got;
    for (ssize_t done = 0; done < got;) {
        const ssize_t put = ::write(to, buffer.data() + done, size_t(got - done));
        if (put < 0 && errno == EINTR)
            continue;
        if (put <= 0) {
            if (put == 0)
                errno = ENOSPC;
            return -1;
        }
        done += put;
    }
    return got;
}

} // namespace

TCopyThread::TCopyThread(Report report, FreeSpace freeSpace, QObject* parent)
    : QThread(parent), report_(std::move(report)), freeSpace_(std::move(freeSpace)) {}

QString TCopyThread::CurrentFile() const {
    QMutexLocker lock(&currentLock_);
    return FCurrentFile;
}

void TCopyThread::progress(qint64 copied, qint64 total, int& last) {
    const int value = total > 0 ? int(std::min<qint64>(copied * kProgressScale / total, kProgressScale)) : 0;
    if (value != last) {
        // The window adds what it gets to its position, so it gets the change.
        report_(WM_PROGRESS_STEP, quint64(value - last), {});
        last = value;
    }
}

QString TCopyThread::copyOne(int i, int in, qint64 size, qint64& total, qint64& copied, int& last) {
    QString target = OutPutPath->at(i);
    const qint64 free = freeSpace_ ? freeSpace_(folderOf(target)) : -1;

    report_(WM_SHOW_TEXT, 0,
            QStringLiteral("Copying ") + QString::number(i + 1) + QStringLiteral(" of ") +
                QString::number(InputPath->size()) + QStringLiteral(" files "));
    auto failed = [&](int error, qint64 written, bool created) {
        // A file that is not whole is not kept: its entry says why instead.
        if (created)
            QFile::remove(target);
        total -= size - written; // the rest of this file will not come
        if (error == ENOSPC || error == EDQUOT)
            return kNoSpace;
        return QStringLiteral(" Copy failed: ") + QString::fromLocal8Bit(std::strerror(error));
    };
    // A taken name moves on to the next unique one here, at the moment the file is made.
    const int out = createNewFile(target);
    if (out < 0)
        return failed(errno, 0, false);
    (*OutPutPath)[i] = target;
    {
        QMutexLocker lock(&currentLock_);
        FCurrentFile = target;
    }
    currentComplete_ = false;
    report_(WM_PROGRESS_MAX, kProgressScale, {});
    if (free >= 0 && size > free) {
        // Too large for the target: the empty file stays as a reminder to copy it again.
        ::close(out);
        total -= size;
        return kNoSpace;
    }

    std::vector<char> buffer(static_cast<size_t>(kBlockSize));
    bool inKernel = true;
    qint64 written = 0;
    int error = 0;
    bool stopped = false;
    for (;;) {
        if (ForceTerminate()) {
            stopped = true;
            break;
        }
        // One byte past the size seen at the start is enough to know the file grew: a file
        // that never ends is never read to its end.
        const qint64 moved = moveBlock(in, out, std::min(kBlockSize, size - written + 1), buffer, inKernel);
        if (moved < 0)
            error = errno;
        if (moved <= 0)
            break;
        written += moved;
        if (written > size) {
            error = EIO;
            break;
        }
        copied += moved;
        progress(copied, total, last);
    }
    if (::close(out) != 0 && error == 0)
        error = errno;
    if (error == 0 && !stopped && written != size)
        error = EIO; // the file on the player changed size while it was read
    currentComplete_ = error == 0 && written == size;
    if (error != 0)
        return failed(error, written, true);
    return stopped ? kTerminatedDuring : QString();
}

std::optional<QString> TCopyThread::relativeSource(const QString& source) const {
    if (root_ == QLatin1String("/"))
        return source;
    QString root = root_;
    while (root.endsWith(QLatin1Char('/')))
        root.chop(1);
    if (!source.startsWith(root) || (source.size() > root.size() && source[root.size()] != QLatin1Char('/')))
        return std::nullopt;
    return source.mid(root.size());
}

void TCopyThread::run() {
    const int n = int(InputPath->size());
    // Every source is looked up below the player's root, one listing per folder for the job, and
    // only a regular file there is read: a path that leaves the player, a link, a FIFO or a
    // device is a file that is not there.
    korvid::PlayerPathResolver resolver;
    auto locate = [&](int i) {
        const std::optional<QString> relative = relativeSource(InputPath->at(i));
        return relative ? resolver.locate(root_, *relative) : korvid::PlayerPathResolver::Location{};
    };
    std::vector<qint64> sizes(size_t(std::max(n, 0)));
    qint64 total = 0;
    for (int i = 0; i < n; ++i)
        total += sizes[size_t(i)] = regularSize(locate(i));
    // A stop asked for before this point counts too: the flag starts false at construction.
    qint64 copied = 0;
    int last = 0;
    for (int i = 0; i < n; ++i) {
        if (ForceTerminate()) {
            (*OutPutPath)[i] = kTerminatedBefore;
            continue;
        }
        const int in = korvid::PlayerPathResolver::openRegular(locate(i));
        if (in < 0) {
            total -= sizes[size_t(i)];
            (*OutPutPath)[i] = kNotFound;
            continue;
        }
        struct stat st {};
        const qint64 size = ::fstat(in, &st) == 0 ? qint64(st.st_size) : 0;
        total += size - sizes[size_t(i)]; // as it is now, not as it was listed
        const QString result = copyOne(i, in, size, total, copied, last);
        ::close(in);
        if (!result.isEmpty())
            (*OutPutPath)[i] = result;
    }
    report_(WM_PROGRESS_FINISH, ForceTerminate() ? 2 : 1, {});
}

} // namespace music
