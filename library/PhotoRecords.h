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
constexpr int kChildFieldsBytes = 16; // tag .. type of an image's child

// A count read from the database never promises more entries than the bytes from `first` on
// can hold, each taking at least `entryBytes` (the walks require that much of every entry).
inline int32_t boundedCount(int32_t count, qint64 size, qint64 first, int entryBytes = kChunkFieldsBytes) {
    const qint64 room = std::max<qint64>(0, size - std::max<qint64>(0, first)) / entryBytes;
    return int32_t(std::clamp<qint64>(count, 0, room));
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
