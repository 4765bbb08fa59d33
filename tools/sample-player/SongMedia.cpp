#include "SongMedia.h"

#include "PlayerTree.h"

#include <QtEndian>

namespace sampleplayer {

namespace {

QByteArray be32(uint32_t v) {
    QByteArray b(4, '\0');
    qToBigEndian(v, b.data());
    return b;
}

QByteArray atom(const char* type, const QByteArray& body) {
    return be32(uint32_t(8 + body.size())) + QByteArray(type, 4) + body;
}

// An ID3v2.3 text frame in UTF-16 with a byte order mark.
QByteArray textFrame(const char* id, const QString& text) {
    QByteArray body("\x01\xFF\xFE", 3);
    for (QChar c : text) {
        body += char(c.unicode() & 0xFF);
        body += char(c.unicode() >> 8);
    }
    return QByteArray(id, 4) + be32(uint32_t(body.size())) + QByteArray(2, '\0') + body;
}

QByteArray syncsafe(uint32_t v) {
    QByteArray b(4, '\0');
    for (int i = 3; i >= 0; --i, v >>= 7)
        b[i] = char(v & 0x7F);
    return b;
}

QByteArray mp3Head(const SampleTrack& t) {
    const QByteArray frames = textFrame("TIT2", t.text(Title)) + textFrame("TPE1", t.text(Artist));
    const QByteArray body = frames + QByteArray(kTagRoom, '\0');
    return QByteArray("ID3\x03\x00\x00", 6) + syncsafe(uint32_t(body.size())) + body;
}

// Frames of MPEG-1 Layer III at 128 kbit/s and 44.1 kHz, 417 bytes each, filled with the
// track's pattern.
QByteArray mp3Frames(const SampleTrack& t, qint64 bytes) {
    QByteArray out = songFileBytes(t, 0, bytes);
    for (qint64 at = 0; at + 4 <= bytes; at += 417) {
        out[at] = char(0xFF);
        out[at + 1] = char(0xFB);
        out[at + 2] = char(0x90);
        out[at + 3] = char(0x64);
    }
    return out;
}

QByteArray dataAtom(const QString& text) {
    return atom("data", be32(1) + be32(0) + text.toUtf8());
}

QByteArray mp4Head(const SampleTrack& t) {
    const QByteArray ftyp = atom("ftyp", QByteArray("M4A ", 4) + be32(0) + QByteArray("M4A mp42", 8));
    QByteArray mvhd = be32(0) + be32(0) + be32(0) + be32(1000) + be32(180000) + be32(0x00010000) +
                      QByteArray("\x01\x00", 2) + QByteArray(10, '\0');
    for (uint32_t m : {0x00010000u, 0u, 0u, 0u, 0x00010000u, 0u, 0u, 0u, 0x40000000u})
        mvhd += be32(m);
    mvhd += QByteArray(24, '\0') + be32(2);
    const QByteArray hdlr = atom("hdlr", be32(0) + be32(0) + QByteArray("mdirappl", 8) + QByteArray(9, '\0'));
    const QByteArray ilst =
        atom("ilst", atom("\xA9nam", dataAtom(t.text(Title))) + atom("\xA9"
                                                                     "ART",
                                                                     dataAtom(t.text(Artist))));
    const QByteArray meta = atom("meta", be32(0) + hdlr + ilst + atom("free", QByteArray(kTagRoom, '\0')));
    return ftyp + atom("moov", atom("mvhd", mvhd) + atom("udta", meta));
}

} // namespace

QByteArray songMediaBytes(const SampleTrack& t) {
    const QString path = t.diskPath.toLower();
    if (path.endsWith(u".mp3")) {
        const QByteArray head = mp3Head(t);
        return head + mp3Frames(t, std::max<qint64>(417, t.fileSize - head.size()));
    }
    if (path.endsWith(u".m4a") || path.endsWith(u".m4v")) {
        const QByteArray head = mp4Head(t);
        const qint64 data = std::max<qint64>(64, t.fileSize - head.size() - 8);
        return head + be32(uint32_t(8 + data)) + QByteArray("mdat", 4) + songFileBytes(t, 0, data);
    }
    return {};
}

} // namespace sampleplayer
