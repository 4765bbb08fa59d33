/*
 * Tests the parsing of /proc mountinfo lines and the filters that pick removable mounts and whole
 * disks out of a fake sysfs tree. It also covers the KORVID_DRIVES and KORVID_PHYSICAL_DRIVES
 * overrides and freeSpace. The helpers build MountEntry values and sysfs files, and PrintTo makes
 * gtest failures readable.
 */
#include "Drives.h"
#include "MountTable.h"
#include "TestEnv.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>

namespace korvid {
// Sits in namespace korvid so that gtest finds it through argument-dependent lookup; root and
// parent id are not printed.
void PrintTo(const MountEntry& e, std::ostream* os) {
    *os << e.mountId << ' ' << e.major << ':' << e.minor << ' ' << e.mountPoint.toStdString() << ' '
        << e.fsType.toStdString() << ' ' << e.source.toStdString();
}
} // namespace korvid

using namespace korvid;
using korvid::test::EnvGuard;

namespace {

// The arguments are in the order of MountEntry's members: id, parent, major, minor, root, mount
// point, type, source.
MountEntry entry(int id, int parent, unsigned major, unsigned minor, const char* root, const char* point,
                 const char* type, const char* source) {
    return {id,
            parent,
            major,
            minor,
            QString::fromUtf8(root),
            QString::fromUtf8(point),
            QString::fromUtf8(type),
            QString::fromUtf8(source)};
}

// Creates the parent folder first; the ASSERT returns only from this helper, not from the calling
// test.
void writeText(const QString& path, const QByteArray& text) {
    QDir().mkpath(path.left(path.lastIndexOf(QLatin1Char('/'))));
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly)) << path.toStdString();
    f.write(text);
}

// A sysfs tree of the shape the kernel gives: /sys/block/<disk>[/<partition>] and the
// /sys/dev/block/<major>:<minor> links to them.
struct FakeSysfs {
    QString root = test::freshDir(QStringLiteral("sys"));
    // size "0" stands for a disk with nothing attached; with a null devno the disk gets no
    // /sys/dev/block link, so only its partitions can be reached by device number.
    void disk(const char* name, const char* devno, const char* removable, const char* size = "1000") {
        const QString dir = root + QStringLiteral("/block/") + QString::fromLatin1(name);
        writeText(dir + QStringLiteral("/removable"), removable);
        writeText(dir + QStringLiteral("/size"), size);
        if (devno)
            link(devno, QStringLiteral("../../block/") + QString::fromLatin1(name));
    }
    // The partition's link points into its disk's folder, so following it leads to a folder below
    // the disk, like the kernel's tree.
    void partition(const char* disk, const char* name, const char* devno) {
        const QString rel =
            QStringLiteral("block/%1/%2").arg(QString::fromLatin1(disk), QString::fromLatin1(name));
        writeText(root + QLatin1Char('/') + rel + QStringLiteral("/partition"), "1");
        link(devno, QStringLiteral("../../") + rel);
    }
    // The target is relative to /sys/dev/block, so ../../block/x resolves to root/block/x.
    void link(const char* devno, const QString& target) {
        QDir().mkpath(root + QStringLiteral("/dev/block"));
        QFile::link(target, root + QStringLiteral("/dev/block/") + QString::fromLatin1(devno));
    }
};

} // namespace

