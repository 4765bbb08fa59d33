#include "FileIsReady.h"

#include "TiPodError.h"

#include <QFile>
#include <QThread>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

namespace korvid {

namespace {

QString systemError(int code) {
    return QString::fromLocal8Bit(std::strerror(code));
}

} // namespace

int openRegularFile(const QString& path) {
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0)
        return -1;
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        const int code = S_ISDIR(st.st_mode) ? EISDIR : EINVAL;
        ::close(fd);
        errno = code;
        return -1;
    }
    return fd;
}

bool FileIsReady(const QString& path) {
    const int fd = openRegularFile(path);
    if (fd < 0)
        return false;
    const bool free = ::flock(fd, LOCK_EX | LOCK_NB) == 0;
    ::close(fd);
    return free;
}

bool waitForFile(const QString& path, int tests, int pauseMs) {
    for (int i = 0; i < tests; ++i) {
        if (FileIsReady(path))
            return true;
        if (i + 1 < tests)
            QThread::msleep(pauseMs);
    }
    return false;
}

QByteArray readWholeFile(const QString& path) {
    const int fd = openRegularFile(path);
    if (fd < 0)
        throw TiPodError(errno == EINVAL ? QStringLiteral("%1 is not a regular file").arg(path)
                                         : systemError(errno));
    struct Close {
        int fd;
        ~Close() { ::close(fd); }
    } close{fd};
    return readWholeFile(fd, path);
}

void adviseLargePages(char* data, qsizetype size) {
    constexpr uintptr_t kLarge = uintptr_t(2) << 20;
    const uintptr_t from = (reinterpret_cast<uintptr_t>(data) + kLarge - 1) & ~(kLarge - 1);
    const uintptr_t to = (reinterpret_cast<uintptr_t>(data) + uintptr_t(size)) & ~(kLarge - 1);
    if (to > from)
        ::madvise(reinterpret_cast<void*>(from), to - from, MADV_HUGEPAGE);
}

QByteArray readWholeFile(int fd, const QString& name) {
    struct stat st {};
    if (::fstat(fd, &st) != 0)
        throw TiPodError(systemError(errno));
    if (!S_ISREG(st.st_mode))
        throw TiPodError(QStringLiteral("%1 is not a regular file").arg(name));
    auto tooLarge = [&] {
        return TiPodError(QStringLiteral("%1 is larger than %2 bytes").arg(name).arg(kMaxWholeFileBytes));
    };
    if (st.st_size > kMaxWholeFileBytes)
        throw tooLarge();
    // The size is only a hint: a file may grow or shrink while it is read.
    QByteArray bytes;
    bytes.resize(qsizetype(std::max<qint64>(st.st_size, 0)) + 1);
    adviseLargePages(bytes.data(), bytes.size());
    qint64 filled = 0;
    for (;;) {
        if (filled == bytes.size()) {
            if (filled > kMaxWholeFileBytes)
                throw tooLarge();
            bytes.resize(qsizetype(std::min<qint64>(filled * 2, kMaxWholeFileBytes + 1)));
        }
        const ssize_t got = ::pread(fd, bytes.data() + filled, size_t(bytes.size() - filled), filled);
        if (got < 0) {
            if (errno == EINTR)
                continue;
            throw TiPodError(systemError(errno));
        }
        if (got == 0)
            break;
        filled += got;
    }
    bytes.resize(qsizetype(filled));
    return bytes;
}

} // namespace korvid

namespace korvid {

DatabaseFile::DatabaseFile(const QString& path) : name_(path) {
    fd_ = openRegularFile(path);
    if (fd_ < 0)
        throw TiPodError(errno == EINVAL ? QStringLiteral("%1 is not a regular file").arg(path)
                                         : systemError(errno));
    struct stat st {};
    if (::fstat(fd_, &st) != 0) {
        const int code = errno;
        ::close(fd_);
        throw TiPodError(systemError(code));
    }
    if (st.st_size > kMaxWholeFileBytes) {
        ::close(fd_);
        throw TiPodError(QStringLiteral("%1 is larger than %2 bytes").arg(path).arg(kMaxWholeFileBytes));
    }
    size_ = std::max<qint64>(st.st_size, 0);
}

DatabaseFile::~DatabaseFile() {
    ::close(fd_);
}

void DatabaseFile::read(qint64 at, char* into, qint64 n) const {
    while (n > 0) {
        const ssize_t got = ::pread(fd_, into, size_t(n), at);
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0)
            throw std::runtime_error(systemError(errno).toLocal8Bit().toStdString());
        if (got == 0)
            throw std::runtime_error(
                QStringLiteral("%1 became shorter while it was read").arg(name_).toLocal8Bit().toStdString());
        into += got;
        at += got;
        n -= got;
    }
}

} // namespace korvid
