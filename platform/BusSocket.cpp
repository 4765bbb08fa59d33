#include "BusSocket.h"

#include "Folders.h"

#include <QCryptographicHash>
#include <QFile>
#include <QMutex>
#include <QSet>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace korvid::bus {

namespace {

constexpr int kMaxPlainIdentity = 60;

QByteArray percentEncoded(const QString& text) {
    QByteArray out;
    for (const char c : text.toUtf8()) {
        const uchar u = uchar(c);
        if ((u >= 'A' && u <= 'Z') || (u >= 'a' && u <= 'z') || (u >= '0' && u <= '9') || u == '_' ||
            u == '.') {
            out += c;
        } else {
            out += '%';
            out += QByteArray::number(u, 16).rightJustified(2, '0').toUpper();
        }
    }
    return out;
}

// Socket paths are limited to sizeof(sun_path); a longer one is reached through its folder,
// opened here and named by /proc/self/fd/<n>/<file>. `*dirFd` must be closed after the call.
bool fillAddress(const QByteArray& path, sockaddr_un* addr, int* dirFd) {
    *dirFd = -1;
    memset(addr, 0, sizeof *addr);
    addr->sun_family = AF_UNIX;
    QByteArray target = path;
    if (target.size() >= qsizetype(sizeof addr->sun_path)) {
        const qsizetype slash = path.lastIndexOf('/');
        if (slash < 0)
            return false;
        *dirFd = ::open(path.left(slash + 1).constData(), O_PATH | O_DIRECTORY | O_CLOEXEC);
        if (*dirFd < 0)
            return false;
        target = "/proc/self/fd/" + QByteArray::number(*dirFd) + path.mid(slash);
        if (target.size() >= qsizetype(sizeof addr->sun_path))
            return false;
    }
    memcpy(addr->sun_path, target.constData(), size_t(target.size()));
    return true;
}

} // namespace

QString windowsFolder(QString* error) {
    const QString runtime = runtimeFolder(error);
    if (runtime.isEmpty())
        return {};
    const QString folder = runtime + QStringLiteral("windows/");
    // checked once per folder, and again if it has been removed meanwhile
    static QMutex mutex;
    static QSet<QString> checked;
    QMutexLocker lock(&mutex);
    if (!checked.contains(folder) || !QFile::exists(folder)) {
        if (!folders_detail::ensurePrivateDirectory(folder.chopped(1), error))
            return {};
        checked.insert(folder);
    }
    return folder;
}

QByteArray identity(const QString& className, const QString& title) {
    const QByteArray plain = percentEncoded(className) + '-' + percentEncoded(title);
    if (plain.size() <= kMaxPlainIdentity)
        return plain;
    const QByteArray whole = className.toUtf8() + '\0' + title.toUtf8();
    return '#' + QCryptographicHash::hash(whole, QCryptographicHash::Sha256).toHex().left(32);
}

QByteArray hexHandle(WindowHandle handle) {
    return QByteArray::number(handle, 16).rightJustified(16, '0');
}

QByteArray socketName(WindowHandle handle, const QString& className, const QString& title) {
    return hexHandle(handle) + '-' + identity(className, title);
}

WindowHandle handleOfName(const QByteArray& name) {
    if (name.size() < 17 || (name.at(16) != '-' && name.at(16) != '.'))
        return 0;
    for (int i = 0; i < 16; ++i) {
        const char c = name.at(i);
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f')))
            return 0;
    }
    return name.left(16).toULongLong(nullptr, 16);
}

int connectTo(const QByteArray& path, int* err) {
    sockaddr_un addr;
    int dirFd = -1;
    if (!fillAddress(path, &addr, &dirFd)) {
        *err = ENAMETOOLONG;
        if (dirFd >= 0)
            ::close(dirFd);
        return -1;
    }
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        *err = errno;
        if (dirFd >= 0)
            ::close(dirFd);
        return -1;
    }
    int rc;
    do
        rc = ::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    while (rc != 0 && errno == EINTR);
    const int saved = errno;
    if (dirFd >= 0)
        ::close(dirFd);
    if (rc != 0) {
        ::close(fd);
        *err = saved;
        return -1;
    }
    return fd;
}

int listenAt(const QByteArray& path, QString* error) {
    sockaddr_un addr;
    int dirFd = -1;
    auto fail = [&](const QString& what) {
        if (error)
            *error = QStringLiteral("%1 %2: %3")
                         .arg(what, QFile::decodeName(path), QString::fromLocal8Bit(std::strerror(errno)));
        return -1;
    };
    if (!fillAddress(path, &addr, &dirFd)) {
        if (dirFd >= 0)
            ::close(dirFd);
        errno = ENAMETOOLONG;
        return fail(QStringLiteral("cannot name"));
    }
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        if (dirFd >= 0)
            ::close(dirFd);
        return fail(QStringLiteral("cannot create a socket for"));
    }
    ::unlink(path.constData());
    const bool bound = ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
    const int saved = errno;
    if (dirFd >= 0)
        ::close(dirFd);
    if (!bound || ::listen(fd, 128) != 0) {
        errno = bound ? errno : saved;
        const int r = fail(QStringLiteral("cannot listen at"));
        ::close(fd);
        return r;
    }
    ::chmod(path.constData(), 0600);
    return fd;
}

long peerUid(int fd) {
    ucred cred{};
    socklen_t len = sizeof cred;
    if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &len) != 0 || len != sizeof cred)
        return -1;
    return long(cred.uid);
}

} // namespace korvid::bus
