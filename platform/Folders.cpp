/*
 * Resolves the program, data and runtime folders, and can redirect the process output to a log in
 * the data folder. programFolder and dataFolder normalise through withOneSlash. dataFolder and
 * runtimeFolder each remember, under their own mutex, the folders already created or checked, so
 * repeated calls skip the filesystem.
 */
#include "Folders.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMutex>
#include <QSet>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

namespace korvid {

namespace {

QString withOneSlash(const QString& path) {
    // cleanPath drops a trailing slash except on the root, so "/usr/bin/" and "/usr/bin" both
    // become "/usr/bin/" and "/" stays "/".
    QString p = QDir::cleanPath(path);
    if (!p.endsWith(QLatin1Char('/')))
        p += QLatin1Char('/');
    return p;
}

QString homeFolder() {
    QString home = qEnvironmentVariable("HOME");
    // An unset or empty HOME falls back to the password entry of the effective user. The result is
    // empty when that entry is missing too.
    if (home.isEmpty()) {
        if (const passwd* pw = ::getpwuid(::geteuid()))
            home = QFile::decodeName(pw->pw_dir);
    }
    return home;
}

// An XDG variable counts only when it holds an absolute path (relative ones must be ignored).
QString absoluteEnv(const char* name) {
    const QString value = qEnvironmentVariable(name);
    return value.startsWith(QLatin1Char('/')) ? value : QString();
}

QString errnoText() {
    return QString::fromLocal8Bit(std::strerror(errno));
}

} // namespace

namespace folders_detail {

bool ensurePrivateDirectory(const QString& path, QString* error) {
    const QByteArray p = QFile::encodeName(path);
    if (::mkdir(p.constData(), 0700) == 0)
        return true;
    if (errno != EEXIST) {
        if (error)
            *error = QStringLiteral("cannot create %1: %2").arg(path, errnoText());
        return false;
    }
    struct stat st {};
    // lstat does not follow links, so a link under the folder's name fails as not a directory.
    if (::lstat(p.constData(), &st) != 0 || !S_ISDIR(st.st_mode)) {
        if (error)
            *error = QStringLiteral("%1 is not a directory").arg(path);
        return false;
    }
    if (st.st_uid != ::geteuid()) {
        if (error)
            *error = QStringLiteral("%1 belongs to another user").arg(path);
        return false;
    }
    // Only group or other bits trigger chmod; an owner-only mode is left as it is.
    if ((st.st_mode & 077) != 0 && ::chmod(p.constData(), 0700) != 0) {
        if (error)
            *error = QStringLiteral("cannot make %1 private: %2").arg(path, errnoText());
        return false;
    }
    return true;
}

} // namespace folders_detail

QString programFolder() {
    char buf[4096];
    // readlink adds no terminator, so only the n bytes it returned are used.
    const ssize_t n = ::readlink("/proc/self/exe", buf, sizeof buf - 1);
    if (n <= 0)
        return withOneSlash(QDir::currentPath());
    QString exe = QFile::decodeName(QByteArray(buf, int(n)));
    // A program file replaced while running (a rebuild) still names its folder.
    const QLatin1String deleted(" (deleted)");
    if (exe.endsWith(deleted))
        exe.chop(deleted.size());
    return withOneSlash(exe.left(exe.lastIndexOf(QLatin1Char('/')) + 1));
}

QString dataFolder() {
    QString base = absoluteEnv("XDG_DATA_HOME");
    if (base.isEmpty())
        base = homeFolder() + QStringLiteral("/.local/share");
    const QString folder = withOneSlash(base + QStringLiteral("/korvid-ipod-copy"));

    static QMutex mutex;
    static QSet<QString> made;
    QMutexLocker lock(&mutex);
    if (!made.contains(folder)) {
        QDir().mkpath(base);
        ::mkdir(QFile::encodeName(folder).constData(), 0700);
        if (QFileInfo(folder).isDir())
            made.insert(folder);
    }
    return folder;
}

QString runtimeFolder(QString* error) {
    QString base = absoluteEnv("XDG_RUNTIME_DIR");
    QString folder;
    if (!base.isEmpty() && QFileInfo(base).isDir())
        folder = withOneSlash(base + QStringLiteral("/korvid-ipod-copy"));
    else // a fixed place, so that every program of this user agrees on it
        folder = QStringLiteral("/tmp/korvid-ipod-copy-%1/").arg(::geteuid());

    static QMutex mutex;
    static QSet<QString> checked;
    QMutexLocker lock(&mutex);
    if (checked.contains(folder))
        return folder;
    QString why;
    // The trailing slash is chopped so that mkdir and lstat get the plain folder path.
    if (!folders_detail::ensurePrivateDirectory(folder.chopped(1), &why)) {
        if (error)
            *error = why;
        return {};
    }
    checked.insert(folder);
    return folder;
}

bool sendOutputToDataLog(const QString& name, qint64 limit, bool errorsToo) {
    const QByteArray path = QFile::encodeName(dataFolder() + name);
    struct stat st {};
    // A log past the limit is truncated when opened; one at or under the limit is appended to.
    const bool full = ::stat(path.constData(), &st) == 0 && st.st_size > limit;
    const int fd =
        ::open(path.constData(),
               O_WRONLY | O_CREAT | O_APPEND | O_NOFOLLOW | O_CLOEXEC | (full ? O_TRUNC : 0), 0600);
    if (fd < 0)
        return false;
    // Flushing first sends text already buffered to the old destination. After dup2 the standard
    // descriptors hold their own copies, so fd can be closed.
    std::fflush(stdout);
    ::dup2(fd, STDOUT_FILENO);
    if (errorsToo) {
        std::fflush(stderr);
        ::dup2(fd, STDERR_FILENO);
    }
    ::close(fd);
    return true;
}

} // namespace korvid
