#pragma once

#include "ByteSource.h"

#include <QString>

#include <cstdint>

namespace extractor {

// Where the HFS+ or HFSX volume of a drive lies.
struct VolumeLocation {
    uint64_t offset = 0; // byte offset of the volume (its boot blocks) on the drive
    uint64_t length = 0; // bytes the partition gives it (the rest of the drive when bare)
    QString scheme;      // "Apple partition map", "GPT", "MBR" or "bare volume"
    QString partition;   // which entry, for a person: number, name and type
};

// Looks for the volume: bare at the start of the drive, behind an Apple partition map (512 to
// 4096-byte map blocks), a GPT (512 or 4096-byte sectors) or an MBR. The first partition that
// carries an HFS+ or HFSX volume header wins. Throws HfsError when there is none.
VolumeLocation locateVolume(const ByteSource& drive);

// True when `drive` holds an HFS+ ("H+") or HFSX ("HX") volume header 1024 bytes after `offset`.
bool hasVolumeHeaderAt(const ByteSource& drive, uint64_t offset);

} // namespace extractor
