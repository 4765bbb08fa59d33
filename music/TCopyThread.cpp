#include "TCopyThread.h"

#include "CopyNaming.h"
#include "MusicProtocol.h"

#include <QFile>
#include <QFileInfo>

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

qint64 sizeOf(const QString& path) {
    struct stat st {};
    return ::stat(QFile::encodeName(path).constData(), &st) == 0 ? qint64(st.st_size) : -1;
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

QString TCopyThread::copyOne(int i, qint64& total, qint64& copied, int& last) {
    const QString source = InputPath->at(i);
    QString target = OutPutPath->at(i);
    if (QFileInfo::exists(target))
        target = MakeUniqueFileName(target);
    (*OutPutPath)[i] = target;
    {
        QMutexLocker lock(&currentLock_);
        FCurrentFile = target;
    }
    currentComplete_ = false;
    const qint64 size = std::max<qint64>(0, sizeOf(source));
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
    const int in = ::open(QFile::encodeName(source).constData(), O_RDONLY | O_CLOEXEC);
    if (in < 0)
        return failed(errno, 0, false);
    const int out =
        ::open(QFile::encodeName(target).constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (out < 0) {
        const int error = errno;
        ::close(in);
        return failed(error, 0, false);
    }
    report_(WM_PROGRESS_MAX, kProgressScale, {});
    if (free >= 0 && size > free) {
        // Too large for the target: the empty file stays as a reminder to copy it again.
        ::close(in);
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
        const qint64 moved = moveBlock(in, out, kBlockSize, buffer, inKernel);
        if (moved < 0)
            error = errno;
        if (moved <= 0)
            break;
        written += moved;
        copied += moved;
        progress(copied, total, last);
    }
    ::close(in);
    if (::close(out) != 0 && error == 0)
        error = errno;
    if (error == 0 && !stopped && written != size)
        error = EIO; // the file on the player changed size while it was read
    currentComplete_ = error == 0 && written == size;
    if (error != 0)
        return failed(error, written, true);
    return stopped ? kTerminatedDuring : QString();
}

void TCopyThread::run() {
    const int n = int(InputPath->size());
    qint64 total = 0;
    for (const QString& source : *InputPath)
        total += std::max<qint64>(0, sizeOf(source));
    FForceTerminate = false;
    qint64 copied = 0;
    int last = 0;
    for (int i = 0; i < n; ++i) {
        if (ForceTerminate())
            (*OutPutPath)[i] = kTerminatedBefore;
        else if (!QFileInfo::exists(InputPath->at(i)))
            (*OutPutPath)[i] = kNotFound;
        else if (const QString result = copyOne(i, total, copied, last); !result.isEmpty())
            (*OutPutPath)[i] = result;
    }
    report_(WM_PROGRESS_FINISH, ForceTerminate() ? 2 : 1, {});
}

} // namespace music
