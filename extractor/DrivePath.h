#pragma once

#include <QString>

namespace extractor {

// The file to open for a drive argument. A name in the device namespace ("\\.\..."; either
// separator, any case) is a physical drive: "\\.\PhysicalDriveN" is drive N exactly as the
// music program counts it (korvid::physicalDrive, which honours KORVID_PHYSICAL_DRIVES), so
// the two programs never disagree on what drive N is. Any other argument is a path already.
// Returns a null string when the device name names no drive that is there.
QString resolveDrivePath(const QString& argument);

} // namespace extractor