TEST(MountInfo, ParsesLinesAndSkipsBadOnes) {
    // Octal escapes \040, \011, \012 and \134 become a space, tab, newline and backslash in the
    // mount point and the source. \9x, \400 (over 255) and \04 (two digits) stay literal. Optional
    // fields before the lone dash are skipped. The lines that are short, have no dash, have a bad
    // id, a dash in the device number or a signed minor are dropped, and so is the empty line.
    const QByteArray text =
        "22 28 0:21 / /proc rw,relatime - proc proc rw\n"
        "36 35 8:17 / /media/u/My\\040iPod rw,nosuid shared:1 master:2 - vfat /dev/sdb1 rw,uid=1000\n"
        "37 35 8:18 /sub /mnt/tab\\011nl\\012back\\134slash rw - ext4 /dev/sd\\134b2 rw\n"
        "38 35 8:19 / /mnt/odd\\9x\\400\\04 rw - ext4 /dev/sdb3 rw\n"
        "\n"
        "39 35 8:20 / /mnt/short rw - ext4\n"                   // a field missing after the separator
        "40 35 8:21 / /mnt/nodash rw shared:1 ext4 /dev/x rw\n" // no separator
        "x1 35 8:22 / /mnt/badid rw - ext4 /dev/x rw\n"
        "42 35 8-23 / /mnt/baddev rw - ext4 /dev/x rw\n"
        "43 35 8:+4 / /mnt/sign rw - ext4 /dev/x rw\n"
        "44 35 259:1 / / rw - btrfs /dev/nvme0n1p1 rw"; // last line without a line break
    const std::vector<MountEntry> expected = {
        entry(22, 28, 0, 21, "/", "/proc", "proc", "proc"),
        entry(36, 35, 8, 17, "/", "/media/u/My iPod", "vfat", "/dev/sdb1"),
        entry(37, 35, 8, 18, "/sub", "/mnt/tab\tnl\nback\\slash", "ext4", "/dev/sd\\b2"),
        entry(38, 35, 8, 19, "/", "/mnt/odd\\9x\\400\\04", "ext4", "/dev/sdb3"),
        entry(44, 35, 259, 1, "/", "/", "btrfs", "/dev/nvme0n1p1"),
    };
    EXPECT_EQ(parseMountInfo(text), expected);
    EXPECT_TRUE(parseMountInfo(QByteArray()).empty());
}

// Any process on Linux sees a root mount, so the real table must contain "/".
TEST(MountInfo, ReadsThisProcessTable) {
    const auto table = readMountTable();
    ASSERT_FALSE(table.empty());
    EXPECT_TRUE(std::any_of(table.begin(), table.end(),
                            [](const MountEntry& e) { return e.mountPoint == QLatin1String("/"); }));
}

TEST(Drives, RemovableMountsInMountPointOrder) {
    FakeSysfs sys;
    sys.disk("sda", nullptr, "0");
    sys.partition("sda", "sda1", "8:1");
    sys.disk("sdb", nullptr, "1");
    sys.partition("sdb", "sdb1", "8:17");
    sys.disk("sdc", "8:32", "1"); // a player formatted without partitions
    sys.disk("sr0", "11:0", "1");
    // The trailing slash of /mnt/ipod is dropped. sdc counts as a removable disk through its own
    // link. STICK and X Y count only for being below /media or /run/media. /media itself does not
    // count. /mnt/stacked is dropped because the later sda1 mount covers it, and 8:99 is dropped
    // because no sysfs link exists for it. The result is sorted by mount point.
    const std::vector<MountEntry> mounts = {
        entry(1, 0, 8, 1, "/", "/", "ext4", "/dev/sda1"),
        entry(2, 1, 0, 21, "/", "/proc", "proc", "proc"),
        entry(3, 1, 8, 17, "/", "/mnt/ipod/", "vfat", "/dev/sdb1"),
        entry(4, 1, 8, 32, "/", "/mnt/whole", "vfat", "/dev/sdc"),
        entry(5, 1, 8, 1, "/", "/media/u/STICK", "vfat", "/dev/sda1"),    // below /media: counts
        entry(6, 1, 0, 50, "/", "/run/media/u/X Y", "fuse", "fuse"),      // likewise
        entry(7, 1, 11, 0, "/", "/media/u/CDROM", "iso9660", "/dev/sr0"), // optical: never
        entry(8, 1, 8, 17, "/", "/mnt/stacked", "vfat", "/dev/sdb1"),
        entry(9, 8, 8, 1, "/", "/mnt/stacked", "ext4", "/dev/sda1"), // hides the one below
        entry(10, 1, 0, 22, "/", "/media", "tmpfs", "tmpfs"),
        entry(11, 1, 8, 99, "/", "/mnt/unknown", "ext4", "/dev/sdz"),
    };
    EXPECT_EQ(removableMountPoints(mounts, sys.root),
              (QStringList{QStringLiteral("/media/u/STICK"), QStringLiteral("/mnt/ipod"),
                           QStringLiteral("/mnt/whole"), QStringLiteral("/run/media/u/X Y")}));
}

