#include "HfsBTreeWriter.h"

#include "MacBytes.h"

#include <stdexcept>

namespace sampleplayer {

namespace {

constexpr int kDescriptor = 14;
constexpr uint32_t kBigKeys = 0x2;
constexpr uint32_t kVariableIndexKeys = 0x4;

struct Node {
    std::vector<QByteArray> records;
    int8_t kind = -1;
    uint8_t height = 1;
    uint32_t number = 0;
    uint32_t next = 0;
    uint32_t previous = 0;
};

// Packs records into nodes of `nodeSize`, each node as full as it can be.
std::vector<Node> pack(const std::vector<QByteArray>& records, uint32_t nodeSize, int8_t kind,
                       uint8_t height) {
    std::vector<Node> nodes;
    qsizetype used = 0;
    for (const QByteArray& r : records) {
        const qsizetype room = qsizetype(nodeSize) - kDescriptor - 2; // the free-space offset
        if (r.size() + 2 > room)
            throw std::runtime_error("a B-tree record does not fit a node");
        if (nodes.empty() || used + r.size() + 2 > room) {
            nodes.push_back(Node{{}, kind, height});
            used = 0;
        }
        nodes.back().records.push_back(r);
        used += r.size() + 2;
    }
    return nodes;
}

QByteArray nodeBytes(const Node& n, uint32_t nodeSize) {
    QByteArray b(qsizetype(nodeSize), '\0');
    putBe32(b, 0, n.next);
    putBe32(b, 4, n.previous);
    b[8] = char(n.kind);
    b[9] = char(n.height);
    putBe16(b, 10, uint16_t(n.records.size()));
    qsizetype at = kDescriptor;
    for (size_t i = 0; i < n.records.size(); ++i) {
        putBe16(b, nodeSize - 2 * (qsizetype(i) + 1), uint16_t(at));
        b.replace(at, n.records[i].size(), n.records[i]);
        at += n.records[i].size();
    }
    putBe16(b, nodeSize - 2 * (qsizetype(n.records.size()) + 1), uint16_t(at));
    return b;
}

QByteArray indexKey(const QByteArray& leafKey, const HfsTreeShape& shape) {
    if (shape.variableIndexKeys)
        return leafKey;
    QByteArray k = leafKey;
    k.resize(2 + shape.maxKeyLength, '\0');
    putBe16(k, 0, shape.maxKeyLength);
    return k;
}

} // namespace

QByteArray writeHfsBTree(const std::vector<HfsRecord>& records, const HfsTreeShape& shape, uint64_t minBytes,
                         uint32_t blockSize) {
    std::vector<QByteArray> leafRecords;
    for (const HfsRecord& r : records) {
        QByteArray rec = r.key;
        if (rec.size() % 2)
            rec.append('\0');
        leafRecords.push_back(rec + r.data);
    }
    // Levels from the leaves up; node 0 is the header.
    std::vector<std::vector<Node>> levels;
    std::vector<QByteArray> firstKeys;
    if (!records.empty()) {
        levels.push_back(pack(leafRecords, shape.nodeSize, -1, 1));
        uint32_t number = 1;
        for (;;) {
            std::vector<Node>& level = levels.back();
            for (Node& n : level)
                n.number = number++;
            for (size_t i = 0; i < level.size(); ++i) {
                level[i].next = i + 1 < level.size() ? level[i + 1].number : 0;
                level[i].previous = i > 0 ? level[i - 1].number : 0;
            }
            if (level.size() == 1)
                break;
            std::vector<QByteArray> index;
            for (const Node& n : level) {
                const QByteArray& first = n.records.front();
                const qsizetype keyLength = 2 + (uint8_t(first[0]) << 8 | uint8_t(first[1]));
                QByteArray rec = indexKey(first.left(keyLength), shape);
                if (rec.size() % 2)
                    rec.append('\0');
                QByteArray pointer(4, '\0');
                putBe32(pointer, 0, n.number);
                index.push_back(rec + pointer);
            }
            levels.push_back(pack(index, shape.nodeSize, 0, uint8_t(levels.size() + 1)));
        }
    }
    uint32_t used = 1;
    for (const auto& level : levels)
        used += uint32_t(level.size());
    uint64_t bytes = std::max<uint64_t>(minBytes, uint64_t(used) * shape.nodeSize);
    bytes = (bytes + blockSize - 1) / blockSize * blockSize;
    bytes = (bytes + shape.nodeSize - 1) / shape.nodeSize * shape.nodeSize;
    const uint32_t total = uint32_t(bytes / shape.nodeSize);
    const qsizetype mapBytes = qsizetype(shape.nodeSize) - kDescriptor - 106 - 128 - 8;
    if (total > uint64_t(mapBytes) * 8)
        throw std::runtime_error("the B-tree needs more nodes than its header node can map");

    QByteArray file(qsizetype(bytes), '\0');
    Node header{{}, 1, 0};
    QByteArray head(106, '\0');
    putBe16(head, 0, uint16_t(levels.size()));
    putBe32(head, 2, levels.empty() ? 0 : levels.back().front().number);
    putBe32(head, 6, uint32_t(records.size()));
    putBe32(head, 10, levels.empty() ? 0 : levels.front().front().number);
    putBe32(head, 14, levels.empty() ? 0 : levels.front().back().number);
    putBe16(head, 18, uint16_t(shape.nodeSize));
    putBe16(head, 20, shape.maxKeyLength);
    putBe32(head, 22, total);
    putBe32(head, 26, total - used);
    putBe32(head, 32, uint32_t(bytes)); // clump size: the whole file was allocated at once
    head[36] = 0;                       // an HFS B-tree
    head[37] = char(shape.keyCompareType);
    putBe32(head, 38, kBigKeys | (shape.variableIndexKeys ? kVariableIndexKeys : 0));
    QByteArray map(mapBytes, '\0');
    for (uint32_t i = 0; i < used; ++i)
        map[i / 8] = char(uint8_t(map[i / 8]) | (0x80 >> (i % 8)));
    header.records = {head, QByteArray(128, '\0'), map};
    file.replace(0, shape.nodeSize, nodeBytes(header, shape.nodeSize));
    for (const auto& level : levels)
        for (const Node& n : level)
            file.replace(qsizetype(n.number) * shape.nodeSize, shape.nodeSize, nodeBytes(n, shape.nodeSize));
    return file;
}

} // namespace sampleplayer
