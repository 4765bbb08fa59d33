#pragma once

#include "Bytes.h"
#include "HfsVolume.h"

#include <functional>
#include <string>

namespace extractor {

// A B-tree file of the volume (catalog or extents overflow), read node by node.
class BTree {
public:
    // Reads and checks the header node. `name` names the tree in error messages.
    BTree(const HfsVolume& volume, Fork fork, std::string name);

    uint32_t nodeSize() const { return nodeSize_; }
    uint32_t totalNodes() const { return totalNodes_; }
    uint32_t firstLeaf() const { return firstLeaf_; }

    // Calls `visit` with the key (without its length field) and the data of every record of
    // every leaf node, following the leaf chain from the first leaf. A node outside the tree,
    // a node that is not a leaf, a node met twice or a record that does not fit its node ends
    // the walk with HfsError, so a damaged chain can neither crash nor loop.
    void forEachLeafRecord(const std::function<void(const Bytes& key, const Bytes& data)>& visit) const;

private:
    std::vector<uint8_t> readNode(uint32_t number) const;
    std::string where(uint32_t node) const;

    const HfsVolume& volume_;
    Fork fork_;
    std::string name_;
    uint32_t nodeSize_ = 0;
    uint32_t totalNodes_ = 0;
    uint32_t firstLeaf_ = 0;
    bool bigKeys_ = true;
};

} // namespace extractor
