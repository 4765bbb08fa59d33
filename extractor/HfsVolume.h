#pragma once

#include "ByteSource.h"
#include "VolumeLocator.h"

#include <cstdint>
#include <memory>
#include <unordered_map>
#include <vector>

namespace extractor {

struct Extent {
    uint32_t startBlock = 0;
    uint32_t blockCount = 0;
};

// A fork as the volume describes it: its size and every extent, those of the extents overflow
// file included.
struct Fork {
    uint64_t logicalSize = 0;
    uint32_t totalBlocks = 0;
    std::vector<Extent> extents;
};

// A piece of a fork's bytes on the drive.
struct DriveRange {
    uint64_t offset = 0;
    uint64_t length = 0;
};

class BTree;

// One HFS+ or HFSX volume on a drive, read-only. Every block address and size taken from the
// volume is checked against the volume and the drive before it is used.
class HfsVolume {
public:
    HfsVolume(const ByteSource& drive, const VolumeLocation& where);
    ~HfsVolume();

    const ByteSource& drive() const { return drive_; }
    const VolumeLocation& location() const { return where_; }
    bool isHfsx() const { return hfsx_; }
    bool isJournaled() const { return journaled_; }
    uint32_t blockSize() const { return blockSize_; }
    uint32_t totalBlocks() const { return totalBlocks_; }
    uint32_t fileCount() const { return fileCount_; }
    uint32_t folderCount() const { return folderCount_; }

    // The fork described by the 80-byte fork data `raw` of file `fileId`, completed from the
    // extents overflow file when its own eight extents do not cover it.
    Fork fork(const uint8_t* raw, size_t size, uint32_t fileId, uint8_t forkType = 0) const;

    // Where the first `length` bytes of `fork` from `offset` lie on the drive, in order.
    std::vector<DriveRange> ranges(const Fork& fork, uint64_t offset, uint64_t length) const;
    // Reads `length` bytes of `fork` at `offset` into `out`.
    void readFork(const Fork& fork, uint64_t offset, uint8_t* out, size_t length) const;

    const BTree& catalog() const { return *catalog_; }

private:
    void loadOverflow();
    void checkExtent(const Extent& e, uint32_t fileId) const;

    const ByteSource& drive_;
    VolumeLocation where_;
    bool hfsx_ = false;
    bool journaled_ = false;
    uint32_t blockSize_ = 0;
    uint32_t totalBlocks_ = 0;
    uint32_t fileCount_ = 0;
    uint32_t folderCount_ = 0;
    std::unique_ptr<BTree> extentsTree_;
    std::unique_ptr<BTree> catalog_;
    // Overflow records of data forks (type 0) and resource forks (type 0xFF), by file and first block.
    struct OverflowRecord {
        uint32_t startBlock;
        Extent extents[8];
    };
    std::unordered_map<uint64_t, std::vector<OverflowRecord>> overflow_;
};

// Special file IDs of HFS+.
enum : uint32_t {
    kRootParentId = 1,
    kRootFolderId = 2,
    kExtentsFileId = 3,
    kCatalogFileId = 4,
};

} // namespace extractor
