#include "MacImageWriter.h"

#include "HfsBTreeWriter.h"
#include "MacBytes.h"
#include "MacPartitionWriter.h"

#include <QFile>
#include <QHash>

#include <algorithm>
#include <map>
#include <memory>
#include <stdexcept>

namespace sampleplayer {

namespace {

constexpr qint64 kMacEpoch = 2082844800; // 1904-01-01 in Unix seconds, negated
constexpr uint32_t kRootParent = 1, kRootFolder = 2, kFirstUserId = 16;
constexpr uint32_t kCatalogNodeSize = 8192, kExtentsNodeSize = 4096, kAttributesNodeSize = 8192;

struct Extent {
    uint32_t start = 0;
    uint32_t count = 0;
};

struct Folder {
    uint32_t id = 0;
    uint32_t parent = 0;
    QString name;
    uint32_t valence = 0;
};

struct File {
    uint32_t id = 0;
    uint32_t parent = 0;
    QString name;
    const MacFile* source = nullptr;
    uint32_t blocks = 0;
    std::vector<Extent> extents;
    int inode = -1;       // a hard link: index of the file that holds the data
    uint32_t special = 0; // link: the inode's number; inode: how many links it has

    qint64 size() const { return inode >= 0 ? 0 : source->size; }
};

uint32_t macTime(qint64 unixSeconds) {
    return uint32_t(unixSeconds + kMacEpoch);
}

// Names are kept decomposed on the volume.
QString stored(const QString& name) {
    return name.normalized(QString::NormalizationForm_D);
}

char16_t folded(char16_t c) {
    if (c == 0)
        return 0xFFFF; // sorts after every other character, as the volume format orders it
    if (c >= u'A' && c <= u'Z')
        return char16_t(c + 32);
    return c < 0x80 ? c : QChar(c).toLower().unicode();
}

// Key order: parent first, then the names without regard to case (HFS+) or as stored (HFSX).
bool keyLess(uint32_t pa, const QString& a, uint32_t pb, const QString& b, bool binary) {
    if (pa != pb)
        return pa < pb;
    const qsizetype n = std::min(a.size(), b.size());
    for (qsizetype i = 0; i < n; ++i) {
        const char16_t x = binary ? a[i].unicode() : folded(a[i].unicode());
        const char16_t y = binary ? b[i].unicode() : folded(b[i].unicode());
        if (x != y)
            return x < y;
    }
    return a.size() < b.size();
}

QByteArray catalogKey(uint32_t parent, const QString& name) {
    QByteArray k(8 + 2 * name.size(), '\0');
    putBe16(k, 0, uint16_t(6 + 2 * name.size()));
    putBe32(k, 2, parent);
    putBe16(k, 6, uint16_t(name.size()));
    for (qsizetype i = 0; i < name.size(); ++i)
        putBe16(k, 8 + 2 * i, name[i].unicode());
    return k;
}

QByteArray threadRecord(int16_t type, uint32_t parent, const QString& name) {
    QByteArray d(10 + 2 * name.size(), '\0');
    putBe16(d, 0, uint16_t(type));
    putBe32(d, 4, parent);
    putBe16(d, 8, uint16_t(name.size()));
    for (qsizetype i = 0; i < name.size(); ++i)
        putBe16(d, 10 + 2 * i, name[i].unicode());
    return d;
}

// The four dates of a record, and the date it was added as a modern Mac keeps it: in Unix
// seconds in the extended Finder information, announced by flag 0x0080.
uint16_t be16At(const QByteArray& d, qsizetype at) {
    return uint16_t(uint8_t(d[at]) << 8 | uint8_t(d[at + 1]));
}

void putDates(QByteArray& d, uint32_t when) {
    for (int at : {12, 16, 20, 24})
        putBe32(d, at, when);
    putBe16(d, 2, uint16_t(be16At(d, 2) | 0x0080));
    putBe32(d, 64 + 4, uint32_t(qint64(when) - kMacEpoch));
}

QByteArray folderRecord(const Folder& f, uint32_t when) {
    QByteArray d(88, '\0');
    putBe16(d, 0, 1);
    putBe32(d, 4, f.valence);
    putBe32(d, 8, f.id);
    putDates(d, when);
    putBe16(d, 32 + 10, 040755); // mode in the BSD info
    return d;
}

QByteArray forkData(uint64_t size, uint32_t blockSize, const std::vector<Extent>& extents) {
    QByteArray d(80, '\0');
    uint32_t blocks = 0;
    for (const Extent& e : extents)
        blocks += e.count;
    putBe64(d, 0, size);
    putBe32(d, 8, blockSize);
    putBe32(d, 12, blocks);
    for (size_t i = 0; i < extents.size() && i < 8; ++i) {
        putBe32(d, 16 + 8 * qsizetype(i), extents[i].start);
        putBe32(d, 20 + 8 * qsizetype(i), extents[i].count);
    }
    return d;
}

QByteArray fileRecord(const File& f, uint32_t blockSize) {
    QByteArray d(248, '\0');
    putBe16(d, 0, 2);
    putBe16(d, 2, 0x0002); // its thread record exists
    putBe32(d, 8, f.id);
    putDates(d, macTime(f.source->modified));
    putBe16(d, 32 + 10, 0100644);
    putBe32(d, 32 + 12, f.special);
    if (f.inode >= 0) {
        d.replace(48, 8, "hlnkhfs+"); // the type and creator that mark a hard link
        putBe16(d, 2, uint16_t(be16At(d, 2) | 0x0020));
    }
    d.replace(88, 80, forkData(uint64_t(f.size()), blockSize, f.extents));
    return d;
}

QByteArray overflowKey(uint32_t fileId, uint32_t startBlock) {
    QByteArray k(12, '\0');
    putBe16(k, 0, 10);
    putBe32(k, 4, fileId);
    putBe32(k, 8, startBlock);
    return k;
}

class Bitmap {
public:
    explicit Bitmap(uint32_t blocks) : bits_(qsizetype((blocks + 7) / 8), '\0') {}
    void mark(uint32_t start, uint32_t count) {
        for (uint32_t b = start; b < start + count; ++b)
            bits_[b / 8] = char(uint8_t(bits_[b / 8]) | (0x80 >> (b % 8)));
    }
    const QByteArray& bytes() const { return bits_; }

private:
    QByteArray bits_;
};

// The volume's content before blocks are given out.
struct Tree {
    std::map<QString, Folder> folders; // by path; "" is the root
    std::vector<File> files;
    uint32_t nextId = kFirstUserId;
};

Folder& folderFor(Tree& t, const QString& path) {
    auto it = t.folders.find(path);
    if (it != t.folders.end())
        return it->second;
    const qsizetype slash = path.lastIndexOf(QLatin1Char('/'));
    Folder& parent = folderFor(t, slash < 0 ? QString() : path.left(slash));
    Folder f{t.nextId++, parent.id, stored(path.mid(slash + 1)), 0};
    ++parent.valence;
    return t.folders.emplace(path, f).first->second;
}

// Names that share their data become links to one file in the volume's private folder, where
// the data lives under "iNode" and the file's number.
void addHardLinks(Tree& t) {
    std::map<QString, std::vector<size_t>> groups;
    for (size_t i = 0; i < t.files.size(); ++i)
        if (!t.files[i].source->hardLink.isEmpty())
            groups[t.files[i].source->hardLink].push_back(i);
    for (const auto& [key, members] : groups) {
        if (members.size() < 2)
            continue;
        Folder& hidden = folderFor(t, QString(4, QChar(0)) + QStringLiteral("HFS+ Private Data"));
        ++hidden.valence;
        File inode{0, hidden.id, QString(), t.files[members.front()].source, 0, {}};
        inode.special = uint32_t(members.size());
        t.files.push_back(inode);
        for (size_t m : members)
            t.files[m].inode = int(t.files.size() - 1);
    }
}

Tree buildTree(const QVector<MacFile>& files, const QStringList& folders, const QString& volumeName) {
    Tree t;
    t.folders.emplace(QString(), Folder{kRootFolder, kRootParent, stored(volumeName), 0});
    for (const QString& f : folders)
        folderFor(t, f);
    for (const MacFile& m : files) {
        const qsizetype slash = m.path.lastIndexOf(QLatin1Char('/'));
        Folder& parent = folderFor(t, slash < 0 ? QString() : m.path.left(slash));
        ++parent.valence;
        t.files.push_back(File{0, parent.id, stored(m.path.mid(slash + 1)), &m, 0, {}});
    }
    addHardLinks(t);
    for (File& f : t.files)
        f.id = t.nextId++;
    for (File& f : t.files) {
        if (f.name.isNull())
            f.name = QStringLiteral("iNode%1").arg(f.id);
        if (f.inode >= 0)
            f.special = t.files[size_t(f.inode)].id;
    }
    return t;
}

std::vector<HfsRecord> catalogRecords(const Tree& t, uint32_t blockSize, uint32_t when, bool binary) {
    struct Keyed {
        uint32_t parent;
        QString name;
        HfsRecord record;
    };
    std::vector<Keyed> all;
    for (const auto& [path, f] : t.folders) {
        all.push_back({f.parent, f.name, {catalogKey(f.parent, f.name), folderRecord(f, when)}});
        all.push_back({f.id, QString(), {catalogKey(f.id, QString()), threadRecord(3, f.parent, f.name)}});
    }
    for (const File& f : t.files) {
        all.push_back({f.parent, f.name, {catalogKey(f.parent, f.name), fileRecord(f, blockSize)}});
        all.push_back({f.id, QString(), {catalogKey(f.id, QString()), threadRecord(4, f.parent, f.name)}});
    }
    std::sort(all.begin(), all.end(), [&](const Keyed& a, const Keyed& b) {
        return keyLess(a.parent, a.name, b.parent, b.name, binary);
    });
    std::vector<HfsRecord> out;
    out.reserve(all.size());
    for (Keyed& k : all)
        out.push_back(std::move(k.record));
    return out;
}

std::vector<HfsRecord> overflowRecords(const File* f) {
    std::vector<HfsRecord> out;
    if (!f)
        return out;
    uint32_t covered = 0;
    for (size_t i = 0; i < f->extents.size(); i += 8) {
        if (i > 0) {
            QByteArray data(64, '\0');
            for (size_t k = 0; k < 8 && i + k < f->extents.size(); ++k) {
                putBe32(data, qsizetype(8 * k), f->extents[i + k].start);
                putBe32(data, qsizetype(8 * k + 4), f->extents[i + k].count);
            }
            out.push_back({overflowKey(f->id, covered), data});
        }
        for (size_t k = i; k < i + 8 && k < f->extents.size(); ++k)
            covered += f->extents[k].count;
    }
    return out;
}

// Splits `blocks` into `parts` extents with one free block between neighbours.
std::vector<Extent> fragmentedExtents(uint32_t first, uint32_t blocks, int parts) {
    std::vector<Extent> out;
    uint32_t at = first;
    for (int i = 0; i < parts; ++i) {
        const uint32_t count = blocks / uint32_t(parts) + (uint32_t(i) < blocks % uint32_t(parts) ? 1 : 0);
        out.push_back({at, count});
        at += count + 1;
    }
    return out;
}

class ImageFile {
public:
    ImageFile(const QString& path, qint64 size) : f_(path) {
        if (!f_.open(QIODevice::WriteOnly | QIODevice::Truncate) || !f_.resize(size))
            fail();
    }
    void write(qint64 at, const QByteArray& bytes) { write(at, bytes.constData(), bytes.size()); }
    void write(qint64 at, const char* data, qint64 length) {
        if (!f_.seek(at) || f_.write(data, length) != length)
            fail();
    }
    void close() {
        if (!f_.flush())
            fail();
        f_.close();
    }

private:
    [[noreturn]] void fail() {
        throw std::runtime_error((f_.fileName() + QStringLiteral(": ") + f_.errorString()).toStdString());
    }
    QFile f_;
};

QByteArray volumeHeader(const MacImageOptions& o, const Tree& t, uint32_t totalBlocks, uint32_t freeBlocks,
                        uint32_t nextAllocation, const QByteArray forks[5]) {
    QByteArray h(512, '\0');
    putBe16(h, 0, o.hfsx ? 0x4858 : 0x482B);
    putBe16(h, 2, o.hfsx ? 5 : 4);
    putBe32(h, 4, 0x00000100); // cleanly unmounted
    putBe32(h, 8, 0x31302E30); // last mounted by "10.0"
    const uint32_t when = macTime(o.created);
    for (int at : {16, 20, 28})
        putBe32(h, at, when);
    putBe32(h, 32, uint32_t(t.files.size()));
    putBe32(h, 36, uint32_t(t.folders.size() - 1));
    putBe32(h, 40, o.blockSize);
    putBe32(h, 44, totalBlocks);
    putBe32(h, 48, freeBlocks);
    putBe32(h, 52, nextAllocation);
    putBe32(h, 56, 65536);
    putBe32(h, 60, 65536);
    putBe32(h, 64, t.nextId);
    putBe32(h, 68, 1);
    putBe64(h, 72, 1); // names in the Mac's Roman encoding
    for (int i = 0; i < 5; ++i)
        h.replace(112 + 80 * i, 80, forks[i]);
    return h;
}

} // namespace

MacImageResult writeMacImage(const QString& imagePath, const QVector<MacFile>& files,
                             const QStringList& folders, const MacImageOptions& o) {
    const uint32_t bs = o.blockSize;
    if (bs < 512 || bs > 65536 || (bs & (bs - 1)) != 0)
        throw std::runtime_error("the block size must be a power of two from 512 to 65536");
    Tree t = buildTree(files, folders, o.volumeName);
    const bool binary = o.hfsx;
    const uint32_t when = macTime(o.created);

    File* fragmented = nullptr;
    for (File& f : t.files) {
        f.blocks = uint32_t((f.size() + bs - 1) / bs);
        if (o.fragments > 1 && f.blocks >= 2 && (!fragmented || f.blocks > fragmented->blocks))
            fragmented = &f;
    }
    const int parts = fragmented ? int(std::min<uint32_t>(uint32_t(o.fragments), fragmented->blocks)) : 0;
    if (fragmented)
        fragmented->extents.resize(size_t(parts)); // sizes the records before blocks are known

    // Sizes first: the trees' shapes depend on record sizes only, not on the block numbers.
    const HfsTreeShape catalogShape{kCatalogNodeSize, 516, true, uint8_t(o.hfsx ? 0xBC : 0)};
    const HfsTreeShape extentsShape{kExtentsNodeSize, 10, false, 0};
    const HfsTreeShape attributesShape{kAttributesNodeSize, 266, true, 0};
    auto blocksOf = [&](qint64 bytes) {
        return uint32_t((bytes + bs - 1) / bs);
    };
    const uint32_t catalogBlocks =
        blocksOf(writeHfsBTree(catalogRecords(t, bs, when, binary), catalogShape, 0, bs).size());
    const uint32_t extentsBlocks =
        blocksOf(writeHfsBTree(overflowRecords(fragmented), extentsShape, 4 * kExtentsNodeSize, bs).size());
    const uint32_t attributesBlocks = blocksOf(writeHfsBTree({}, attributesShape, 0, bs).size());
    uint64_t dataBlocks = 0;
    for (const File& f : t.files)
        dataBlocks += f.blocks + (&f == fragmented ? uint32_t(parts - 1) : 0);
    const uint32_t head = blocksOf(1536), tail = blocksOf(1024);
    const uint64_t fixed = head + uint64_t(extentsBlocks) + catalogBlocks + attributesBlocks + dataBlocks +
                           uint64_t(o.freeBytes / bs) + tail;
    uint32_t bitmapBlocks = 1;
    while (uint64_t(bitmapBlocks) * bs * 8 < fixed + bitmapBlocks)
        ++bitmapBlocks;
    if (fixed + bitmapBlocks > 0xFFFFFFFFu)
        throw std::runtime_error("the volume would need more than 2^32 blocks");
    const uint32_t totalBlocks = uint32_t(fixed + bitmapBlocks);

    // Blocks in volume order.
    Bitmap bitmap(totalBlocks);
    uint32_t next = 0;
    auto take = [&](uint32_t count) {
        const Extent e{next, count};
        bitmap.mark(next, count);
        next += count;
        return e;
    };
    take(head);
    const Extent bitmapExtent = take(bitmapBlocks);
    const Extent extentsExtent = take(extentsBlocks);
    const Extent catalogExtent = take(catalogBlocks);
    const Extent attributesExtent = take(attributesBlocks);
    for (File& f : t.files) {
        if (&f == fragmented) {
            f.extents = fragmentedExtents(next, f.blocks, parts);
            for (const Extent& e : f.extents)
                bitmap.mark(e.start, e.count);
            next = f.extents.back().start + f.extents.back().count;
        } else if (f.blocks > 0) {
            f.extents = {take(f.blocks)};
        }
    }
    const uint32_t nextAllocation = next;
    bitmap.mark(totalBlocks - tail, tail);
    uint32_t usedBlocks = 0;
    for (char c : bitmap.bytes())
        usedBlocks += uint32_t(std::popcount(uint8_t(c)));

    const QByteArray catalog = writeHfsBTree(catalogRecords(t, bs, when, binary), catalogShape, 0, bs);
    const std::vector<HfsRecord> overflow = overflowRecords(fragmented);
    const QByteArray extents = writeHfsBTree(overflow, extentsShape, 4 * kExtentsNodeSize, bs);
    const QByteArray attributes = writeHfsBTree({}, attributesShape, 0, bs);
    const QByteArray bitmapFile = bitmap.bytes().leftJustified(qsizetype(bitmapBlocks) * bs, '\0');
    const QByteArray forks[5] = {forkData(uint64_t(bitmapFile.size()), bs, {bitmapExtent}),
                                 forkData(uint64_t(extents.size()), bs, {extentsExtent}),
                                 forkData(uint64_t(catalog.size()), bs, {catalogExtent}),
                                 forkData(uint64_t(attributes.size()), bs, {attributesExtent}),
                                 QByteArray(80, '\0')};

    const uint64_t volumeBytes = uint64_t(totalBlocks) * bs;
    const DiskMap map = planDiskMap(o.layout, volumeBytes);
    ImageFile image(imagePath, qint64(map.imageBytes));
    for (const auto& [at, bytes] : map.writes)
        image.write(qint64(at), bytes);
    const qint64 base = qint64(map.volumeOffset);
    auto blockAt = [&](uint32_t block) {
        return base + qint64(block) * bs;
    };
    image.write(blockAt(bitmapExtent.start), bitmapFile);
    image.write(blockAt(extentsExtent.start), extents);
    image.write(blockAt(catalogExtent.start), catalog);
    image.write(blockAt(attributesExtent.start), attributes);
    if (o.writeData) {
        std::unique_ptr<char[]> buffer(new char[1 << 20]);
        for (const File& f : t.files) {
            qint64 offset = 0;
            for (const Extent& e : f.extents) {
                const qint64 inExtent = std::min<qint64>(qint64(e.count) * bs, f.size() - offset);
                for (qint64 done = 0; done < inExtent;) {
                    const qint64 n = std::min<qint64>(1 << 20, inExtent - done);
                    f.source->fill(offset + done, buffer.get(), n);
                    image.write(blockAt(e.start) + done, buffer.get(), n);
                    done += n;
                }
                offset += inExtent;
            }
        }
    }
    const QByteArray header =
        volumeHeader(o, t, totalBlocks, totalBlocks - usedBlocks, nextAllocation, forks);
    image.write(base + 1024, header);
    image.write(base + qint64(volumeBytes) - 1024, header);
    image.close();

    MacImageResult r;
    r.volumeOffset = base;
    r.imageBytes = qint64(map.imageBytes);
    if (fragmented) {
        r.fragmentedPath = fragmented->source->path;
        r.fragmentedExtents = parts;
        r.overflowRecords = int(overflow.size());
    }
    return r;
}

} // namespace sampleplayer
