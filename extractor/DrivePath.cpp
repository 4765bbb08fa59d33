#include "DrivePath.h"

#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>

namespace extractor {

namespace {

QStringList physicalDrives() {
    if (qEnvironmentVariableIsSet("KORVID_PHYSICAL_DRIVES"))
        return qEnvironmentVariable("KORVID_PHYSICAL_DRIVES").split(QLatin1Char(':'));
    QStringList drives;
    const QDir sys(QStringLiteral("/sys/block"));
    for (const QString& name : sys.entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name)) {
        // Disks have a device behind them; loop, ram, zram and mapper devices have none. Optical
        // drives have one but are no physical drive in the numbering the music program uses.
        if (QFileInfo::exists(sys.filePath(name + QStringLiteral("/device"))) &&
            !name.startsWith(QLatin1String("sr")))
            drives << QStringLiteral("/dev/") + name;
    }
    return drives;
}

} // namespace

QString resolveDrivePath(const QString& argument) {
    static const QRegularExpression physical(QStringLiteral(R"(^[\\/]{2}\.[\\/]PhysicalDrive(\d{1,3})$)"),
                                             QRegularExpression::CaseInsensitiveOption);
    const QRegularExpressionMatch m = physical.match(argument);
    if (!m.hasMatch())
        return argument;
    const int n = m.captured(1).toInt();
    const QStringList drives = physicalDrives();
    if (n < 1 || n > drives.size() || drives[n - 1].isEmpty())
        return QString();
    return drives[n - 1];
}

} // namespace extractor
