#include "PlayCounts.h"

#include <QtEndian>

#include <algorithm>
#include <limits>

namespace korvid {

namespace {

// The layout the player software writes: a header of at least 0x60 bytes ("mhdp", its length,
// the entries' length, their count), then fixed-length entries. Older players write 12-byte
// entries (plays, last played, bookmark), later ones add the rating (16), an unknown value (20)
// and the skips with the last skip (28).
constexpr qsizetype kMinHeader = 0x60;
constexpr qsizetype kMinEntry = 0x0C;
constexpr qsizetype kEntryWithRating = 0x10;
constexpr qsizetype kEntryWithSkips = 0x1C;

uint32_t at(const QByteArray& bytes, qsizetype offset) {
    return qFromLittleEndian<uint32_t>(bytes.constData() + offset);
}

int32_t added(int32_t count, uint32_t more) {
    return int32_t(std::min<qint64>(qint64(count) + more, std::numeric_limits<int32_t>::max()));
}

} // namespace

int applyPlayCounts(QVector<TSong>& songs, const QByteArray& file) {
    if (file.size() < 16 || !file.startsWith("mhdp"))
        return 0;
    const qint64 header = at(file, 4);
    const qint64 entry = at(file, 8);
    if (header < kMinHeader || entry < kMinEntry || header > file.size())
        return 0;
    // Only entries the file holds whole count, and only as many as there are tracks.
    const qint64 whole = (file.size() - header) / entry;
    const qint64 count = std::min<qint64>({qint64(at(file, 12)), whole, qint64(songs.size())});
    for (qint64 i = 0; i < count; ++i) {
        const qsizetype e = qsizetype(header + i * entry);
        TSong& song = songs[qsizetype(i)];
        song.playcount = added(song.playcount, at(file, e));
        if (const uint32_t played = at(file, e + 4); played != 0)
            song.lastplayed = macTimeToDays(played);
        // A rating set on the player replaces the database's; a value past 100 is none. Only an
        // entry long enough holds one: a shorter one's next four bytes are the next entry's, or
        // past the end of the file.
        if (entry >= kEntryWithRating)
            if (const uint32_t rating = at(file, e + 12); rating <= 100)
                song.rating = int32_t(rating);
        if (entry >= kEntryWithSkips)
            song.skipcount = added(song.skipcount, at(file, e + 20));
    }
    return int(count);
}

} // namespace korvid
