#include "DrivePath.h"

#include "Drives.h"

namespace extractor {

QString resolveDrivePath(const QString& argument) {
    QString name = argument;
    name.replace(QLatin1Char('/'), QLatin1Char('\\'));
    // A device name stays one: a drive that is not there is an error, never a file of that
    // name in the current folder.
    if (!name.startsWith(QLatin1String("\\\\.\\")))
        return argument;
    const QString drive = korvid::physicalDriveFromName(name);
    return drive.isEmpty() ? QString() : drive;
}

} // namespace extractor
