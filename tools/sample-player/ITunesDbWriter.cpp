#include "ITunesDbWriter.h"

#include "ByteWriter.h"

#include <zlib.h>

#include <stdexcept>

namespace sampleplayer {

namespace {

constexpr uint32_t kDbHeader = 0xBC;
constexpr uint32_t kSectionHeader = 0x60;
constexpr uint32_t kListHeader = 0x5C;
constexpr uint32_t kTrackHeader = 0x184;
constexpr uint32_t kObjectHeader = 0x18;
constexpr uint32_t kPlaylistHeader = 0x6C;
constexpr uint32_t kItemHeader = 0x4C;
constexpr uint32_t kItemObject = 0x2C;

void stringObject(ByteWriter& w, int32_t type, const QString& text) {
    const uint32_t bytes = uint32_t(text.size()) * 2;
    w.tag("mhod");
    w.u32(kObjectHeader);
    w.u32(0x28 + bytes);
    w.i32(type);
    w.zeros(8);
    w.u32(1); // position
    w.u32(bytes);
    w.u32(1);
    w.zeros(4);
    w.utf16(text);
}

void rawObject(ByteWriter& w, int32_t type, int32_t size) {
    const qsizetype start = w.size();
    w.tag("mhod");
    w.u32(kObjectHeader);
    w.u32(uint32_t(size));
    w.i32(type);
    w.padTo(start, size);
}

void track(ByteWriter& w, const SampleTrack& t) {
    const qsizetype start = w.size();
    w.tag("mhit");
    w.u32(kTrackHeader);
    w.u32(0); // total, patched
    w.u32(uint32_t(t.objects.size()));
    w.i32(t.id);
    w.u32(1);                                         // visible
    w.zeros(7);                                       // file type, type flags, compilation
    w.u8(uint8_t(t.rating));                          // at 31
    w.zeros(4);                                       // modified
    w.u32(uint32_t(std::max<qint64>(0, t.fileSize))); // at 36: size in bytes
    w.u32(180000);                                    // at 40: length in ms
    w.u32(uint32_t(t.trackNumber));                   // at 44: track number
    w.u32(20);                                        // tracks on the album
    w.u32(uint32_t(t.year));                          // at 52
    w.zeros(0x5C - 0x38);
    w.u32(uint32_t(t.disc)); // at 92: disc number
    w.u32(2);                // discs
    w.padTo(start, 0x70);
    w.u64(t.dbid); // at 112
    w.padTo(start, 0x9C);
    w.u32(uint32_t(t.skipCount)); // at 156
    w.padTo(start, 0x160);
    w.u32(t.artworkLink); // at 352
    w.padTo(start, kTrackHeader);
    w.patch32(start + 0x50, uint32_t(t.playCount));
    w.patch32(start + 0x54, uint32_t(t.playCount));
    w.patch32(start + 0x58, t.lastPlayed);
    for (const SampleObject& o : t.objects) {
        if (o.isRaw())
            rawObject(w, o.type, o.rawSize);
        else
            stringObject(w, o.type, o.text);
    }
    w.patch32(start + 8, uint32_t(w.size() - start));
}

void playlistItem(ByteWriter& w, const SamplePlaylist& p, int32_t id, int index) {
    const qsizetype start = w.size();
    w.tag("mhip");
    w.u32(kItemHeader);
    w.u32(p.itemTotalIncludesChild ? kItemHeader + kItemObject : kItemHeader);
    w.u32(1); // one data object
    w.u32(0); // podcast group flag
    w.u32(uint32_t(0x10000 + index));
    w.i32(id);
    w.padTo(start, kItemHeader);
    const qsizetype object = w.size();
    w.tag("mhod");
    w.u32(kObjectHeader);
    w.u32(kItemObject);
    w.u32(100);
    w.zeros(8);
    w.u32(uint32_t(index));
    w.padTo(object, kItemObject);
}

void playlist(ByteWriter& w, const SamplePlaylist& p, int index) {
    const qsizetype start = w.size();
    w.tag("mhyp");
    w.u32(kPlaylistHeader);
    w.u32(0); // total, patched
    w.u32(2); // name and preferences
    w.u32(uint32_t(p.ids.size()));
    w.u8(p.master ? 1 : 0);
    w.zeros(7);
    w.u64(0x4B0000000000ull + uint64_t(index)); // playlist id at 28
    w.padTo(start, kPlaylistHeader);
    stringObject(w, 1, p.name);
    rawObject(w, 100, std::max<int32_t>(p.prefsSize, int32_t(kObjectHeader)));
    for (int k = 0; k < p.ids.size(); ++k)
        playlistItem(w, p, p.ids[k], k);
    w.patch32(start + 8, uint32_t(w.size() - start));
}

template <typename Body> void section(ByteWriter& w, int32_t type, Body body) {
    const qsizetype start = w.size();
    w.tag("mhsd");
    w.u32(kSectionHeader);
    w.u32(0);
    w.i32(type);
    w.padTo(start, kSectionHeader);
    body();
    w.patch32(start + 8, uint32_t(w.size() - start));
}

void listHeader(ByteWriter& w, const char (&tag)[5], qsizetype count) {
    const qsizetype start = w.size();
    w.tag(tag);
    w.u32(kListHeader);
    w.u32(uint32_t(count));
    w.padTo(start, kListHeader);
}

} // namespace

QByteArray writeITunesDB(const MusicSample& sample, const ITunesDbOptions& options) {
    ByteWriter w;
    w.tag("mhbd");
    w.u32(kDbHeader);
    w.u32(0); // total, patched
    w.u32(1);
    w.u32(options.version);
    w.u32(uint32_t(options.sections.size()));
    w.u64(0x5EED5EED5EED5EEDull);
    w.u16(2);
    w.padTo(0, kDbHeader);
    for (int32_t type : options.sections) {
        section(w, type, [&] {
            if (type == 1) {
                listHeader(w, "mhlt", sample.tracks.size());
                for (const SampleTrack& t : sample.tracks)
                    track(w, t);
            } else {
                listHeader(w, "mhlp", sample.playlists.size());
                for (int i = 0; i < sample.playlists.size(); ++i)
                    playlist(w, sample.playlists[i], i);
            }
        });
    }
    w.patch32(8, uint32_t(w.size()));
    return w.take();
}

QByteArray compressITunesDB(const QByteArray& plain) {
    if (plain.size() < 8)
        throw std::runtime_error("database too short to compress");
    const uint32_t header = uint32_t(uchar(plain[4])) | uint32_t(uchar(plain[5])) << 8 |
                            uint32_t(uchar(plain[6])) << 16 | uint32_t(uchar(plain[7])) << 24;
    const uLong rest = uLong(plain.size()) - header;
    uLongf bound = compressBound(rest);
    QByteArray out = plain.left(header);
    out.resize(qsizetype(header + bound));
    if (compress2(reinterpret_cast<Bytef*>(out.data() + header), &bound,
                  reinterpret_cast<const Bytef*>(plain.constData() + header), rest,
                  Z_BEST_COMPRESSION) != Z_OK)
        throw std::runtime_error("zlib could not compress the database");
    out.resize(qsizetype(header + bound));
    return out;
}

} // namespace sampleplayer
