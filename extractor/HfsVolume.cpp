/*
 * Reads one HFS+ or HFSX volume. The constructor parses the volume header, 1024 bytes into the
 * volume, and checks the block size and that the drive holds every block. It opens the extents
 * overflow B-tree from the header's own fork data and loads all its records. Only then does it
 * open the catalog, whose fork may need those records. fork() turns 80-byte fork data into a
 * checked list of extents, adding overflow extents in block order. ranges() maps a byte span of a
 * fork to drive ranges, and readFork() reads through them.
 */
#include "HfsVolume.h"

#include "BTree.h"
#include "Bytes.h"
#include "HfsError.h"

#include <algorithm>

namespace extractor {

namespace {

constexpr uint16_t kSigHfsPlus = 0x482B;
constexpr uint16_t kSigHfsx = 0x4858;
constexpr uint32_t kJournaledBit = 0x2000;
constexpr size_t kForkDataSize = 80;

// The file ID goes in the high bits and the fork type in the low byte. For file 20, the data fork
// gives 5120 and the resource fork gives 5120 | 0xFF = 5375.
uint64_t overflowKey(uint32_t fileId, uint8_t forkType) {
    return uint64_t(fileId) << 8 | forkType;
}

std::string fileText(uint32_t fileId) {
    return "file " + std::to_string(fileId);
}

} // namespace

HfsVolume::HfsVolume(const ByteSource& drive, const VolumeLocation& where) : drive_(drive), where_(where) {
    // The volume header is read as the 512 bytes that start 1024 bytes into the volume.
    const std::vector<uint8_t> raw = drive_.read(where_.offset + 1024, 512);
    const Bytes h(raw, "volume header");
    const uint16_t signature = h.be16(0);
    if (signature != kSigHfsPlus && signature != kSigHfsx)
        throw HfsError("no HFS+ volume header at byte " + std::to_string(where_.offset + 1024));
    hfsx_ = signature == kSigHfsx;
    journaled_ = (h.be32(4) & kJournaledBit) != 0;
    fileCount_ = h.be32(32);
    folderCount_ = h.be32(36);
    blockSize_ = h.be32(40);
    totalBlocks_ = h.be32(44);
    // The block size must be a power of two from 512 bytes to 1 GiB. x & (x - 1) is zero only for
    // a power of two: 4096 & 4095 = 0, but 6144 & 6143 = 4096.
    if (blockSize_ < 512 || blockSize_ > (1u << 30) || (blockSize_ & (blockSize_ - 1)) != 0)
        throw HfsError("volume header: bad block size " + std::to_string(blockSize_));
    if (totalBlocks_ == 0)
        throw HfsError("volume header: the volume has no blocks");
    // A 64-bit product, so a large block count times the block size cannot wrap.
    const uint64_t bytes = uint64_t(totalBlocks_) * blockSize_;
    if (!drive_.contains(where_.offset, bytes))
        throw HfsError("the volume needs " + std::to_string(bytes) + " bytes from byte " +
                       std::to_string(where_.offset) + " but the drive holds only " +
                       std::to_string(drive_.size()) + ": the image is cut short");

    // The extents overflow file cannot extend itself, so its own eight extents must do.
    extentsTree_ = std::make_unique<BTree>(*this, fork(raw.data() + 192, kForkDataSize, kExtentsFileId),
                                           "extents overflow file");
    loadOverflow();
    catalog_ =
        std::make_unique<BTree>(*this, fork(raw.data() + 272, kForkDataSize, kCatalogFileId), "catalog file");
}

HfsVolume::~HfsVolume() = default;

void HfsVolume::loadOverflow() {
    extentsTree_->forEachLeafRecord([&](const Bytes& key, const Bytes& data) {
        // An extents key needs 10 bytes: the fork type at 0, the file ID at 2 and the first block
        // at 6.
        if (key.size() < 10)
            throw HfsError("extents overflow file: key of " + std::to_string(key.size()) + " bytes");
        OverflowRecord r{};
        const uint8_t forkType = key.u8(0);
        const uint32_t fileId = key.be32(2);
        r.startBlock = key.be32(6);
        // Eight 8-byte extents per record, each a big-endian first block followed by a block
        // count.
        for (size_t i = 0; i < 8; ++i)
            r.extents[i] = Extent{data.be32(8 * i), data.be32(8 * i + 4)};
        overflow_[overflowKey(fileId, forkType)].push_back(r);
    });
    for (auto& [key, records] : overflow_)
        std::sort(records.begin(), records.end(), [](const OverflowRecord& a, const OverflowRecord& b) {
            // Sorted by first block, so fork() can chain the records: each must start where
            // coverage so far ends.
            return a.startBlock < b.startBlock;
        });
}

void HfsVolume::checkExtent(const Extent& e, uint32_t fileId) const {
    // The sum is taken in 64 bits, so a start near 2^32 plus a count cannot wrap and pass the
    // check.
    if (uint64_t(e.startBlock) + e.blockCount > totalBlocks_)
        throw HfsError(fileText(fileId) + ": extent of " + std::to_string(e.blockCount) +
                       " blocks at block " + std::to_string(e.startBlock) + " lies outside the volume of " +
                       std::to_string(totalBlocks_) + " blocks");
}

Fork HfsVolume::fork(const uint8_t* raw, size_t size, uint32_t fileId, uint8_t forkType) const {
    const Bytes d(raw, size, "fork data");
    Fork f;
    f.logicalSize = d.be64(0);
    // The logical size is at offset 0, the total block count at 12, and eight extent pairs start
    // at 16.
    f.totalBlocks = d.be32(12);
    uint64_t covered = 0;
    auto take = [&](const Extent& e) {
        // A zero-count extent ends the list. Extents after it in the same array are not taken.
        if (e.blockCount == 0)
            return false;
        checkExtent(e, fileId);
        f.extents.push_back(e);
        covered += e.blockCount;
        return true;
    };
    // The body is empty: take both checks and stores each extent, and the loop stops at the first
    // empty one.
    for (size_t i = 0; i < 8 && take(Extent{d.be32(16 + 8 * i), d.be32(20 + 8 * i)}); ++i) {
    }
    if (covered < f.totalBlocks) {
        const auto it = overflow_.find(overflowKey(fileId, forkType));
        if (it != overflow_.end()) {
            for (const OverflowRecord& r : it->second) {
                if (covered >= f.totalBlocks)
                    break;
                // Records must continue exactly. If the inline extents cover 120 blocks, the first
                // overflow record must start at block 120.
                if (r.startBlock != covered)
                    throw HfsError(fileText(fileId) + ": its overflow extents start at block " +
                                   std::to_string(r.startBlock) + " where block " + std::to_string(covered) +
                                   " is next");
                for (const Extent& e : r.extents)
                    if (!take(e))
                        break;
            }
        }
    }
    // Too few or missing records leave the fork incomplete. That is an error, not a shortened
    // file.
    if (covered < f.totalBlocks)
        throw HfsError(fileText(fileId) + ": its extents cover " + std::to_string(covered) + " of its " +
                       std::to_string(f.totalBlocks) + " blocks");
    // The logical size may be smaller than the blocks hold, but never larger. Three 4096-byte
    // blocks hold at most 12288 bytes.
    if (f.logicalSize > covered * blockSize_)
        throw HfsError(fileText(fileId) + ": " + std::to_string(f.logicalSize) + " bytes do not fit its " +
                       std::to_string(covered) + " blocks");
    return f;
}

std::vector<DriveRange> HfsVolume::ranges(const Fork& fork, uint64_t offset, uint64_t length) const {
    // offset is checked first, so length is compared with size - offset, which cannot underflow,
    // and offset + length is never computed.
    if (offset > fork.logicalSize || length > fork.logicalSize - offset)
        throw HfsError("read of " + std::to_string(length) + " bytes at " + std::to_string(offset) +
                       " past the end of a fork of " + std::to_string(fork.logicalSize) + " bytes");
    std::vector<DriveRange> out;
    uint64_t skip = offset;
    for (const Extent& e : fork.extents) {
        if (length == 0)
            break;
        const uint64_t bytes = uint64_t(e.blockCount) * blockSize_;
        // Whole extents before the offset are skipped. skip then becomes the offset within the
        // first extent used.
        if (skip >= bytes) {
            skip -= bytes;
            continue;
        }
        const uint64_t take = std::min(bytes - skip, length);
        const uint64_t at = where_.offset + uint64_t(e.startBlock) * blockSize_ + skip;
        // With 4096-byte blocks, extents {10, 2} and {12, 1} become one range of 12288 bytes at
        // volume offset 40960.
        if (!out.empty() && out.back().offset + out.back().length == at)
            out.back().length += take; // neighbouring extents read as one
        else
            out.push_back(DriveRange{at, take});
        length -= take;
        skip = 0;
    }
    return out;
}

void HfsVolume::readFork(const Fork& fork, uint64_t offset, uint8_t* out, size_t length) const {
    for (const DriveRange& r : ranges(fork, offset, length)) {
        // Each range is read straight into the caller's buffer, which must hold length bytes.
        drive_.read(r.offset, out, size_t(r.length));
        out += r.length;
    }
}

} // namespace extractor
