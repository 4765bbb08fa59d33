#include "MacPartitionWriter.h"

#include "MacBytes.h"

#include <zlib.h>

namespace sampleplayer {

namespace {

constexpr uint64_t kSector = 512;
constexpr uint64_t kVolumeStart = 2048; // sectors: the volume starts 1 MiB in, as partitioners place it
constexpr uint64_t kMapBlocks = 63;

QByteArray apmEntry(uint32_t entries, uint64_t start, uint64_t count, const char* name, const char* type,
                    uint32_t status) {
    QByteArray e(512, '\0');
    e[0] = 'P';
    e[1] = 'M';
    putBe32(e, 4, entries);
    putBe32(e, 8, uint32_t(start));
    putBe32(e, 12, uint32_t(count));
    e.replace(16, qsizetype(qstrlen(name)), name);
    e.replace(48, qsizetype(qstrlen(type)), type);
    putBe32(e, 84, uint32_t(count)); // data area: the whole partition
    putBe32(e, 88, status);
    return e;
}

DiskMap appleMap(uint64_t volumeBytes) {
    DiskMap m;
    m.volumeOffset = kVolumeStart * kSector;
    m.imageBytes = m.volumeOffset + volumeBytes;
    const uint64_t sectors = m.imageBytes / kSector;
    QByteArray ddr(512, '\0');
    ddr[0] = 'E';
    ddr[1] = 'R';
    putBe16(ddr, 2, uint16_t(kSector));
    putBe32(ddr, 4, uint32_t(sectors));
    m.writes.push_back({0, ddr});
    const uint64_t firmwareStart = 1 + kMapBlocks;
    const uint64_t firmwareBlocks = kVolumeStart - firmwareStart;
    m.writes.push_back({kSector, apmEntry(3, 1, kMapBlocks, "Apple", "Apple_partition_map", 0x37)});
    m.writes.push_back(
        {2 * kSector, apmEntry(3, firmwareStart, firmwareBlocks, "firmware", "Apple_MDFW", 0x7F)});
    m.writes.push_back(
        {3 * kSector, apmEntry(3, kVolumeStart, volumeBytes / kSector, "disk", "Apple_HFS", 0x40000033)});
    // The firmware partition holds something that is not a volume, as on a player.
    QByteArray firmware;
    while (firmware.size() < 64 * 1024)
        firmware += QByteArrayLiteral("firmware image of a sample player; not a file system. ");
    m.writes.push_back({firmwareStart * kSector, firmware});
    return m;
}

QByteArray mbrSector(uint8_t type, uint64_t start, uint64_t count) {
    QByteArray s(512, '\0');
    const int e = 446;
    s[e + 1] = char(0xFE);
    s[e + 2] = char(0xFF);
    s[e + 3] = char(0xFF);
    s[e + 4] = char(type);
    s[e + 5] = char(0xFE);
    s[e + 6] = char(0xFF);
    s[e + 7] = char(0xFF);
    putLe32(s, e + 8, uint32_t(start));
    putLe32(s, e + 12, uint32_t(std::min<uint64_t>(count, 0xFFFFFFFFu)));
    s[510] = char(0x55);
    s[511] = char(0xAA);
    return s;
}

DiskMap mbr(uint64_t volumeBytes) {
    DiskMap m;
    m.volumeOffset = kVolumeStart * kSector;
    m.imageBytes = m.volumeOffset + volumeBytes;
    m.writes.push_back({0, mbrSector(0xAF, kVolumeStart, volumeBytes / kSector)});
    return m;
}

// A GUID as the GPT stores it: the first three fields little-endian.
void putGuid(QByteArray& b, qsizetype at, uint32_t a, uint16_t b1, uint16_t c, uint64_t d) {
    putLe32(b, at, a);
    putLe16(b, at + 4, b1);
    putLe16(b, at + 6, c);
    for (int i = 0; i < 8; ++i)
        b[at + 8 + i] = char(d >> (56 - 8 * i));
}

uint32_t crc(const QByteArray& b) {
    return uint32_t(crc32(0, reinterpret_cast<const Bytef*>(b.constData()), uInt(b.size())));
}

QByteArray gptHeader(uint64_t self, uint64_t other, uint64_t lastUsable, uint64_t entriesLba,
                     uint32_t entriesCrc) {
    QByteArray h(92, '\0');
    h.replace(0, 8, "EFI PART");
    putLe32(h, 8, 0x00010000);
    putLe32(h, 12, 92);
    putLe64(h, 24, self);
    putLe64(h, 32, other);
    putLe64(h, 40, 34);
    putLe64(h, 48, lastUsable);
    putGuid(h, 56, 0x4b6f7276, 0x6964, 0x4750, 0x5453414d504c4531ull);
    putLe64(h, 72, entriesLba);
    putLe32(h, 80, 128);
    putLe32(h, 84, 128);
    putLe32(h, 88, entriesCrc);
    putLe32(h, 16, crc(h));
    return h;
}

DiskMap gpt(uint64_t volumeBytes) {
    DiskMap m;
    m.volumeOffset = kVolumeStart * kSector;
    const uint64_t lastVolume = kVolumeStart + volumeBytes / kSector - 1;
    const uint64_t sectors = lastVolume + 1 + 33;
    m.imageBytes = sectors * kSector;
    m.writes.push_back({0, mbrSector(0xEE, 1, sectors - 1)});
    QByteArray entries(128 * 128, '\0');
    putGuid(entries, 0, 0x48465300, 0x0000, 0x11AA, 0xAA1100306543ECACull); // HFS+
    putGuid(entries, 16, 0x4b6f7276, 0x6964, 0x4449, 0x534b303030303031ull);
    putLe64(entries, 32, kVolumeStart);
    putLe64(entries, 40, lastVolume);
    const char16_t name[] = u"disk";
    for (int i = 0; i < 4; ++i)
        putLe16(entries, 56 + 2 * i, name[i]);
    const uint32_t entriesCrc = crc(entries);
    const uint64_t last = sectors - 1;
    m.writes.push_back({kSector, gptHeader(1, last, last - 33, 2, entriesCrc)});
    m.writes.push_back({2 * kSector, entries});
    m.writes.push_back({(last - 32) * kSector, entries});
    m.writes.push_back({last * kSector, gptHeader(last, 1, last - 33, last - 32, entriesCrc)});
    return m;
}

} // namespace

DiskMap planDiskMap(MacLayout layout, uint64_t volumeBytes) {
    switch (layout) {
    case MacLayout::ApplePartitionMap:
        return appleMap(volumeBytes);
    case MacLayout::Mbr:
        return mbr(volumeBytes);
    case MacLayout::Gpt:
        return gpt(volumeBytes);
    case MacLayout::Bare:
        break;
    }
    DiskMap m;
    m.imageBytes = volumeBytes;
    return m;
}

} // namespace sampleplayer
