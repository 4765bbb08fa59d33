#include "CraftedDb.h"

#include <zlib.h>

#include <algorithm>
#include <stdexcept>

namespace korvid::test::crafted {

Bytes& Bytes::tag(const char (&t)[5]) {
    data_.append(t, 4);
    return *this;
}

Bytes& Bytes::i32(int32_t v) {
    for (int i = 0; i < 4; ++i)
        data_.append(char(uint32_t(v) >> (8 * i)));
    return *this;
}

Bytes& Bytes::u16(uint16_t v) {
    data_.append(char(v & 0xFF));
    data_.append(char(v >> 8));
    return *this;
}

Bytes& Bytes::zeros(qsizetype n) {
    data_.append(n, '\0');
    return *this;
}

Bytes& Bytes::bytes(const QByteArray& b) {
    data_.append(b);
    return *this;
}

void Bytes::patch32(qsizetype at, int32_t v) {
    for (int i = 0; i < 4; ++i)
        data_[at + i] = char(uint32_t(v) >> (8 * i));
}

namespace {

constexpr int kDbHeader = 0x68;
constexpr int kSectionHeader = 0x60;
constexpr int kListHeader = 0x5C;

// Database header and one section of `type`; the section's total length is patched by `finish`.
Bytes musicStart(int32_t type) {
    Bytes b;
    b.tag("mhbd").i32(kDbHeader).i32(0).i32(1).i32(0).i32(1).zeros(kDbHeader - 24);
    b.tag("mhsd").i32(kSectionHeader).i32(0).i32(type).zeros(kSectionHeader - 16);
    return b;
}

QByteArray finish(Bytes& b) {
    b.patch32(8, int32_t(b.size()));
    b.patch32(kDbHeader + 8, int32_t(b.size() - kDbHeader));
    return b.data();
}

// A string data object of `type` whose text is `textBytes` bytes of 'a' (UTF-16), with the total
// length as written by the player.
void stringObject(Bytes& b, int32_t type, int textBytes, bool withText = true) {
    b.tag("mhod").i32(24).i32(40 + textBytes).i32(type).zeros(12).i32(textBytes).zeros(8);
    if (withText)
        for (int i = 0; i < textBytes / 2; ++i)
            b.u16('a');
}

void track(Bytes& b, int32_t id, const QString& title) {
    const qsizetype start = b.size();
    b.tag("mhit").i32(0x9C).i32(0).i32(1).i32(id).zeros(0x9C - 20);
    stringObject(b, 1, int(title.size() * 2), false);
    for (QChar c : title)
        b.u16(c.unicode());
    b.patch32(start + 8, int32_t(b.size() - start));
}

} // namespace

QByteArray musicTracksSharingOneString(int tracks, int stringBytes) {
    Bytes b = musicStart(1);
    b.tag("mhlt").i32(kListHeader).i32(tracks).zeros(kListHeader - 12);
    const qsizetype first = b.size();
    const qsizetype shared = first + qsizetype(tracks) * 24;
    for (int i = 0; i < tracks; ++i) {
        const qsizetype start = b.size();
        b.tag("mhit").i32(int32_t(shared - start)).i32(24).i32(1).i32(i + 1).i32(0);
    }
    stringObject(b, 3, stringBytes);
    return finish(b);
}

QByteArray musicPlaylistsSharingOneName(int playlists, int stringBytes) {
    Bytes b = musicStart(2);
    b.tag("mhlp").i32(kListHeader).i32(playlists).zeros(kListHeader - 12);
    for (int i = 0; i < playlists; ++i) {
        // 24 bytes of fields, then a name object whose text would start at the next playlist.
        b.tag("mhyp").i32(24).i32(64).i32(1).i32(0).i32(0);
        b.tag("mhod").i32(24).i32(40).i32(1).zeros(12).i32(stringBytes).zeros(8);
    }
    b.zeros(stringBytes);
    return finish(b);
}

QByteArray musicDeclaringMoreTracks(int32_t declared, int realTracks, int padding) {
    Bytes b = musicStart(1);
    b.tag("mhlt").i32(kListHeader).i32(declared).zeros(kListHeader - 12);
    for (int i = 0; i < realTracks; ++i)
        track(b, i + 1, QStringLiteral("song %1").arg(i + 1));
    b.zeros(padding);
    return finish(b);
}

QByteArray musicOverlappingTracks(int tracks, int32_t trackLength) {
    Bytes b = musicStart(1);
    b.tag("mhlt").i32(kListHeader).i32(0x7FFFFFFF).zeros(kListHeader - 12);
    // Every track reads the same five fields wherever it starts; a run of them makes that so.
    for (int i = 0; i < tracks; ++i)
        b.tag("mhit").i32(20).i32(trackLength).i32(0).i32(i);
    b.zeros(20);
    return finish(b);
}

namespace {

constexpr int kPhotoHeader = 0x84;

Bytes photoStart(int32_t type) {
    Bytes b;
    b.tag("mhfd").i32(kPhotoHeader).i32(0).zeros(kPhotoHeader - 12);
    b.tag("mhsd").i32(kSectionHeader).i32(0).u16(uint16_t(type)).zeros(kSectionHeader - 14);
    return b;
}

QByteArray photoFinish(Bytes& b) {
    b.patch32(8, int32_t(b.size()));
    b.patch32(kPhotoHeader + 8, int32_t(b.size() - kPhotoHeader));
    return b.data();
}

} // namespace

QByteArray photoAlbumsSharingOneName(int albums, int nameBytes) {
    Bytes b = photoStart(2);
    b.tag("mhla").i32(kListHeader).i32(albums).zeros(kListHeader - 12);
    const qsizetype shared = b.size() + qsizetype(albums) * 24;
    for (int i = 0; i < albums; ++i) {
        const qsizetype start = b.size();
        b.tag("mhba").i32(int32_t(shared - start)).i32(24).i32(1).i32(0).i32(0);
    }
    // The name object: UTF-8 text behind a 24-byte header, length and 8 skipped bytes.
    b.tag("mhod").i32(24).i32(24 + 12 + nameBytes).u16(1).zeros(10);
    b.i32(nameBytes).zeros(8).bytes(QByteArray(nameBytes, 'n'));
    return photoFinish(b);
}

QByteArray photoRepeatedImages(int32_t imageLength, int bytes) {
    Bytes b = photoStart(1);
    b.tag("mhli").i32(kListHeader).i32(0x7FFFFFFF).zeros(kListHeader - 12);
    for (int i = 0; i < bytes / 4; ++i)
        b.i32(imageLength);
    return photoFinish(b);
}

namespace {

// Deflates what `next` produces (it returns false when done) without ever holding it whole.
template <class Next> QByteArray deflateStream(Next next, int level) {
    z_stream z{};
    if (deflateInit(&z, level) != Z_OK)
        throw std::runtime_error("deflateInit");
    QByteArray out;
    QByteArray in;
    char buffer[1 << 16];
    bool more = true;
    while (true) {
        if (z.avail_in == 0 && more) {
            in.clear();
            more = next(in);
            z.next_in = reinterpret_cast<Bytef*>(in.data());
            z.avail_in = uInt(in.size());
        }
        z.next_out = reinterpret_cast<Bytef*>(buffer);
        z.avail_out = sizeof buffer;
        const int code = deflate(&z, more ? Z_NO_FLUSH : Z_FINISH);
        out.append(buffer, qsizetype(sizeof buffer - z.avail_out));
        if (code == Z_STREAM_END)
            break;
    }
    deflateEnd(&z);
    return out;
}

} // namespace

QByteArray compressedMusicBomb(qint64 inflatedBytes) {
    Bytes header;
    header.tag("mhbd").i32(kDbHeader).i32(0).i32(1).i32(0).i32(1).zeros(kDbHeader - 24);
    Bytes start;
    start.tag("mhsd").i32(kSectionHeader).i32(int32_t(inflatedBytes)).i32(1).zeros(kSectionHeader - 16);
    start.tag("mhlt").i32(kListHeader).i32(0x7FFFFFFF).zeros(kListHeader - 12);
    qint64 left = inflatedBytes;
    bool first = true;
    const QByteArray zeros(1 << 20, '\0');
    auto next = [&](QByteArray& in) {
        in = first ? start.data() : zeros.left(qsizetype(std::min<qint64>(left, zeros.size())));
        first = false;
        left -= in.size();
        return left > 0;
    };
    header.patch32(8, kDbHeader);
    return header.data() + deflateStream(next, 1);
}

QByteArray zlibOfNoise(int bytes) {
    QByteArray noise(bytes, '\0');
    uint32_t x = 2463534242u;
    for (char& c : noise) {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        c = char(x);
    }
    bool done = false;
    return deflateStream(
        [&](QByteArray& in) {
            in = done ? QByteArray() : noise;
            done = true;
            return false;
        },
        6);
}

} // namespace korvid::test::crafted
