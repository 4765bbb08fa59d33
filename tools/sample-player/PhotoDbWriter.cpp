/*
 * Serialises a PhotoDbDescription into the binary Photo Database through ByteWriter.
 * writePhotoDatabase writes an mhfd header, then one mhsd section per entry of db.sections,
 * holding an image, album or file list. Images nest mhod children, each wrapping an mhni record
 * and its name string. Each chunk notes its start, writes and pads its fixed-length header with
 * padTo, writes its children, then patches its total length at offset 8. Chunks must therefore be
 * written strictly nested and in order.
 */
#include "PhotoDbWriter.h"

#include "ByteWriter.h"

#include <QMap>

namespace sampleplayer {

namespace {

// Header lengths as the player software writes them.
constexpr uint32_t kFileHeader = 0x84;
constexpr uint32_t kSectionHeader = 0x60;
constexpr uint32_t kListHeader = 0x5C;
constexpr uint32_t kImageHeader = 0x98;
constexpr uint32_t kObjectHeader = 0x18;
constexpr uint32_t kRecordHeader = 0x4C;
constexpr uint32_t kAlbumHeader = 0x94;
constexpr uint32_t kAlbumItemHeader = 0x28;
constexpr uint32_t kFileEntryHeader = 0x7C;

// These four bytes sit at offsets 12 to 15 of an mhod: the 16-bit type, a zero byte, then byte15
// at offset 15.
void objectType(ByteWriter& w, uint16_t type, uint8_t byte15) {
    w.u16(type);
    w.u8(0);
    w.u8(byte15);
}

// A string object: byte length at the header's end, then the encoding (1 UTF-8, 2 UTF-16LE).
void stringObject(ByteWriter& w, uint16_t type, const QByteArray& bytes, uint32_t encoding) {
    const qsizetype start = w.size();
    // Rounds the byte length up to a multiple of 4: 5 bytes give 8, and 8 stay 8.
    const uint32_t padded = (uint32_t(bytes.size()) + 3) & ~3u;
    w.tag("mhod");
    w.u32(kObjectHeader);
    // The total counts the 24-byte header, the 12 bytes of length, encoding and zeros, and the
    // padded string.
    w.u32(kObjectHeader + 12 + padded);
    objectType(w, type, 2);
    w.zeros(8);
    w.u32(uint32_t(bytes.size()));
    w.u32(encoding);
    w.zeros(4);
    w.raw(bytes);
    // Pads up to the total stated in the header, so the bytes written match it.
    w.padTo(start, kObjectHeader + 12 + padded);
}

// Writes each UTF-16 code unit low byte first. Characters outside the basic plane are stored in
// QString as two surrogate units and are written as two.
QByteArray utf16le(const QString& s) {
    QByteArray b;
    for (QChar c : s) {
        b.append(char(c.unicode() & 0xFF));
        b.append(char(c.unicode() >> 8));
    }
    return b;
}

// Writes the mhni header with the child's store place and geometry, then its name as a type 3
// UTF-16 string object. The total is patched once the name is in place.
void pictureRecord(ByteWriter& w, const PhotoChild& c) {
    const qsizetype start = w.size();
    w.tag("mhni");
    w.u32(kRecordHeader);
    w.u32(0); // total, patched
    w.u32(1); // one name object
    w.i32(c.formatId);
    w.i32(c.offset);
    w.i32(c.size);
    w.u16(c.verticalPadding);
    w.u16(c.horizontalPadding);
    w.u16(c.height);
    w.u16(c.width);
    w.zeros(4);
    w.i32(c.size);
    w.u16(c.fullResolutionFlag);
    w.padTo(start, kRecordHeader);
    stringObject(w, 3, utf16le(c.name), 2);
    w.patch32(start + 8, uint32_t(w.size() - start));
}

void image(ByteWriter& w, const PhotoImage& im) {
    const qsizetype start = w.size();
    w.tag("mhii");
    w.u32(kImageHeader);
    w.u32(0); // total, patched
    // The child count is written up front from im.children.size() and must match the loop below.
    w.u32(uint32_t(im.children.size()));
    w.i32(im.id);
    // The song's database id; a photo has its own.
    w.u64(im.songDbid != 0 ? im.songDbid : 0x1000000ull + uint32_t(im.id));
    w.zeros(20);
    w.i32(im.fullSize);
    w.padTo(start, kImageHeader);
    for (const PhotoChild& c : im.children) {
        // Each child is an mhod wrapper whose total covers the nested mhni. That total is known
        // only after pictureRecord returns, so it is patched then.
        const qsizetype child = w.size();
        w.tag("mhod");
        w.u32(kObjectHeader);
        w.u32(0); // total, patched
        objectType(w, uint16_t(c.type), c.typeByte15);
        w.padTo(child, kObjectHeader);
        pictureRecord(w, c);
        w.patch32(child + 8, uint32_t(w.size() - child));
    }
    w.patch32(start + 8, uint32_t(w.size() - start));
}

// albumId is assigned by position by section, starting at 100.
void album(ByteWriter& w, const PhotoAlbum& a, int32_t albumId) {
    const qsizetype start = w.size();
    w.tag("mhba");
    w.u32(kAlbumHeader);
    w.u32(0); // total, patched
    w.u32(1); // one name object
    w.u32(uint32_t(a.items.size()));
    w.i32(albumId);
    w.zeros(6);
    // 1 marks the master album, 2 any other album.
    w.u8(a.master ? 1 : 2); // at 30: the album's kind
    w.padTo(start, kAlbumHeader);
    // Album names use UTF-8 (encoding 1), while picture names use UTF-16LE (encoding 2).
    stringObject(w, 1, a.name.toUtf8(), 1);
    for (int32_t id : a.items) {
        const qsizetype item = w.size();
        w.tag("mhia");
        w.u32(kAlbumItemHeader);
        // Album items have no children, so their total equals the header length.
        w.u32(kAlbumItemHeader);
        w.zeros(4);
        w.i32(id);
        w.padTo(item, kAlbumItemHeader);
    }
    w.patch32(start + 8, uint32_t(w.size() - start));
}

// The section type picks the list: 1 images, 2 albums, any other value the file list.
void section(ByteWriter& w, int32_t type, const PhotoDbDescription& db) {
    const qsizetype start = w.size();
    w.tag("mhsd");
    w.u32(kSectionHeader);
    w.u32(0); // total, patched
    w.u16(uint16_t(type));
    w.padTo(start, kSectionHeader);

    const qsizetype list = w.size();
    if (type == 1) {
        w.tag("mhli");
        w.u32(kListHeader);
        w.u32(uint32_t(db.images.size()));
        w.padTo(list, kListHeader);
        for (const PhotoImage& im : db.images)
            image(w, im);
    } else if (type == 2) {
        w.tag("mhla");
        w.u32(kListHeader);
        w.u32(uint32_t(db.albums.size()));
        w.padTo(list, kListHeader);
        for (int i = 0; i < db.albums.size(); ++i)
            album(w, db.albums[i], 100 + i);
    } else {
        // The stores in use, one entry per format with the size of its pictures.
        QMap<int32_t, int32_t> formats;
        for (const PhotoImage& im : db.images)
            for (const PhotoChild& c : im.children)
                if (c.type == 2 && c.fullResolutionFlag == 0)
                    formats.insert(c.formatId, c.size);
        w.tag("mhlf");
        w.u32(kListHeader);
        w.u32(uint32_t(formats.size()));
        w.padTo(list, kListHeader);
        for (auto it = formats.cbegin(); it != formats.cend(); ++it) {
            const qsizetype entry = w.size();
            w.tag("mhif");
            w.u32(kFileEntryHeader);
            w.u32(kFileEntryHeader);
            w.zeros(4);
            w.i32(it.key());
            w.i32(it.value());
            w.padTo(entry, kFileEntryHeader);
        }
    }
    w.patch32(start + 8, uint32_t(w.size() - start));
}

} // namespace

QByteArray writePhotoDatabase(const PhotoDbDescription& db) {
    ByteWriter w;
    // The header's next id is one past the largest image id and at least 100: ids 100..105 give
    // 106, and no images give 100.
    int32_t nextId = 100;
    for (const PhotoImage& im : db.images)
        nextId = std::max(nextId, im.id + 1);
    w.tag("mhfd");
    w.u32(kFileHeader);
    w.u32(0); // total, patched
    w.u32(0);
    w.u32(2);
    w.u32(uint32_t(db.sections.size()));
    w.u32(0);
    w.i32(nextId);
    w.padTo(0, kFileHeader);
    // Sections follow the order of db.sections; a repeated type is written again.
    for (int32_t type : db.sections)
        section(w, type, db);
    // The header starts at offset 0, so the file total is the whole buffer.
    w.patch32(8, uint32_t(w.size()));
    return w.take();
}

} // namespace sampleplayer
