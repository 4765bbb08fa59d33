#pragma once

#include <QString>

namespace extractor {

// The file to open for a drive argument. "\\.\PhysicalDriveN" (either separator, any case)
// names the N-th physical drive, counted from 1: the N-th entry of KORVID_PHYSICAL_DRIVES
// (paths separated by ':') when that is set, otherwise the N-th whole-disk block device under
// /sys/block in name order (virtual devices such as loop and ram devices, and optical drives, left out). Any
// other argument is a path already. Returns a null string when drive N does not exist.
QString resolveDrivePath(const QString& argument);

} // namespace extractor
