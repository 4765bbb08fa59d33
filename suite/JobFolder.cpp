#include "JobFolder.h"

#include "Folders.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

#include <cerrno>
#include <cstring>

#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

namespace suite {

namespace {

// The record of a program's job folders in the data folder, one path a line.
QString recordOf(const QString& program) {
    return korvid::dataFolder() + program + QStringLiteral("-jobs.lst");
}

QStringList readRecord(const QString& program) {
    QFile f(recordOf(program));
    if (!f.open(QIODevice::ReadOnly))
        return {};
    return QString::fromUtf8(f.read(1 << 20)).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

void writeRecord(const QString& program, const QStringList& paths) {
    if (paths.isEmpty()) {
        QFile::remove(recordOf(program));
        return;
    }
    QSaveFile f(recordOf(program));
    if (f.open(QIODevice::WriteOnly)) {
        f.write(paths.join(QLatin1Char('\n')).toUtf8() + '\n');
        f.commit();
    }
}

// A folder of this program's making: its own name pattern, a real folder, not a link. Its plain
// entries go (a link is removed, never followed), then the folder; anything else keeps it.
void removeJobFolder(const QString& path, const QString& program) {
    QString folder = path;
    while (folder.endsWith(QLatin1Char('/')))
        folder.chop(1);
    const QString name = folder.mid(folder.lastIndexOf(QLatin1Char('/')) + 1);
    const QString prefix = QLatin1Char('.') + program + QLatin1Char('-');
    struct stat st {};
    if (!name.startsWith(prefix) || name.size() != prefix.size() + 6 ||
        ::lstat(QFile::encodeName(folder).constData(), &st) != 0 || !S_ISDIR(st.st_mode))
        return;
    const QDir dir(folder);
    for (const QString& entry :
         dir.entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot)) {
        const QByteArray file = QFile::encodeName(dir.filePath(entry));
        if (::lstat(file.constData(), &st) == 0 && !S_ISDIR(st.st_mode))
            ::unlink(file.constData());
    }
    ::rmdir(QFile::encodeName(folder).constData());
}

} // namespace

std::unique_ptr<JobFolder> JobFolder::create(const QString& folder, const QString& program, QString* error) {
    QString base = folder;
    if (!base.endsWith(QLatin1Char('/')))
        base += QLatin1Char('/');
    QByteArray pattern = QFile::encodeName(base + QLatin1Char('.') + program) + "-XXXXXX";
    if (!::mkdtemp(pattern.data())) {
        if (error)
            *error = QString::fromLocal8Bit(std::strerror(errno));
        return nullptr;
    }
    const QString path = QFile::decodeName(pattern) + QLatin1Char('/');
    // Remembered before anything is written there, so that a crash cannot leave it unknown.
    writeRecord(program, readRecord(program) << path);
    return std::unique_ptr<JobFolder>(new JobFolder(path, program));
}

JobFolder::~JobFolder() {
    removeJobFolder(path_, program_);
    QStringList left = readRecord(program_);
    left.removeAll(path_);
    writeRecord(program_, left);
}

void JobFolder::removeLeftovers(const QString& program) {
    const QStringList left = readRecord(program);
    for (const QString& path : left)
        removeJobFolder(path, program);
    // A folder that could not go (something not of the job's making is in it) stays on record.
    QStringList still;
    for (const QString& path : left)
        if (QFileInfo::exists(path))
            still << path;
    writeRecord(program, still);
}

} // namespace suite
