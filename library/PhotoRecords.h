#pragma once

// The chunks of the photo database that the load and the picture lookups both walk: an image's
// children and the picture record each child holds.

#include "ChunkReader.h"

#include <QString>

#include <algorithm>
#include <cstdint>

namespace korvid::photo {

constexpr int32_t kFullResolutionChild = 5;
constexpr int kChunkFieldsBytes = 20; // tag .. the fifth value: what every counted chunk holds at least

// A count read from the database never promises more entries than the bytes from `first` on
// could hold, each needing `entryBytes` readable bytes at its start.
inline int32_t boundedCount(int32_t count, qint64 size, qint64 first, int entryBytes = kChunkFieldsBytes) {
    const qint64 room = std::max<qint64>(0, size - std::max<qint64>(0, first) - entryBytes + 1);
    return int32_t(std::clamp<qint64>(count, 0, room));
}

// The fields of a picture record that locate its picture.
struct PictureRecord {
    qint64 start = 0;
    int32_t headerLength = 0;
    int32_t offset = 0; // of the picture in its thumbnail file
    int32_t size = 0;   // byte size; gives the mode
};

// Reads the record at `start`; leaves the reader at the record's offset 28 (the paddings).
inline PictureRecord readPictureRecord(ChunkReader& r, qint64 start) {
    PictureRecord rec;
    rec.start = start;
    r.seek(start + 4);
    rec.headerLength = r.readInt32();
    r.skip(12);
    rec.offset = r.readInt32();
    rec.size = r.readInt32();
    return rec;
}

// The record's file name, in the device's colon form such as :Thumbs:F3009_1.ithmb.
inline QString readPictureName(ChunkReader& r, const PictureRecord& rec) {
    const qint64 object = rec.start + rec.headerLength;
    r.seek(object + 4);
    const int32_t header = r.readInt32();
    r.seek(object + header);
    const int32_t n = r.readInt32();
    r.skip(8);
    return r.readUtf16(n);
}

// Calls visit(type, childStart, childHeaderLength) for each child of the image at `image` until
// it returns true; returns whether it did. Types are compared on their low 16 bits: the byte at
// offset 15 of a data object is padding that the player software often sets.
template <class Visit> bool forEachImageChild(ChunkReader& r, qint64 image, Visit&& visit) {
    r.seek(image + 4);
    const int32_t header = r.readInt32();
    r.skip(4);
    const qint64 first = image + header;
    const int32_t children = boundedCount(r.readInt32(), r.size(), first, 16);
    qint64 child = first;
    for (int32_t i = 0; i < children; ++i) {
        r.seek(child + 4);
        const int32_t childHeader = r.readInt32();
        const int32_t childTotal = r.readInt32();
        const int32_t type = r.readInt32() & 0xFFFF;
        if (visit(type, child, childHeader))
            return true;
        if (i + 1 < children)
            ChunkReader::requireForward(childTotal, child);
        child += childTotal;
    }
    return false;
}

} // namespace korvid::photo