TEST(Drives, WholeDisksSortedWithoutVirtualOnes) {
    FakeSysfs sys;
    for (const char* name : {"vda", "sdb", "sda", "loop1", "nvme0n1"})
        sys.disk(name, nullptr, "0");
    sys.disk("loop0", nullptr, "0", "0"); // nothing attached
    sys.disk("sdc", nullptr, "1", "0");   // card reader without a card
    for (const char* name : {"ram0", "zram0", "dm-0", "md0", "sr0"})
        sys.disk(name, nullptr, "0");
    // Disks of size 0 are dropped (loop0, and the removable sdc), as are the ram, zram, dm-, md
    // and sr names; the rest come back as sorted /dev paths.
    EXPECT_EQ(
        wholeDiskDevices(sys.root),
        (QStringList{QStringLiteral("/dev/loop1"), QStringLiteral("/dev/nvme0n1"), QStringLiteral("/dev/sda"),
                     QStringLiteral("/dev/sdb"), QStringLiteral("/dev/vda")}));
}

TEST(Drives, DrivesOverrideListsExistingFoldersAsGiven) {
    const QString base = test::freshDir(QStringLiteral("drives"));
    QDir().mkpath(base + QStringLiteral("/b"));
    QDir().mkpath(base + QStringLiteral("/a"));
    EnvGuard env("KORVID_DRIVES",
                 QFile::encodeName(base + "/b/:" + base + "/missing::" + base + "/a:" + base + "/b"));
    // Order is kept as given, not sorted. The trailing slash of b/ is dropped, the missing folder
    // and the empty entry are left out, and the second b is a duplicate that is left out too.
    EXPECT_EQ(removableDrives(), (QStringList{base + QStringLiteral("/b"), base + QStringLiteral("/a")}));
}

TEST(Drives, PhysicalDrivesOverrideKeepsNumbers) {
    const QString base = test::freshDir(QStringLiteral("disks"));
    for (const char* name : {"/one.img", "/three.img"})
        writeText(base + QString::fromLatin1(name), "x");
    // An empty entry holds its number too.
    EnvGuard env("KORVID_PHYSICAL_DRIVES", QFile::encodeName(base + "/one.img::" + base + "/three.img"));
    // Numbers count from 1 by position in the list.
    EXPECT_EQ(physicalDrive(1), base + QStringLiteral("/one.img"));
    EXPECT_EQ(physicalDrive(2), QString()); // not there
    EXPECT_EQ(physicalDrive(3), base + QStringLiteral("/three.img"));
    EXPECT_EQ(physicalDrive(4), QString());
    EXPECT_EQ(physicalDrive(0), QString());
    // physicalDrives lists only the entries that exist, so the empty second entry leaves no gap.
    EXPECT_EQ(physicalDrives(),
              (QStringList{base + QStringLiteral("/one.img"), base + QStringLiteral("/three.img")}));
    EXPECT_EQ(physicalDriveFromName(QStringLiteral("\\\\.\\PhysicalDrive3")),
              base + QStringLiteral("/three.img"));
    EXPECT_EQ(physicalDriveFromName(QStringLiteral("\\\\.\\physicaldrive1")),
              base + QStringLiteral("/one.img"));
    // The name must be exactly \\.\PhysicalDrive followed by a number of 1 or more, with letters
    // in any case; other prefixes, extra characters, a missing or negative number, and Linux paths
    // give an empty string.
    for (const char* bad :
         {"\\\\.\\PhysicalDrive0", "PhysicalDrive1", "\\\\.\\PhysicalDrive1x", "\\\\.\\PhysicalDrive",
          "\\\\.\\PhysicalDrive-1", "\\\\?\\PhysicalDrive1", "/dev/sda"})
        EXPECT_EQ(physicalDriveFromName(QString::fromLatin1(bad)), QString()) << bad;
}

TEST(Drives, FreeSpace) {
    EXPECT_GT(freeSpace(test::freshDir()), 0);
    // A path that does not exist gives -1, not 0.
    EXPECT_EQ(freeSpace(QStringLiteral("/no/such/place")), -1);
}
