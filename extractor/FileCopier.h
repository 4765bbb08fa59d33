#pragma once

#include "ByteSource.h"
#include "HfsVolume.h"

#include <functional>
#include <vector>

namespace extractor {

// Copies `ranges` of the drive, in order, to the end of the open file `out`. Uses the
// kernel's in-place copy where the drive is an image file, large reads and writes otherwise;
// `progress` hears of every piece written. Throws on a read or write failure.
void copyRanges(const ByteSource& drive, const std::vector<DriveRange>& ranges, int out,
                const std::function<void(uint64_t)>& progress);

} // namespace extractor
