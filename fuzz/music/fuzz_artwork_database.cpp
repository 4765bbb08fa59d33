// The album art database as a player may hold it: any bytes. The parse, the link from a song
// to its art, the choice of the largest picture and its decode from bytes of the record's size
// must stay inside what the input describes, whatever the records say.

#include "ArtworkDatabase.h"
#include "ChunkReader.h"
#include "PlayCounts.h"

#include <fuzzer/FuzzedDataProvider.h>

#include <QByteArray>
#include <QImage>
#include <QVector>

#include <cstddef>
#include <cstdint>
#include <cstdlib>

namespace {

// A picture's bytes are read from the player up to the record's size; past this the export
// never decodes one (a stored frame of the largest format is well under it).
constexpr int32_t kMaxPictureBytes = 4 << 20;

void check(bool condition) {
    if (!condition)
        std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzedDataProvider in(data, size);
    const auto family = korvid::PlayerFamily(in.ConsumeIntegralInRange(0, int(korvid::PlayerFamily::Touch)));
    korvid::TSong song;
    song.artworkid = in.ConsumeIntegral<uint32_t>();
    song.dbid = in.ConsumeIntegral<uint64_t>();
    const uint8_t fill = in.ConsumeIntegral<uint8_t>();
    const std::string rest = in.ConsumeRemainingBytesAsString();
    const QByteArray bytes(rest.data(), qsizetype(rest.size()));

    const korvid::ArtworkDatabase db = korvid::ArtworkDatabase::parse(bytes);
    // What the parse keeps stays within the load budget the input's size allows.
    qint64 kept = 0;
    for (const korvid::ArtworkImage& image : db.images())
        kept += qint64(sizeof(korvid::ArtworkImage)) + 64 +
                image.pictures.size() * qint64(sizeof(korvid::ArtworkPicture));
    check(kept <= bytes.size() * korvid::LoadBudget::kPerInputByte + korvid::LoadBudget::kSlack);

    const korvid::ArtworkImage* linked = db.imageOf(song);
    check(!linked ||
          (linked >= db.images().constData() && linked < db.images().constData() + db.images().size()));
    for (const korvid::ArtworkImage& image : db.images()) {
        const korvid::ArtworkPicture* largest = korvid::largestArtworkPicture(image, family);
        if (!largest)
            continue;
        check(largest >= image.pictures.constData() &&
              largest < image.pictures.constData() + image.pictures.size());
        if (largest->size <= 0 || largest->size > kMaxPictureBytes)
            continue;
        QImage bitmap;
        if (korvid::decodeArtworkPicture(*largest, QByteArray(largest->size, char(fill)), family, bitmap)) {
            check(!bitmap.isNull());
            check(qint64(bitmap.width()) * bitmap.height() <= qint64(largest->size) * 4);
        }
    }

    // The Play Counts file beside the database: no more tracks changed than it holds or exist.
    QVector<korvid::TSong> songs(in.remaining_bytes() % 7 + 3);
    const int changed = korvid::applyPlayCounts(songs, bytes);
    check(changed >= 0 && changed <= songs.size());
    for (const korvid::TSong& s : songs)
        check(s.playcount >= 0 && s.skipcount >= 0 && s.rating >= 0 && s.rating <= 100);
    return 0;
}
