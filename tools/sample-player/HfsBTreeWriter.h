#pragma once

#include <QByteArray>

#include <cstdint>
#include <vector>

namespace sampleplayer {

// One record of a B-tree leaf: the key with its 16-bit length field in front, and the data.
struct HfsRecord {
    QByteArray key;
    QByteArray data;
};

struct HfsTreeShape {
    uint32_t nodeSize = 4096;
    uint16_t maxKeyLength = 0;
    bool variableIndexKeys = false; // index keys as long as the key (catalog) or maxKeyLength long
    uint8_t keyCompareType = 0;
};

// A whole B-tree file: header node, leaves in key order, index levels above them, and free
// nodes up to the end. `records` must be sorted. The file is at least `minBytes` long and a
// whole number of `blockSize` blocks.
QByteArray writeHfsBTree(const std::vector<HfsRecord>& records, const HfsTreeShape& shape, uint64_t minBytes,
                         uint32_t blockSize);

} // namespace sampleplayer
