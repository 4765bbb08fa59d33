#include "BTree.h"

#include <vector>

namespace extractor {

namespace {

constexpr size_t kDescriptorSize = 14;
constexpr int8_t kLeafNode = -1;
constexpr int8_t kHeaderNode = 1;
constexpr uint32_t kBigKeysMask = 0x2;

} // namespace

BTree::BTree(const HfsVolume& volume, Fork fork, std::string name)
    : volume_(volume), fork_(std::move(fork)), name_(std::move(name)) {
    if (fork_.logicalSize < 512)
        throw HfsError(name_ + ": the file holds only " + std::to_string(fork_.logicalSize) + " bytes");
    uint8_t head[kDescriptorSize + 106];
    volume_.readFork(fork_, 0, head, sizeof head);
    const Bytes h(head, sizeof head, "B-tree header node");
    if (int8_t(h.u8(8)) != kHeaderNode)
        throw HfsError(name_ + ": node 0 is not a header node");
    const size_t r = kDescriptorSize;
    nodeSize_ = h.be16(r + 18);
    if (nodeSize_ < 512 || nodeSize_ > 32768 || (nodeSize_ & (nodeSize_ - 1)) != 0)
        throw HfsError(name_ + ": bad node size " + std::to_string(nodeSize_));
    const uint64_t holds = fork_.logicalSize / nodeSize_;
    totalNodes_ = h.be32(r + 22);
    if (totalNodes_ == 0 || totalNodes_ > holds)
        throw HfsError(name_ + ": the header counts " + std::to_string(totalNodes_) +
                       " nodes but the file holds " + std::to_string(holds));
    firstLeaf_ = h.be32(r + 10);
    bigKeys_ = (h.be32(r + 38) & kBigKeysMask) != 0;
    if (firstLeaf_ >= totalNodes_)
        throw HfsError(name_ + ": first leaf node " + std::to_string(firstLeaf_) + " is outside the tree");
}

std::string BTree::where(uint32_t node) const {
    return name_ + " node " + std::to_string(node);
}

std::vector<uint8_t> BTree::readNode(uint32_t number) const {
    std::vector<uint8_t> node(nodeSize_);
    volume_.readFork(fork_, uint64_t(number) * nodeSize_, node.data(), nodeSize_);
    return node;
}

void BTree::forEachLeafRecord(const std::function<void(const Bytes&, const Bytes&)>& visit) const {
    if (firstLeaf_ == 0)
        return; // an empty tree has no leaf
    std::vector<bool> seen(totalNodes_, false);
    for (uint32_t n = firstLeaf_; n != 0;) {
        if (n >= totalNodes_)
            throw HfsError(name_ + ": the leaf chain points to node " + std::to_string(n) + " of a tree of " +
                           std::to_string(totalNodes_));
        if (seen[n])
            throw HfsError(name_ + ": the leaf chain comes back to node " + std::to_string(n));
        seen[n] = true;
        const std::vector<uint8_t> raw = readNode(n);
        const Bytes node(raw, "B-tree node");
        if (int8_t(node.u8(8)) != kLeafNode)
            throw HfsError(where(n) + " in the leaf chain is not a leaf");
        const uint32_t records = node.be16(10);
        const size_t table = 2 * (size_t(records) + 1);
        if (kDescriptorSize + table > nodeSize_)
            throw HfsError(where(n) + " claims " + std::to_string(records) + " records");
        auto offset = [&](uint32_t i) {
            return size_t(node.be16(nodeSize_ - 2 * (size_t(i) + 1)));
        };
        const size_t recordsEnd = nodeSize_ - table;
        for (uint32_t i = 0; i < records; ++i) {
            const size_t start = offset(i), end = offset(i + 1);
            if (start < kDescriptorSize || end <= start || end > recordsEnd)
                throw HfsError(where(n) + ": record " + std::to_string(i) + " lies outside the node");
            const Bytes record = node.sub(start, end - start);
            const size_t keyField = bigKeys_ ? 2 : 1;
            const size_t keyLength = bigKeys_ ? record.be16(0) : record.u8(0);
            if (!record.has(keyField, keyLength))
                throw HfsError(where(n) + ": the key of record " + std::to_string(i) +
                               " is longer than the record");
            size_t dataStart = keyField + keyLength;
            dataStart += dataStart & 1; // keys are padded to an even length
            if (dataStart > record.size())
                throw HfsError(where(n) + ": record " + std::to_string(i) + " has no data");
            visit(record.sub(keyField, keyLength), record.sub(dataStart, record.size() - dataStart));
        }
        n = node.be32(0);
    }
}

} // namespace extractor
