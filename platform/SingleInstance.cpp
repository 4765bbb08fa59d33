/*
 * Takes an exclusive, non-blocking flock on a file named after the lock in the runtime folder. The
 * open descriptor in fd_ holds the lock, and the destructor releases it by closing that
 * descriptor.
 */
#include "SingleInstance.h"

#include "Folders.h"

#include <QFile>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace korvid {

QString SingleInstance::lockFileName(const QString& name) {
    const QString folder = runtimeFolder();
    if (folder.isEmpty())
        return {};
    QString file = name;
    // With '/' replaced, the name stays a single file in the runtime folder: "a/b" becomes
    // "a_b.lock".
    file.replace(QLatin1Char('/'), QLatin1Char('_'));
    file.replace(QChar(0), QLatin1Char('_'));
    return folder + file + QStringLiteral(".lock");
}

SingleInstance::SingleInstance(const QString& name) {
    QString why;
    if (runtimeFolder(&why).isEmpty()) {
        error_ = why;
        return;
    }
    const QByteArray path = QFile::encodeName(lockFileName(name));
    // O_NOFOLLOW refuses a symbolic link at the lock path, and O_CLOEXEC keeps started programs
    // from inheriting the lock.
    fd_ = ::open(path.constData(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd_ < 0) {
        error_ = QStringLiteral("cannot open %1: %2")
                     .arg(QFile::decodeName(path), QString::fromLocal8Bit(std::strerror(errno)));
        return;
    }
    int rc;
    do
        rc = ::flock(fd_, LOCK_EX | LOCK_NB);
    while (rc != 0 && errno == EINTR);
    if (rc == 0) {
        state_ = State::Acquired;
        return;
    }
    // EWOULDBLOCK means another holder has the lock; any other error keeps the state Failed and
    // records its text, and in both cases the descriptor is closed.
    if (errno == EWOULDBLOCK) {
        state_ = State::AlreadyRunning;
    } else {
        error_ = QString::fromLocal8Bit(std::strerror(errno));
    }
    ::close(fd_);
    fd_ = -1;
}

SingleInstance::~SingleInstance() {
    if (fd_ >= 0)
        ::close(fd_);
}

} // namespace korvid
