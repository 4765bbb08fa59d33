#include "SafeFiles.h"

#include <QFile>

#include <cerrno>

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

namespace korvid {

namespace {

QString nameOf(const QString& path) {
    return path.mid(folderOf(path).size());
}

// A target is a plain name in a folder given without "." or ".." steps, so that the name alone
// decides where the file goes.
bool isPlainTarget(const QString& path) {
    const QString folder = folderOf(path);
    for (QStringView part : QStringView(folder).split(QLatin1Char('/')))
        if (part == u"." || part == u"..")
            return false;
    return isPlainFileName(nameOf(path));
}

// Races only: a name found free and then taken before the call that claims it.
constexpr int kClaimAttempts = 100;

} // namespace

QString CleanFileName(const QString& text) {
    static const QString removed = QStringLiteral(";=+<>/\"[]\\'*?|:");
    QString out = text;
    out.removeIf([](QChar c) { return removed.contains(c); });
    return out;
}

bool isPlainFileName(const QString& name) {
    return !name.isEmpty() && name != QLatin1String(".") && name != QLatin1String("..") &&
           plainFileName(name) == name;
}

bool entryExists(const QString& path) {
    const QString name = nameOf(path);
    if (name.isEmpty() || name == QLatin1String(".") || name == QLatin1String(".."))
        return true; // the folder itself or its parent
    struct stat st {};
    return ::lstat(QFile::encodeName(path).constData(), &st) == 0;
}

QString MakeUniqueFileName(const QString& path, const std::function<bool(const QString&)>& exists) {
    const auto taken = exists ? exists : entryExists;
    const QString folder = folderOf(path);
    const QString name = path.mid(folder.size());
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    const QString base = dot < 0 ? name : name.left(dot);
    const QString ext = dot < 0 ? QString() : name.mid(dot);
    for (qint64 n = 1;; ++n) {
        const QString candidate =
            folder + base + QLatin1Char('(') + QString::number(n) + QLatin1Char(')') + ext;
        if (!taken(candidate))
            return candidate;
    }
}

int createNewFile(QString& path) {
    if (!isPlainTarget(path)) {
        errno = EINVAL;
        return -1;
    }
    const QString planned = path;
    for (int attempt = 0; attempt < kClaimAttempts; ++attempt) {
        // O_EXCL also refuses a link lying in wait under the name, wherever it points.
        const int fd = ::open(QFile::encodeName(path).constData(),
                              O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
        if (fd >= 0 || errno != EEXIST)
            return fd;
        path = MakeUniqueFileName(planned);
    }
    errno = EEXIST;
    return -1;
}

bool renameNoReplace(const QString& from, const QString& to) {
    const QByteArray source = QFile::encodeName(from);
    const QByteArray target = QFile::encodeName(to);
    if (::renameat2(AT_FDCWD, source.constData(), AT_FDCWD, target.constData(), RENAME_NOREPLACE) == 0)
        return true;
    if (errno != EINVAL && errno != ENOSYS && errno != EOPNOTSUPP)
        return false;
    // File systems without the flag: a hard link is just as sure never to replace.
    if (::link(source.constData(), target.constData()) != 0)
        return false;
    ::unlink(source.constData());
    return true;
}

bool renameWithoutReplacing(const QString& from, QString& to) {
    if (!isPlainTarget(to)) {
        errno = EINVAL;
        return false;
    }
    const QString planned = to;
    if (entryExists(to))
        to = MakeUniqueFileName(planned);
    for (int attempt = 0; attempt < kClaimAttempts; ++attempt) {
        if (renameNoReplace(from, to))
            return true;
        if (errno != EEXIST)
            return false;
        to = MakeUniqueFileName(planned);
    }
    errno = EEXIST;
    return false;
}

QString folderOf(const QString& path) {
    const qsizetype slash = path.lastIndexOf(QLatin1Char('/'));
    return slash < 0 ? QString() : path.left(slash + 1);
}

} // namespace korvid
