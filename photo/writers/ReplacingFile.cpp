#include "ReplacingFile.h"

#include "PhotoWriters.h"
#include "SafeFiles.h"

#include <QFile>
#include <QRandomGenerator>

#include <cerrno>

#include <fcntl.h>
#include <stdio.h>
#include <unistd.h>

namespace photo::detail {

namespace {

// Only races and leftovers of a crash take temporary names; a folder full of them is not worth
// searching further.
constexpr int kNameAttempts = 64;
constexpr qsizetype kMaxNameBytes = 255;

QString errnoText(int err) {
    return qt_error_string(err);
}

} // namespace

ReplacingFile::~ReplacingFile() {
    discard();
}

void ReplacingFile::discard() {
    if (fd_ >= 0)
        ::close(fd_);
    fd_ = -1;
    if (!tempPath_.isEmpty())
        ::unlink(tempPath_.constData());
    tempPath_.clear();
}

QString ReplacingFile::failure(const char* what, int err) const {
    return QStringLiteral("Cannot %1 \"%2\": %3").arg(QLatin1String(what), target_, errnoText(err));
}

bool ReplacingFile::open(const QString& target, QString& error) {
    discard();
    target_ = target;
    const qsizetype slash = target.lastIndexOf(QLatin1Char('/'));
    const QString folder = slash < 0 ? QStringLiteral(".") : target.left(slash + 1);
    const QString name = target.mid(slash + 1);
    if (name.isEmpty() || plainFileName(name) != name) {
        error = QStringLiteral("Cannot write \"%1\": not a plain file name").arg(target);
        return false;
    }
    // The first choice is predictable so that a leftover is recognisable beside its photo; a
    // taken name (a link lying in wait included: O_EXCL never follows one) moves on to random ones.
    QByteArray temp = QFile::encodeName(QLatin1Char('.') + name + QStringLiteral(".part"));
    if (temp.size() > kMaxNameBytes)
        temp = QByteArrayLiteral(".export.part");
    const QByteArray dir = QFile::encodeName(slash < 0 ? QString() : folder);
    for (int attempt = 0; attempt < kNameAttempts; ++attempt) {
        const QByteArray path = dir + temp;
        const int fd = ::open(path.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
        if (fd >= 0) {
            fd_ = fd;
            tempPath_ = path;
            return true;
        }
        if (errno != EEXIST) {
            error = QStringLiteral("Cannot create a file in \"%1\": %2").arg(folder, errnoText(errno));
            return false;
        }
        temp = ".export-" + QByteArray::number(QRandomGenerator::global()->generate64(), 16) + ".part";
    }
    error = QStringLiteral("Cannot create a file in \"%1\": no free temporary name").arg(folder);
    return false;
}

bool ReplacingFile::write(const char* data, qint64 size, QString& error) {
    while (size > 0) {
        const ssize_t n = ::write(fd_, data, static_cast<size_t>(size));
        if (n < 0) {
            if (errno == EINTR)
                continue;
            error = failure("write", errno);
            discard();
            return false;
        }
        data += n;
        size -= n;
    }
    return true;
}

bool ReplacingFile::commit(QString& error, QString* keptAs) {
    // Synced before the rename: a crash must not swap an earlier good export for an empty file.
    // A file system that cannot sync at all (EINVAL, ENOSYS) still gets the file.
    if (::fdatasync(fd_) != 0 && errno != EINVAL && errno != ENOSYS) {
        error = failure("write", errno);
        discard();
        return false;
    }
    const int closed = ::close(fd_);
    fd_ = -1;
    if (closed != 0 && errno != EINTR) {
        error = failure("write", errno);
        discard();
        return false;
    }
    if (keptAs) {
        QString to = target_;
        if (!korvid::renameWithoutReplacing(QFile::decodeName(tempPath_), to)) {
            error = failure("name", errno);
            discard();
            return false;
        }
        *keptAs = to;
    } else if (::rename(tempPath_.constData(), QFile::encodeName(target_).constData()) != 0) {
        error = failure("replace", errno);
        discard();
        return false;
    }
    tempPath_.clear();
    return true;
}

} // namespace photo::detail
