/*
 * Builds a deterministic music library description from MusicSampleOptions. makeMusicSample seeds
 * one Rng, calls makeTrack for each index in order, then builds a master playlist of every track
 * id followed by the user playlists, drawing from the same generator. Most track fields follow
 * from the track index through fixed modulo rules, while names, words, genres and file kinds come
 * from the Rng. Because of that, the order of rng calls fixes the output: adding or moving one
 * call changes every later track and playlist for the same seed.
 */
#include "MusicSample.h"

#include <QStringList>

#include <array>

namespace sampleplayer {

// Scans objects in file order and returns the first non-raw match. Raw objects of the same type
// are skipped, so a track whose only object of that type is raw yields an empty string.
QString SampleTrack::text(int32_t type) const {
    for (const SampleObject& o : objects)
        if (o.type == type && !o.isRaw())
            return o.text;
    return {};
}

namespace {

// Small linear congruential generator: the same seed gives the same player everywhere.
class Rng {
public:
    // The seed is mixed by a multiply and add before use, so seed 0 starts from state 1 rather
    // than 0.
    explicit Rng(uint32_t seed) : state_(seed * 2654435761u + 1) {}
    uint32_t next() {
        state_ = state_ * 1664525u + 1013904223u;
        // Returns the top 24 bits of the state; the low bits of a generator of this kind repeat
        // with short periods.
        return state_ >> 8;
    }
    // Results lie in 0..n-1. An n of zero or less gives 0 without drawing, so later draws stay
    // unchanged.
    int below(int n) { return n <= 0 ? 0 : int(next() % uint32_t(n)); }
    // Each pick draws exactly once, so every pick advances the sequence by one step.
    template <typename T, size_t N> const T& pick(const std::array<T, N>& a) { return a[below(int(N))]; }

private:
    uint32_t state_;
};

const std::array<const char*, 12> kArtists = {"ABBA",     "Björk",       "Sigur Rós",      "Motörhead",
                                              "坂本龍一", "Beyoncé",     "Ólafur Arnalds", "The Beatles",
                                              "Дельфин",  "Mötley Crüe", "AC/DC",          "Zoë Keating"};
const std::array<const char*, 10> kWords = {"Yesterday", "Café",  "Über", "Night", "東京",
                                            "Лето",      "Naïve", "Song", "Blue",  "Ärger"};
const std::array<const char*, 6> kGenres = {"Rock", "Pop", "Électronique", "Jazz", "Klassik", "Ambient"};
const std::array<const char*, 4> kKinds = {"MPEG audio file", "AAC audio file", "MPEG-4 video file",
                                           "Apple Lossless audio file"};
const std::array<const char*, 4> kExts = {"mp3", "m4a", "m4v", "m4a"};

// The tables hold UTF-8 literals, so they go through fromUtf8 to keep their non-ASCII characters.
QString u(const char* s) {
    return QString::fromUtf8(s);
}

// Variant 1 gives upper case, 2 gives lower case, and any other value leaves the text unchanged.
QString caseShuffled(const QString& s, int variant) {
    if (variant == 1)
        return s.toUpper();
    if (variant == 2)
        return s.toLower();
    return s;
}

// The index alone decides ids, numbers and which optional fields are empty, so a given i has the
// same shape for every seed. Ids run 1000, 1002, ..., so i = 7 has id 1014 and trackNumber 1014 %
// 20 + 1 = 15.
SampleTrack makeTrack(int i, Rng& rng, const MusicSampleOptions& o) {
    SampleTrack t;
    t.id = 1000 + 2 * i;
    t.trackNumber = t.id % 20 + 1;
    // Disc 2 for i = 1, 7, 13, ...; every other track is on disc 1.
    t.disc = i % 6 == 1 ? 2 : 1;
    // For example, i = 3, 14 and 25 get year 0, while i = 4 gets 1964.
    t.year = i % 11 == 3 ? 0 : 1960 + i % 60; // a few songs carry no year
    // One index chooses both the FileType text and the extension, so kKinds and kExts must stay
    // the same length and in step.
    const int kind = rng.below(int(kKinds.size()));
    QString name;
    for (int k = 0; k < 4; ++k)
        name += QChar(u'A' + rng.below(26));
    // Fifty folders, F00 to F49, zero-padded to two digits: i = 57 goes to F07.
    const QString folder = QStringLiteral("F%1").arg(i % 50, 2, 10, QLatin1Char('0'));
    const QString file = name + QString::number(i) + QLatin1Char('.') + u(kExts[kind]);
    // The database location separates with colons, while diskPath uses slashes; both share the
    // folder and the file name.
    const QString location = QStringLiteral(":iPod_Control:Music:") + folder + QLatin1Char(':') + file;
    // For i = 4, 14, 24, ... the case on disk differs. i = 4 gives 1 + 0 = 1, upper case; i = 14
    // gives 1 + 1 = 2, lower case.
    t.diskPath = QStringLiteral("iPod_Control/Music/") + folder + QLatin1Char('/') +
                 caseShuffled(file, i % 10 == 4 ? 1 + i / 10 % 2 : 0);

    QString title =
        u(rng.pick(kWords)) + QLatin1Char(' ') + u(rng.pick(kWords)) + QLatin1Char(' ') + QString::number(i);
    // Tracks i = 5, 22, 39, ... get a title with an emoji and 120 extra characters.
    if (i % 17 == 5)
        title += QStringLiteral(" 😀 ") + QString(120, QLatin1Char('x')); // longer than 100
    const QString artist = u(rng.pick(kArtists));
    // The objects are listed in file order, and removeIf below keeps that order.
    t.objects = {
        {Title, title},
        {Location, location},
        {Album, artist + QStringLiteral(" – Album ") + QString::number(rng.below(8))},
        {Artist, artist},
        {Genre, u(rng.pick(kGenres))},
        {FileType, u(kKinds[kind])},
        {EQ, i % 4 == 0 ? QStringLiteral("#!#100#!#") : QString()},
        {Comment,
         i % 2 ? QStringLiteral("Comment ") + QString::number(i) + QStringLiteral(" — ok") : QString()},
        {Composer, i % 3 ? u(rng.pick(kArtists)) : QString()},
        {Grouping, i % 5 == 0 ? QStringLiteral("Group ") + QString::number(i % 7) : QString()},
        {Category, QStringLiteral("Category")},
        {AlbumArtist, i % 9 == 2 ? QStringLiteral("Various Artists") : artist},
    };
    // Empty fields are left out, as the player software does; a few titles are empty on purpose.
    t.objects.removeIf([](const SampleObject& o) { return o.text.isEmpty() && o.type != Title; });
    // Tracks i = 7, 30, 53, ... get an empty title. objects[0] is the Title because Title is
    // listed first and removeIf never removes it.
    if (i % 23 == 7)
        t.objects[0].text.clear();
    // Non-string objects behind the strings: one small, and every fourth track one large.
    t.objects.append({100, {}, 0x2C + 4 * rng.below(16)});
    // Tracks i = 3, 7, 11, ... also get a type 52 object of 1500 to 5499 bytes.
    if (i % 4 == 3)
        t.objects.append({52, {}, 1500 + rng.below(4000)});
    // Ratings cycle 0, 20, ..., 100 as i % 6 runs from 0 to 5.
    t.rating = (i % 6) * 20;
    // Tracks i = 0, 7, 14, ... have no plays; the others have 3i + 1, so i = 5 has 16.
    t.playCount = i % 7 == 0 ? 0 : 3 * i + 1;
    t.skipCount = i % 5;
    // 2009-06-01 00:00 on the player's clock, an hour apart; every fourth track never played.
    t.lastPlayed = i % 4 == 1 ? 0 : 3326659200u + uint32_t(i) * 3600u;
    // Consecutive tracks differ by 0x10001, so i = 2 gets the base plus 0x20002.
    t.dbid = 0x5EED000000000000ull + uint64_t(i) * 0x10001ull;
    if (o.files) {
        // span is at least 1, so equal bounds give exactly minFileSize. With 4096..65536, span is
        // 61441 and the size is 4096 plus next() modulo 61441. With files off, fileSize stays -1.
        const qint64 span = std::max<qint64>(1, o.maxFileSize - o.minFileSize + 1);
        t.fileSize = o.minFileSize + qint64(rng.next()) % span;
    }
    return t;
}

} // namespace

// All tracks draw from rng before any playlist does. The master playlist comes first and holds
// every id in track order.
MusicSample makeMusicSample(const MusicSampleOptions& o) {
    Rng rng(o.seed);
    MusicSample sample;
    sample.tracks.reserve(o.songs);
    for (int i = 0; i < o.songs; ++i)
        sample.tracks.append(makeTrack(i, rng, o));

    SamplePlaylist master;
    master.name = QStringLiteral("iPod");
    master.master = true;
    for (const SampleTrack& t : sample.tracks)
        master.ids.append(t.id);
    sample.playlists.append(master);

    for (int p = 0; p < o.playlists; ++p) {
        SamplePlaylist pl;
        pl.name = p % 2 ? QStringLiteral("Liste ") + QString::number(p) + QStringLiteral(" — ünïcode ♫")
                        : QStringLiteral("Playlist ") + QString::number(p);
        // p = 0 gets 0x100, p = 1 gets 0x288, and p = 2 and p = 5 get 1200, because the next line
        // overrides when p % 3 == 2.
        pl.prefsSize = p % 2 ? 0x288 : 0x100; // over and under 1024 bytes
        pl.prefsSize = p % 3 == 2 ? 1200 : pl.prefsSize;
        // True for even p, false for odd p.
        pl.itemTotalIncludesChild = p % 2 == 0;
        // Each user playlist gets 1 to min(40, track count) entries drawn with repetition, so an
        // id may appear twice. With no tracks the playlist stays empty and nothing is drawn.
        const int n = sample.tracks.isEmpty() ? 0 : 1 + rng.below(std::min(40, int(sample.tracks.size())));
        for (int k = 0; k < n; ++k)
            pl.ids.append(sample.tracks[rng.below(int(sample.tracks.size()))].id);
        sample.playlists.append(pl);
    }
    return sample;
}

} // namespace sampleplayer
