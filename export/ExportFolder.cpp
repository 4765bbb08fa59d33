#include "ExportFolder.h"

#include "SafeFiles.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStringList>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <stdexcept>

#include <fcntl.h>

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

QString pathIn(int dirFd) {
    return QStringLiteral("/proc/self/fd/%1/").arg(dirFd);
}

QString nameOf(const QString& relative) {
    return relative.mid(relative.lastIndexOf(QLatin1Char('/')) + 1);
}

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

} // namespace korvid::exporting::detail
