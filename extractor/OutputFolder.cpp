/*
 * Holds an open descriptor on the output folder and does every file operation relative to it.
 * createTemporary makes a new file under a random hidden name. publish then moves that file to its
 * real name without writing over an existing entry. It tries renameat2 with RENAME_NOREPLACE
 * first, then link plus unlink, and last a check followed by a plain rename. A taken name is
 * replaced only when replace is set and the entry is a regular file not written earlier in this
 * run, as tracked by device and inode in written_. discard removes a temporary after a failed
 * copy.
 */
#include "OutputFolder.h"

#include <QFile>
#include <QRandomGenerator>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <stdexcept>
#include <sys/stat.h>
#include <unistd.h>

namespace extractor {

namespace {

std::runtime_error failure(const char* what) {
    return std::runtime_error(std::string(what) + ": " + std::strerror(errno));
}

// Errors that mean the call or flag is not available on this kernel or file system.
bool unsupported(int error) {
    return error == EINVAL || error == ENOSYS || error == EOPNOTSUPP;
}

} // namespace

OutputFolder::OutputFolder(const QString& path) {
    // O_DIRECTORY makes a path to anything but a folder fail here, and O_CLOEXEC keeps the
    // descriptor out of child processes.
    fd_ = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd_ < 0)
        throw failure("cannot open the output folder");
}

OutputFolder::~OutputFolder() {
    if (fd_ >= 0)
        ::close(fd_);
}

int OutputFolder::createTemporary(QByteArray* temp) {
    // At most 100 names are tried. Only EEXIST leads to another try; any other error ends the loop
    // and throws.
    for (int attempt = 0; attempt < 100; ++attempt) {
        const QByteArray name =
            ".AppleMobileBackup-" + QByteArray::number(QRandomGenerator::system()->generate64(), 36);
        const int fd =
            ::openat(fd_, name.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (fd >= 0) {
            *temp = name;
            return fd;
        }
        if (errno != EEXIST)
            break;
    }
    throw failure("cannot create a file in the folder");
}

// 0, or the errno of the failure (EEXIST when the name is taken).
int OutputFolder::renameWithoutReplacing(const QByteArray& from, const QByteArray& to) const {
    if (::renameat2(fd_, from.constData(), fd_, to.constData(), RENAME_NOREPLACE) == 0)
        return 0;
    // Any error other than "not supported" is returned, EEXIST included.
    if (!unsupported(errno))
        return errno;
    // A link is not made over an existing entry either.
    if (::linkat(fd_, from.constData(), fd_, to.constData(), 0) == 0) {
        ::unlinkat(fd_, from.constData(), 0);
        return 0;
    }
    // EPERM also falls through, since linkat reports it on file systems that do not allow hard
    // links.
    if (!unsupported(errno) && errno != EPERM)
        return errno;
    // A file system with neither: only another process of the user could slip in between.
    struct stat st {};
    if (::fstatat(fd_, to.constData(), &st, AT_SYMLINK_NOFOLLOW) == 0)
        return EEXIST;
    return ::renameat(fd_, from.constData(), fd_, to.constData()) == 0 ? 0 : errno;
}

void OutputFolder::publish(const QByteArray& temp, const QString& name, bool replace,
                           const struct stat& written) {
    const QByteArray target = QFile::encodeName(name);
    const int error = renameWithoutReplacing(temp, target);
    if (error == 0) {
        // Recorded so that a later file of this run landing on this name is refused instead of
        // replacing it.
        written_.emplace(written.st_dev, written.st_ino);
        return;
    }
    if (error != EEXIST) {
        errno = error;
        throw failure("cannot name the file");
    }
    struct stat there {};
    // Looks at whatever holds the name without following a symlink, so a link is judged as itself.
    if (::fstatat(fd_, target.constData(), &there, AT_SYMLINK_NOFOLLOW) != 0)
        throw failure("cannot look at the file there");
    if (written_.count({there.st_dev, there.st_ino}))
        throw std::runtime_error("a file extracted before in this run has that name in this folder");
    if (!S_ISREG(there.st_mode))
        throw std::runtime_error("something that is not a plain file has that name (left as it is)");
    if (!replace)
        throw std::runtime_error("the file exists already (-y replaces it)");
    // A rename never writes through what it replaces, and a reader of the old file keeps it whole.
    if (::renameat(fd_, temp.constData(), fd_, target.constData()) != 0)
        throw failure("cannot name the file");
    written_.emplace(written.st_dev, written.st_ino);
}

void OutputFolder::discard(const QByteArray& temp) {
    ::unlinkat(fd_, temp.constData(), 0);
}

} // namespace extractor
