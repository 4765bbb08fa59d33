#pragma once

#include "MountTable.h"

#include <QString>
#include <QStringList>

namespace korvid {

// Mount points of the mounted filesystems of removable devices, in mount-point order, each
// without a trailing '/' (as the player's `drive` holds it). A filesystem counts as removable
// when its disk says so in sysfs (/sys/block/<disk>/removable) or when it is mounted below
// /media or /run/media; optical discs never count.
//
// KORVID_DRIVES=dir1:dir2 replaces the list (tests, or a copy of a player kept on disk): its
// folders that exist, in the order given.
QStringList removableDrives();

// Physical drive `n` (1-based, as "\\.\PhysicalDriveN" counts for the probe of drives 1 to 6):
// the n-th whole-disk block device among the sorted names in /sys/block (RAM disks, empty
// devices, optical drives and device-mapper volumes left out), as its /dev path. Empty when
// there is no such drive.
//
// KORVID_PHYSICAL_DRIVES=img1:img2 replaces the list: entry n names drive n, which is there
// while that file exists (so the numbers of the others never move).
QString physicalDrive(int n);
// Every physical drive that is there now, in number order.
QStringList physicalDrives();

// The drive named by a device text of the form \\.\PhysicalDriveN (letter case ignored);
// empty when the text is not of that form or the drive is not there.
QString physicalDriveFromName(const QString& deviceName);

// Bytes free for this user on the filesystem holding `path`, or -1 when it cannot be asked.
qint64 freeSpace(const QString& path);

// The same lists computed from the given mount table and sysfs root (tests use a fake tree),
// without the environment overrides.
QStringList removableMountPoints(const std::vector<MountEntry>& mounts, const QString& sysRoot);
QStringList wholeDiskDevices(const QString& sysRoot);

} // namespace korvid
