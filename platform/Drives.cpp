/*
 * Finds removable mount points and whole physical disks, either from the mount table and sysfs or
 * from the KORVID_DRIVES and KORVID_PHYSICAL_DRIVES lists. The public lookups check the variables
 * on every call. removableMountPoints and wholeDiskDevices take the mount table and sysfs root as
 * arguments and hold the filtering rules. freeSpace asks statvfs about the filesystem holding a
 * path.
 */
#include "Drives.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMap>
#include <QRegularExpression>

#include <sys/statvfs.h>

namespace korvid {

namespace {

// Reads at most 64 bytes and trims them, so a sysfs value of "1\n" compares equal to "1". The
// result is empty when the file cannot be opened.
QByteArray readSmallFile(const QString& path) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    return f.read(64).trimmed();
}

QString withoutTrailingSlash(QString path) {
    // The size check keeps the root "/" intact.
    while (path.size() > 1 && path.endsWith(QLatin1Char('/')))
        path.chop(1);
    return path;
}

// The entries of a ':'-separated override. Empty entries are kept where an entry's place is
// its number (physical drives), so "a::b" makes b drive 3.
QStringList overrideList(const char* variable, bool keepEmpty = false) {
    const QString value = qEnvironmentVariable(variable);
    QStringList out;
    if (value.isEmpty())
        return out;
    for (const QString& part :
         value.split(QLatin1Char(':'), keepEmpty ? Qt::KeepEmptyParts : Qt::SkipEmptyParts))
        out << (part.isEmpty() ? part : withoutTrailingSlash(part));
    return out;
}

bool overridden(const char* variable) {
    return qEnvironmentVariableIsSet(variable);
}

// The sysfs folder of the disk that holds block device major:minor, or empty.
QString diskFolderOf(const QString& sysRoot, unsigned major, unsigned minor) {
    const QString link = QStringLiteral("%1/dev/block/%2:%3").arg(sysRoot).arg(major).arg(minor);
    // The /sys/dev/block/<major>:<minor> entry resolves to the device folder. A partition folder
    // holds a "partition" file and sits inside its disk's folder, so .../block/sdb/sdb1 gives
    // .../block/sdb.
    const QString device = QFileInfo(link).canonicalFilePath();
    if (device.isEmpty())
        return {};
    if (QFileInfo::exists(device + QStringLiteral("/partition")))
        return device.left(device.lastIndexOf(QLatin1Char('/')));
    return device;
}

bool isOpticalDisk(const QString& diskFolder) {
    const QString name = diskFolder.mid(diskFolder.lastIndexOf(QLatin1Char('/')) + 1);
    return name.startsWith(QLatin1String("sr")) ||
           readSmallFile(diskFolder + QStringLiteral("/device/type")) == "5";
}

bool belowMediaFolder(const QString& mountPoint) {
    // 7 and 11 are the prefix lengths, so the bare /media/ or /run/media/ folder itself does not
    // count.
    return (mountPoint.startsWith(QLatin1String("/media/")) && mountPoint.size() > 7) ||
           (mountPoint.startsWith(QLatin1String("/run/media/")) && mountPoint.size() > 11);
}

bool isRemovable(const MountEntry& m, const QString& sysRoot) {
    // Optical filesystems and disks are ruled out before the media-folder test, so a disc mounted
    // under /media still does not count. A major of 0 has no sysfs disk to ask.
    if (m.fsType == QLatin1String("iso9660") || m.fsType == QLatin1String("udf"))
        return false;
    const QString disk = m.major != 0 ? diskFolderOf(sysRoot, m.major, m.minor) : QString();
    if (!disk.isEmpty() && isOpticalDisk(disk))
        return false;
    if (belowMediaFolder(m.mountPoint))
        return true;
    return !disk.isEmpty() && readSmallFile(disk + QStringLiteral("/removable")) == "1";
}

bool isDiskThere(const QString& path) {
    const QFileInfo info(path);
    return info.exists() && !info.isDir();
}

} // namespace

