#pragma once

#include "MacImageWriter.h"

#include <QByteArray>

#include <cstdint>
#include <utility>
#include <vector>

namespace sampleplayer {

// Where the volume goes on the disk and the bytes of the partition map around it.
struct DiskMap {
    uint64_t volumeOffset = 0;
    uint64_t imageBytes = 0;
    std::vector<std::pair<uint64_t, QByteArray>> writes;
};

// An Apple partition map laid out like a player's (the map, a firmware partition and the HFS+
// partition, 512-byte blocks), an MBR with one partition of type 0xAF, a GPT with one HFS+
// partition, or the volume alone.
DiskMap planDiskMap(MacLayout layout, uint64_t volumeBytes);

} // namespace sampleplayer
