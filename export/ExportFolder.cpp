#include "ExportFolder.h"

#include "ExportRun.h"
#include "SafeFiles.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QStringList>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <stdexcept>

#include <fcntl.h>
#include <linux/openat2.h>
#include <sys/syscall.h>

namespace korvid::exporting::detail {

void fail(const QString& message) {
    throw std::runtime_error(message.toStdString());
}

QString systemError() {
    return QString::fromLocal8Bit(std::strerror(errno));
}

qint64 birthNs(int dirFd, const char* name) {
    struct statx stx {};
    if (::statx(dirFd, name, AT_SYMLINK_NOFOLLOW, STATX_BTIME, &stx) != 0 || !(stx.stx_mask & STATX_BTIME))
        return 0;
    return qint64(stx.stx_btime.tv_sec) * 1000000000 + stx.stx_btime.tv_nsec;
}

bool writeAll(int fd, const char* data, qint64 length) {
    while (length > 0) {
        const ssize_t n = ::write(fd, data, size_t(length));
        if (n < 0 && errno == EINTR)
            continue;
        if (n == 0)
            errno = ENOSPC; // a regular file takes nothing more only when there is no room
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

QString newTempName() {
    return QLatin1String(kTempPrefix) + QString::number(QRandomGenerator::system()->generate64(), 16) +
           QLatin1String(kTempSuffix);
}

bool isTempName(const QString& name) {
    const QLatin1String prefix(kTempPrefix), suffix(kTempSuffix);
    if (!name.startsWith(prefix) || !name.endsWith(suffix))
        return false;
    const QStringView digits =
        QStringView(name).mid(prefix.size(), name.size() - prefix.size() - suffix.size());
    return !digits.isEmpty() && digits.size() <= 16 && std::all_of(digits.begin(), digits.end(), [](QChar c) {
        return (c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'f');
    });
}

Fd openFolder(int destFd, const QString& relativeFolder, bool create, QString& error, bool* missing) {
    if (missing)
        *missing = false;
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
            const int code = errno;
            if (missing)
                *missing = code == ENOENT;
            error = code == ENOTDIR || code == ELOOP
                        ? QStringLiteral("%1 is in the way: it is not a plain folder").arg(part)
                        : QStringLiteral("cannot open folder %1: %2").arg(part, systemError());
            errno = code;
            return Fd();
        }
        dir = Fd(next);
    }
    return dir;
}

QString pathIn(int dirFd) {
    return QStringLiteral("/proc/self/fd/%1/").arg(dirFd);
}

QString nameOf(const QString& relative) {
    return relative.mid(relative.lastIndexOf(QLatin1Char('/')) + 1);
}

Fd openBeneath(int destFd, const QString& relative) {
    if (!isPlainRelative(relative))
        return Fd();
    const QByteArray path = QFile::encodeName(relative);
    struct open_how how {};
    how.flags = O_PATH | O_NOFOLLOW | O_CLOEXEC;
    how.resolve = RESOLVE_BENEATH | RESOLVE_NO_SYMLINKS | RESOLVE_NO_MAGICLINKS;
    const int fd = int(::syscall(SYS_openat2, destFd, path.constData(), &how, sizeof how));
    if (fd >= 0 || errno != ENOSYS)
        return Fd(fd);
    // Kernels before openat2: the folders one step at a time, none of them a link.
    QString error;
    const Fd dir =
        openFolder(destFd, relative.left(relative.lastIndexOf(QLatin1Char('/')) + 1), false, error);
    if (dir.fd < 0)
        return Fd();
    return Fd(
        ::openat(dir.fd, QFile::encodeName(nameOf(relative)).constData(), O_PATH | O_NOFOLLOW | O_CLOEXEC));
}

namespace {

struct Identity {
    dev_t dev = 0;
    ino_t ino = 0;
    bool operator==(const Identity&) const = default;
};

// Whether the folder `fd` (a descriptor, consumed) or one of the folders above it is `outer`.
// Walks up by "..", so every way of reaching a folder (links, bind mounts) meets the same one.
bool isAtOrBelow(Fd fd, const Identity& outer) {
    for (int depth = 0; fd.fd >= 0 && depth < 4096; ++depth) {
        struct stat st {};
        if (::fstat(fd.fd, &st) != 0)
            return false;
        if (Identity{st.st_dev, st.st_ino} == outer)
            return true;
        Fd up(::openat(fd.fd, "..", O_PATH | O_DIRECTORY | O_CLOEXEC));
        struct stat parent {};
        if (up.fd < 0 || ::fstat(up.fd, &parent) != 0 ||
            (parent.st_dev == st.st_dev && parent.st_ino == st.st_ino))
            return false; // the root
        fd = std::move(up);
    }
    return false;
}

Fd openPath(const QString& path) {
    return Fd(::open(QFile::encodeName(path).constData(), O_PATH | O_DIRECTORY | O_CLOEXEC));
}

} // namespace

void refuseOverlap(const QString& dest, const QString& source) {
    Fd player = openPath(source);
    struct stat playerStat {};
    if (player.fd < 0 || ::fstat(player.fd, &playerStat) != 0)
        return; // not a folder: an image file or a device, which no folder can hold or lie on
    // The chosen folder may not be there yet: the nearest folder above it that is decides.
    QString existing = QDir::cleanPath(QDir(dest).absolutePath());
    Fd destFd = openPath(existing);
    const bool destExists = destFd.fd >= 0;
    while (destFd.fd < 0 && existing != QLatin1String("/")) {
        existing = QFileInfo(existing).path();
        destFd = openPath(existing);
    }
    struct stat destStat {};
    if (destFd.fd < 0 || ::fstat(destFd.fd, &destStat) != 0)
        return;
    if (isAtOrBelow(std::move(destFd), {playerStat.st_dev, playerStat.st_ino}))
        fail(QStringLiteral("the target folder %1 lies on the player; choose a folder on the computer")
                 .arg(dest));
    if (destExists && isAtOrBelow(std::move(player), {destStat.st_dev, destStat.st_ino}))
        fail(
            QStringLiteral("the target folder %1 holds the player; choose a folder that does not").arg(dest));
}

} // namespace korvid::exporting::detail
