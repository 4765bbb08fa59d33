#include "VolumeLocator.h"

#include "Bytes.h"
#include "HfsError.h"

#include <algorithm>
#include <optional>
#include <vector>

namespace extractor {

namespace {

constexpr uint16_t kSigHfsPlus = 0x482B;          // "H+"
constexpr uint16_t kSigHfsx = 0x4858;             // "HX"
constexpr uint16_t kSigDriverDescriptor = 0x4552; // "ER"
constexpr uint16_t kSigPartitionEntry = 0x504D;   // "PM"
constexpr uint32_t kMaxMapEntries = 256;          // a real map has a handful; this bounds a damaged one
constexpr uint32_t kMaxGptEntries = 1024;

QString fixedText(const Bytes& b, size_t at, size_t length) {
    QByteArray raw(reinterpret_cast<const char*>(b.sub(at, length).data()), qsizetype(length));
    const qsizetype nul = raw.indexOf('\0');
    if (nul >= 0)
        raw.truncate(nul);
    return QString::fromLatin1(raw);
}

std::optional<VolumeLocation> fromAppleMap(const ByteSource& drive, uint32_t blockSize) {
    if (!drive.contains(blockSize, 512))
        return std::nullopt;
    const std::vector<uint8_t> first = drive.read(blockSize, 512);
    const Bytes entry1(first, "partition map entry 1");
    if (entry1.be16(0) != kSigPartitionEntry)
        return std::nullopt;
    const uint32_t entries = std::min(entry1.be32(4), kMaxMapEntries);
    for (uint32_t i = 1; i <= entries; ++i) {
        const uint64_t at = uint64_t(i) * blockSize;
        if (!drive.contains(at, 512))
            break;
        const std::vector<uint8_t> raw = drive.read(at, 512);
        const Bytes e(raw, "partition map entry");
        if (e.be16(0) != kSigPartitionEntry)
            break;
        const QString name = fixedText(e, 16, 32);
        const QString type = fixedText(e, 48, 32);
        const uint64_t start = uint64_t(e.be32(8)) * blockSize;
        const uint64_t length = uint64_t(e.be32(12)) * blockSize;
        const bool hfsType = type.compare(QLatin1String("Apple_HFS"), Qt::CaseInsensitive) == 0 ||
                             type.compare(QLatin1String("Apple_HFSX"), Qt::CaseInsensitive) == 0;
        if (hfsType && hasVolumeHeaderAt(drive, start))
            return VolumeLocation{start, length, QStringLiteral("Apple partition map"),
                                  QStringLiteral("entry %1 \"%2\" (%3), %4-byte map blocks")
                                      .arg(i)
                                      .arg(name, type)
                                      .arg(blockSize)};
    }
    throw NoHfsVolume("the Apple partition map has no HFS+ partition");
}

std::optional<VolumeLocation> fromGpt(const ByteSource& drive, uint32_t sector) {
    if (!drive.contains(sector, 92))
        return std::nullopt;
    const std::vector<uint8_t> raw = drive.read(sector, 92);
    const Bytes h(raw, "GPT header");
    if (std::string_view(reinterpret_cast<const char*>(raw.data()), 8) != "EFI PART")
        return std::nullopt;
    const uint64_t entriesLba = h.le64(72);
    const uint32_t count = std::min(h.le32(80), kMaxGptEntries);
    const uint32_t entrySize = h.le32(84);
    if (entrySize < 128 || entrySize > 4096 || entrySize % 8 != 0)
        throw HfsError("GPT header: bad partition entry size " + std::to_string(entrySize));
    if (entriesLba == 0 || entriesLba > drive.size() / sector)
        throw HfsError("GPT header: partition entries outside the drive");
    for (uint32_t i = 0; i < count; ++i) {
        const uint64_t at = entriesLba * sector + uint64_t(i) * entrySize;
        if (!drive.contains(at, 128))
            break;
        const std::vector<uint8_t> er = drive.read(at, 128);
        const Bytes e(er, "GPT partition entry");
        if (std::all_of(er.begin(), er.begin() + 16, [](uint8_t b) { return b == 0; }))
            continue;
        const uint64_t first = e.le64(32), last = e.le64(40);
        if (last < first || first > drive.size() / sector)
            continue;
        const uint64_t start = first * sector;
        if (!hasVolumeHeaderAt(drive, start))
            continue;
        QString name;
        for (size_t k = 0; k < 36; ++k) {
            const uint16_t c = e.le16(56 + 2 * k);
            if (c == 0)
                break;
            name += QChar(c);
        }
        return VolumeLocation{
            start, (last - first + 1) * sector, QStringLiteral("GPT"),
            QStringLiteral("entry %1 \"%2\", %3-byte sectors").arg(i + 1).arg(name).arg(sector)};
    }
    throw NoHfsVolume("the GPT has no HFS+ partition");
}

std::optional<VolumeLocation> fromMbr(const ByteSource& drive) {
    if (!drive.contains(0, 512))
        return std::nullopt;
    const std::vector<uint8_t> raw = drive.read(0, 512);
    const Bytes m(raw, "MBR");
    if (m.u8(510) != 0x55 || m.u8(511) != 0xAA)
        return std::nullopt;
    bool protective = false;
    for (int i = 0; i < 4; ++i)
        protective = protective || m.u8(446 + 16 * i + 4) == 0xEE;
    if (protective) {
        for (uint32_t sector : {512u, 4096u})
            if (auto gpt = fromGpt(drive, sector))
                return gpt;
    }
    bool any = false;
    for (int i = 0; i < 4; ++i) {
        const size_t e = 446 + 16 * size_t(i);
        const uint8_t type = m.u8(e + 4);
        const uint64_t first = m.le32(e + 8), count = m.le32(e + 12);
        if (type == 0 || count == 0)
            continue;
        any = true;
        if (hasVolumeHeaderAt(drive, first * 512))
            return VolumeLocation{
                first * 512, count * 512, QStringLiteral("MBR"),
                QStringLiteral("partition %1 (type 0x%2)").arg(i + 1).arg(type, 2, 16, QLatin1Char('0'))};
    }
    if (any)
        throw NoHfsVolume("the MBR has no HFS+ partition");
    return std::nullopt;
}

} // namespace

bool hasVolumeHeaderAt(const ByteSource& drive, uint64_t offset) {
    if (offset > drive.size() || !drive.contains(offset + 1024, 4))
        return false;
    uint8_t sig[2];
    drive.read(offset + 1024, sig, 2);
    const uint16_t s = uint16_t(sig[0] << 8 | sig[1]);
    return s == kSigHfsPlus || s == kSigHfsx;
}

VolumeLocation locateVolume(const ByteSource& drive) {
    if (drive.size() < 1536)
        throw HfsError("the drive holds only " + std::to_string(drive.size()) + " bytes: no volume fits");
    if (hasVolumeHeaderAt(drive, 0))
        return VolumeLocation{0, drive.size(), QStringLiteral("bare volume"), QStringLiteral("whole drive")};

    const std::vector<uint8_t> raw = drive.read(0, 512);
    const Bytes block0(raw, "block 0");
    if (block0.be16(0) == kSigDriverDescriptor) {
        std::vector<uint32_t> sizes;
        const uint32_t declared = block0.be16(2);
        if (declared >= 512 && declared <= 4096 && (declared & (declared - 1)) == 0)
            sizes.push_back(declared);
        for (uint32_t s : {512u, 2048u, 1024u, 4096u})
            if (std::find(sizes.begin(), sizes.end(), s) == sizes.end())
                sizes.push_back(s);
        for (uint32_t s : sizes)
            if (auto found = fromAppleMap(drive, s))
                return *found;
    } else if (auto found = fromAppleMap(drive, 512)) {
        return *found; // a map without its driver descriptor block
    }
    if (auto found = fromMbr(drive))
        return *found;
    throw NoHfsVolume(
        "no HFS+ volume found: no Apple partition map, GPT or MBR with one, and no bare volume");
}

} // namespace extractor