QStringList removableMountPoints(const std::vector<MountEntry>& mounts, const QString& sysRoot) {
    // The last mount on a mount point is the one that is seen there.
    QMap<QString, const MountEntry*> visible;
    for (const MountEntry& m : mounts)
        visible.insert(m.mountPoint, &m);
    QStringList out;
    for (auto it = visible.cbegin(); it != visible.cend(); ++it) {
        if (isRemovable(*it.value(), sysRoot))
            out << withoutTrailingSlash(it.key());
    }
    return out; // QMap keeps them in mount-point order
}

QStringList removableDrives() {
    if (overridden("KORVID_DRIVES")) {
        QStringList out;
        for (const QString& dir : overrideList("KORVID_DRIVES")) {
            if (QFileInfo(dir).isDir() && !out.contains(dir))
                out << dir;
        }
        return out;
    }
    return removableMountPoints(readMountTable(), QStringLiteral("/sys"));
}

QStringList wholeDiskDevices(const QString& sysRoot) {
    static const QRegularExpression excluded(QStringLiteral("^(ram|zram|dm-|md|sr)"));
    // Name order fixes the numbering: with sda, sdb and nvme0n1 present, drive 1 is /dev/nvme0n1.
    QStringList names = QDir(sysRoot + QStringLiteral("/block"))
                            .entryList(QDir::Dirs | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
    QStringList out;
    for (const QString& name : names) {
        if (excluded.match(name).hasMatch())
            continue;
        const QString folder = sysRoot + QStringLiteral("/block/") + name;
        // A size of zero, or an unreadable size file, drops the device, as does an optical drive
        // the name pattern missed.
        if (readSmallFile(folder + QStringLiteral("/size")).toLongLong() <= 0 || isOpticalDisk(folder))
            continue;
        out << QStringLiteral("/dev/") + name;
    }
    return out;
}

QString physicalDrive(int n) {
    if (n < 1)
        return {};
    if (overridden("KORVID_PHYSICAL_DRIVES")) {
        // Positions count empty entries. With a::b, drive 3 is b, and drive 2, an empty path, is
        // never there.
        const QStringList list = overrideList("KORVID_PHYSICAL_DRIVES", true);
        if (n > list.size() || !isDiskThere(list.at(n - 1)))
            return {};
        return list.at(n - 1);
    }
    const QStringList disks = wholeDiskDevices(QStringLiteral("/sys"));
    return n <= disks.size() ? disks.at(n - 1) : QString();
}

QStringList physicalDrives() {
    if (overridden("KORVID_PHYSICAL_DRIVES")) {
        QStringList out;
        for (const QString& path : overrideList("KORVID_PHYSICAL_DRIVES", true)) {
            if (isDiskThere(path))
                out << path;
        }
        return out;
    }
    return wholeDiskDevices(QStringLiteral("/sys"));
}

QString physicalDriveFromName(const QString& deviceName) {
    // The pattern must match the whole text. Allowing at most nine digits keeps the number within
    // int before physicalDrive checks its range.
    static const QRegularExpression form(QStringLiteral("^\\\\\\\\\\.\\\\PhysicalDrive([0-9]{1,9})$"),
                                         QRegularExpression::CaseInsensitiveOption);
    const QRegularExpressionMatch m = form.match(deviceName);
    if (!m.hasMatch())
        return {};
    return physicalDrive(m.captured(1).toInt());
}

qint64 freeSpace(const QString& path) {
    struct statvfs st {};
    if (::statvfs(QFile::encodeName(path).constData(), &st) != 0)
        return -1;
    // The result is the blocks free to unprivileged users times the fragment size: 1000 blocks of
    // 4096 bytes give 4096000.
    return qint64(st.f_bavail) * qint64(st.f_frsize);
}

} // namespace korvid
