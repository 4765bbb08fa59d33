#pragma once

// The chunks of the Photo Database layout that the load and the picture lookups walk: the
// sections, the image list, an image's children and the picture record each child holds. The
// player's artwork database (iPod_Control/Artwork/ArtworkDB) has the same layout and is read
// through the same walks.

#include "ChunkReader.h"
#include "TiPodError.h"

#include <QString>

#include <algorithm>
#include <array>
#include <bitset>
#include <cstdint>

namespace korvid::photo {

constexpr int32_t kFullResolutionChild = 5;
constexpr int kChunkFieldsBytes = 20; // tag .. the fifth value: what every counted chunk holds at least
constexpr int kChildFieldsBytes = 16; // tag .. type of an image's child

constexpr int kSectionCount = 3;
constexpr int32_t kImageSection = 1;
constexpr int32_t kAlbumSection = 2;
constexpr int32_t kLastSectionType = 3;

// Where one section lies, as the section walk found it.
struct Section {
    int32_t totalLength = 0;
    int32_t headerLength = 0;
    int32_t start = 0;
};

struct Sections {
    std::array<Section, kLastSectionType + 1> at{}; // indexed by section type 1..3
    std::bitset<kLastSectionType + 1> met;
};

// The three sections in a row behind the file header. A section of a type outside 1 to 3 is
// walked over; a bad length ends the walk, and the sections met before it stay.
inline Sections walkSections(const QByteArray& database) {
    Sections out;
    try {
        ChunkReader r(database);
        r.seek(4);
        qint64 start = r.readInt32();
        for (int i = 0; i < kSectionCount; ++i) {
            r.seek(start + 4);
            const int32_t header = r.readInt32();
            const int32_t total = r.readInt32();
            const int32_t type = r.readInt32();
            if (type >= 1 && type <= kLastSectionType) {
                out.at[size_t(type)] = {total, header, int32_t(start)};
                out.met.set(size_t(type));
            }
            ChunkReader::requireForward(total, start);
            start += total;
        }
    } catch (const TiPodError&) {
        // The sections met before the bad one are still read.
    }
    return out;
}

// A count read from the database never promises more entries than the bytes from `first` on
// can hold, each taking at least `entryBytes` (the walks require that much of every entry).
inline int32_t boundedCount(int32_t count, qint64 size, qint64 first, int entryBytes = kChunkFieldsBytes) {
    const qint64 room = std::max<qint64>(0, size - std::max<qint64>(0, first)) / entryBytes;
    return int32_t(std::clamp<qint64>(count, 0, room));
}

// Calls visit(imageStart, id) for each image of the image list at `section` and returns the
// count the list declares. Every image but the last must move the walk on by at least its own
// fields; damage throws TiPodError, and the images visited before it stay visited.
template <class Visit> int32_t forEachImage(ChunkReader& r, const Section& section, Visit&& visit) {
    const qint64 list = qint64(section.start) + section.headerLength;
    r.seek(list + 4);
    const int32_t header = r.readInt32();
    const int32_t declared = r.readInt32();
    const int32_t count = boundedCount(declared, r.size(), list + header);
    r.seek(list + header);
    for (int32_t i = 0; i < count; ++i) {
        const qint64 image = r.position();
        r.skip(8);
        const int32_t total = r.readInt32();
        r.skip(4);
        const int32_t id = r.readInt32();
        visit(image, id);
        if (i + 1 < count)
            ChunkReader::requireLength(total, image, kChunkFieldsBytes);
        r.seek(image + total);
    }
    return declared;
}

// The fields of a picture record that locate its picture.
struct PictureRecord {
    qint64 start = 0;
    qint64 end = 0; // the record and its name object lie before this
    int32_t headerLength = 0;
    int32_t offset = 0; // of the picture in its thumbnail file
    int32_t size = 0;   // byte size; gives the mode
};

// Reads the record at `start`, which must lie inside its child [start, childEnd); leaves the
// reader at the record's offset 28 (the paddings).
inline PictureRecord readPictureRecord(ChunkReader& r, qint64 start, qint64 childEnd) {
    PictureRecord rec;
    rec.start = start;
    r.seek(start + 4);
    rec.headerLength = r.readInt32();
    const int32_t total = r.readInt32();
    ChunkReader::requireInside(start, childEnd, start, total);
    rec.end = start + total;
    r.skip(8);
    rec.offset = r.readInt32();
    rec.size = r.readInt32();
    return rec;
}

// The record's file name, in the device's colon form such as :Thumbs:F3009_1.ithmb. The name
// must lie inside its record: many records naming one long text would each copy it.
inline QString readPictureName(ChunkReader& r, const PictureRecord& rec) {
    const qint64 object = rec.start + rec.headerLength;
    ChunkReader::requireInside(rec.start, rec.end, object, kChildFieldsBytes);
    r.seek(object + 4);
    const int32_t header = r.readInt32();
    r.seek(object + header);
    const int32_t n = r.readInt32();
    r.skip(8);
    ChunkReader::requireInside(rec.start, rec.end, r.position(), n);
    return r.readUtf16(n);
}

// Calls visit(type, childStart, childHeaderLength, childEnd) for each child of the image at
// `image` until it returns true; returns whether it did. Children lie inside their image, so one
// walk never costs more than the image's own bytes. Types are compared on their low 16 bits: the
// byte at offset 15 of a data object is padding that the player software often sets.
template <class Visit> bool forEachImageChild(ChunkReader& r, qint64 image, Visit&& visit) {
    r.seek(image + 4);
    const int32_t header = r.readInt32();
    const int32_t total = r.readInt32();
    ChunkReader::requireLength(total, image, kChunkFieldsBytes);
    const qint64 end = image + total;
    const qint64 first = image + header;
    const int32_t children = boundedCount(r.readInt32(), end, first, kChildFieldsBytes);
    qint64 child = first;
    for (int32_t i = 0; i < children; ++i) {
        ChunkReader::requireInside(image, end, child, kChildFieldsBytes);
        r.seek(child + 4);
        const int32_t childHeader = r.readInt32();
        const int32_t childTotal = r.readInt32();
        const int32_t type = r.readInt32() & 0xFFFF;
        ChunkReader::requireLength(childTotal, child, kChildFieldsBytes);
        ChunkReader::requireInside(image, end, child, childTotal);
        if (visit(type, child, childHeader, child + childTotal))
            return true;
        child += childTotal;
    }
    return false;
}

} // namespace korvid::photo
