#include "FileIsReady.h"

#include "TiPodError.h"

#include <QFile>
#include <QThread>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace korvid {

bool FileIsReady(const QString& path) {
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    struct stat st {};
    const bool free = ::fstat(fd, &st) == 0 && !S_ISDIR(st.st_mode) && ::flock(fd, LOCK_EX | LOCK_NB) == 0;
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
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw TiPodError(file.errorString());
    QByteArray bytes = file.readAll();
    if (file.error() != QFileDevice::NoError)
        throw TiPodError(file.errorString());
    return bytes;
}

} // namespace korvid
