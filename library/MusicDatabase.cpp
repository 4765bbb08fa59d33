// The music half of TiPod: the plain load, the section walk and the track and playlist parsers.

#include "ChunkReader.h"
#include "FileIsReady.h"
#include "iPodcomponent.h"
#include "ParallelRanges.h"
#include "PlayerPathResolver.h"
#include "SizeText.h"
#include "TiPodError.h"

#include <algorithm>
#include <atomic>
#include <exception>
#include <sys/mman.h>
#include <thread>

namespace korvid {

namespace {

constexpr int kTitleLimit = 100;
constexpr int kTrackFieldsBytes = 20;    // tag .. identifier of a track
constexpr int kItemFieldsBytes = 28;     // tag .. identifier of a playlist item
constexpr int kPlaylistFieldsBytes = 24; // tag .. master flag of a playlist
constexpr int kStringObjectHeader = 40;  // where a string data object's text starts
constexpr int kObjectFieldsBytes = 16;   // tag .. type of a data object
constexpr int32_t kLargeObjectLimit = 1024;
constexpr int kAlbumArtistType = 22;
constexpr int kTrackNumberAt = 0x2C; // inside a track's fields
constexpr int kYearAt = 0x34;
constexpr int kDiscNumberAt = 0x5C;
// What the player keeps of the track's use, and the keys that join it to its album art.
constexpr int kRatingWordAt = 0x1C; // the rating is the word's last byte (0x1F), 0-100
constexpr int kPlayCountAt = 0x50;
constexpr int kLastPlayedAt = 0x58; // seconds from 1904 in the player's own time, 0 = never
constexpr int kDbidAt = 0x70;       // 64 bits; an artwork image names its track by it
constexpr int kSkipCountAt = 0x9C;
constexpr int kArtworkLinkAt = 0x160; // the artwork image's identifier, 0 = linked by dbid

// A count read from the file is never more than the bytes from `first` on can hold, each
// entry taking at least `entryBytes` (the walks require that much of every entry).
int32_t boundedCount(int32_t count, qint64 size, qint64 first, int entryBytes) {
    const qint64 room = std::max<qint64>(0, size - std::max<qint64>(0, first)) / entryBytes;
    return int32_t(std::clamp<qint64>(count, 0, room));
}

} // namespace

void TiPod::loadtunes_b30(const QString& iTunesDBFile) {
    if (!waitForFile(iTunesDBFile))
        return;
    try {
        asTiPodError([&] { parsePlainFile(iTunesDBFile, false); });
    } catch (const TiPodError& e) {
        report(iTunesDBFile + QStringLiteral(":error: ") + e.message());
    }
}

// Parsed as it is read: a database of tens of MiB is never held whole.
void TiPod::parsePlainFile(const QString& path, bool keepTablesOnError) {
    const DatabaseFile file(path);
    if (file.size() == 0)
        return;
    const ParsingFile parsing(*this, file);
    ChunkReader r(file);
    r.seek(4);
    const int32_t header = r.readInt32();
    r.seek(20);
    const int32_t sections = r.readInt32();
    if (keepTablesOnError)
        parseKeepingTablesOnError(PlaylistSection::Type2, header, sections);
    else
        parseMusicDatabase(PlaylistSection::Type2, header, sections);
}

TiPod::ParsingFile::ParsingFile(TiPod& ipod, const DatabaseFile& file) : ipod_(ipod) {
    ipod_.databaseFile_ = &file;
}

TiPod::ParsingFile::~ParsingFile() {
    ipod_.databaseFile_ = nullptr;
}

ChunkReader TiPod::databaseReader(LoadBudget* budget) const {
    if (databaseFile_)
        return ChunkReader(*databaseFile_, budget);
    return ChunkReader(itunesdb, budget);
}

void TiPod::parseMusicDatabase(PlaylistSection choice, int32_t headerLength, int32_t sectionCount) {
    forgetDerivedData();
    ChunkReader r = databaseReader(nullptr);
    walkSections(r, headerLength, sectionCount);

    LoadBudget budget(r.size());
    if (sectionsMet[1]) {
        readTracks(AmhsdListSongs[1], budget);
    } else {
        Songs.clear();
        songcount = 0;
    }
    int playlistType = 2;
    if (choice == PlaylistSection::Type2ElseType3 && !sectionsMet[2])
        playlistType = 3;
    if (sectionsMet[playlistType]) {
        readPlaylists(AmhsdListSongs[playlistType], budget);
    } else {
        playlists.clear();
        playlistcount = 0;
    }
}

void TiPod::walkSections(ChunkReader& r, int32_t headerLength, int32_t count) {
    AmhsdListSongs = {};
    sectionsMet.reset();
    qint64 start = headerLength;
    for (int32_t i = 0; i < count; ++i) {
        r.seek(start + 4);
        const int32_t header = r.readInt32();
        const int32_t total = r.readInt32();
        const int32_t type = r.readInt32();
        if (type >= 1 && type <= 19) {
            AmhsdListSongs[type] = {total, header, int32_t(start)};
            sectionsMet.set(type);
        }
        if (i + 1 < count)
            ChunkReader::requireForward(total, start);
        start += total;
    }
}

// A song file's size is one file system query per song, most of what a load from a mounted
// player costs; the queries run on a few threads once the tracks are parsed. Paths that do not
// exist with the database's case are then looked up without regard to case.
struct TiPod::SizeLookups {
    struct Pending {
        int index;
        QByteArray exact; // the colon path as a relative path below the drive
    };
    std::vector<Pending> pending;
};

namespace {

// The colon path as a path below the player's root, or empty when it could leave the root.
QByteArray relativePath(const QString& colonPath) {
    QByteArray path = colonPath.toUtf8();
    path.replace(':', '/');
    qsizetype from = 0;
    while (from < path.size() && path[from] == '/')
        ++from;
    path.remove(0, from);
    for (qsizetype part = 0; part <= path.size();) {
        qsizetype end = path.indexOf('/', part);
        if (end < 0)
            end = path.size();
        if (end - part == 2 && path[part] == '.' && path[part + 1] == '.')
            return {};
        part = end + 1;
    }
    return path;
}

// Real tracks have a header of at least this many bytes: the table is reserved for no more
// tracks than the file could hold of those, whatever count its header declares.
constexpr qint64 kRealTrackBytes = 156;

// Asks for the song table's memory in huge pages where the system leaves that to the program: a
// table of 200,000 songs is some 60 MB, which otherwise comes a 4 KiB page fault at a time as the
// load fills it (and goes back the same way). Only whole 2 MiB stretches inside it qualify.
void adviseHugePages(const void* table, size_t bytes) {
    constexpr uintptr_t kHuge = uintptr_t(2) << 20;
    const uintptr_t from = (uintptr_t(table) + kHuge - 1) & ~(kHuge - 1);
    const uintptr_t to = (uintptr_t(table) + bytes) & ~(kHuge - 1);
    if (to > from)
        madvise(reinterpret_cast<void*>(from), to - from,
                MADV_HUGEPAGE); // advice only: failing changes nothing
}

// Text types that recur from track to track and are shared between the tracks that hold them.
constexpr bool isRecurringText(int32_t type) {
    return type == 3 || type == 4 || type == 5 || type == 6 || type == 7 || type == 12 || type == 13 ||
           type == kAlbumArtistType;
}
// Types read (and checked) but kept in no field.
constexpr bool isUnusedText(int32_t type) {
    return type == 9 || type == 10 || type == 11 || type == 14;
}

} // namespace

void TiPod::readTracks(const TSectionEntry& section, LoadBudget& budget) {
    ChunkReader r = databaseReader(&budget);
    SizeLookups sizes;
    TrackSlots slots;
    // The table holds the tracks this load reached, never entries sized from the header's count.
    releaseSongs();
    try {
        const qint64 listStart = qint64(section.start) + section.headerLength;
        r.seek(listStart + 4);
        const int32_t header = r.readInt32();
        const int32_t count = boundedCount(r.readInt32(), r.size(), listStart + header, kTrackFieldsBytes);
        songcount = count;
        Songs.reserve(qsizetype(std::min<qint64>(count, (r.size() - listStart) / kRealTrackBytes)));
        adviseHugePages(Songs.constData(), size_t(Songs.capacity()) * sizeof(TSong));
        r.seek(listStart + header);
        const qint64 sectionEnd = std::min<qint64>(qint64(section.start) + section.totalLength, r.size());
        const int32_t done = readTracksInTwo(r, count, sectionEnd, budget, sizes);
        SharedTexts shared;
        for (int32_t i = done; i < count; ++i)
            readTrack(r, Songs, !ipodlocation.isEmpty(), slots, sizes, shared);
    } catch (const TiPodError&) {
        // A damaged track list keeps the tracks read so far.
    }
    fillSizeTexts(sizes);
}

// What the second half of a parse in two found, from a guessed start of a track onwards.
struct TiPod::SecondHalf {
    QVector<TSong> songs;
    SizeLookups sizes;
    std::vector<qint64> usedAfter; // budget used once each complete track was read
    qint64 end = 0;                // the position behind the last complete track
    qint64 used = 0;               // budget used in all, the failing track's part included
    bool failed = false;           // a TiPodError ended it at track `complete`
    bool partial = false;          // ... after that track had entered `songs`
    std::exception_ptr otherError; // anything else that ended it
    int32_t complete = 0;
};

namespace {

constexpr int32_t kTracksWorthTwoThreads = 4000;

// Where the second thread starts: the first track tag from the middle of the list on. A guess
// only: a text may hold the tag; the first half's walk tells whether a track starts there.
qint64 guessTrackStart(ChunkReader& r, qint64 from, qint64 to) {
    static constexpr char kTag[] = "mhit";
    return r.find(kTag, from, to);
}

} // namespace

// The track list is a chain (each track's length leads to the next), so it cannot be cut into
// parts up front. A second thread starts at a guess in the middle while this one walks the chain
// from the top; when this walk reaches the guess exactly, the second thread's tracks are the ones
// the walk would have read from there on (a track's reading depends on its own bytes only), else
// they are dropped and this thread goes on alone. Each half has half the budget that is left, so
// the two never build more than the load may; if either runs short of it, both are dropped and
// the list is read again on one thread, where the budget ends the load where it always did.
// Returns how many tracks were read (all complete); `r` is then behind them.
int32_t TiPod::readTracksInTwo(ChunkReader& r, int32_t count, qint64 sectionEnd, LoadBudget& budget,
                               SizeLookups& sizes) {
    if (count < kTracksWorthTwoThreads || std::thread::hardware_concurrency() < 2)
        return 0;
    const qint64 first = r.position();
    const bool sizesWanted = !ipodlocation.isEmpty();
    LoadBudget firstBudget = budget.share(budget.left() / 2);
    LoadBudget secondBudget = budget.share(budget.left() - budget.left() / 2);
    qint64 secondStart; // where the second thread begins; -1: nothing to guess from
    {
        ChunkReader scan = databaseReader(nullptr);
        secondStart = guessTrackStart(scan, first + (sectionEnd - first) / 2, sectionEnd);
    }
    if (secondStart <= first)
        return 0;
    SecondHalf second;
    // What each thread writes as it goes lives on its own stack, and the flag on a cache line of
    // its own: sharing a line with what the other thread writes would stall both at every track.
    alignas(64) std::atomic<bool> stop = false;
    std::thread helper([&] {
        SecondHalf mine;
        LoadBudget mineBudget = secondBudget;
        ChunkReader rb = databaseReader(&mineBudget);
        rb.seek(secondStart);
        TrackSlots slots;
        SharedTexts shared;
        const qint64 initial = mineBudget.left();
        mine.songs.reserve(qsizetype(std::min<qint64>(count, (sectionEnd - secondStart) / kRealTrackBytes)));
        adviseHugePages(mine.songs.constData(), size_t(mine.songs.capacity()) * sizeof(TSong));
        try {
            while (mine.complete < count && rb.position() < sectionEnd &&
                   !stop.load(std::memory_order_relaxed)) {
                readTrack(rb, mine.songs, sizesWanted, slots, mine.sizes, shared);
                ++mine.complete;
                mine.usedAfter.push_back(initial - mineBudget.left());
            }
        } catch (const TiPodError&) {
            mine.failed = true;
        } catch (...) {
            mine.otherError = std::current_exception();
        }
        mine.partial = mine.songs.size() > mine.complete;
        mine.end = rb.position();
        mine.used = initial - mineBudget.left();
        second = std::move(mine);
        secondBudget = mineBudget;
    });
    const StopAndJoin join(helper, stop);

    // This half: the walk from the top up to the guess, under its own budget.
    ChunkReader ra = databaseReader(&firstBudget);
    ra.seek(first);
    TrackSlots slots;
    SharedTexts shared;
    const qint64 initial = firstBudget.left();
    int32_t read = 0;
    bool met = false;
    try {
        while (read < count && ra.position() < secondStart) {
            readTrack(ra, Songs, sizesWanted, slots, sizes, shared);
            ++read;
        }
        met = ra.position() == secondStart && read < count;
    } catch (const TiPodError&) {
        if (firstBudget.ranOut()) // it would not have run out on the whole budget: read again
            return startOver(r, first, sizes);
        budget.charge(initial - firstBudget.left());
        r.seek(ra.position());
        throw;
    }
    if (!met) {
        stop = true;
        budget.charge(initial - firstBudget.left());
        r.seek(ra.position());
        return read;
    }
    helper.join();
    if (secondBudget.ranOut())
        return startOver(r, first, sizes);
    // The second half's tracks continue this walk; those beyond the count are not the list's.
    const int32_t need = count - read;
    const int32_t keep = std::min(second.complete, need);
    const bool endsInFailure = second.complete < need && (second.failed || second.otherError);
    const qint64 secondUsed = endsInFailure ? second.used
                              : keep == 0   ? 0
                                            : second.usedAfter[size_t(keep) - 1];
    for (const SizeLookups::Pending& p : second.sizes.pending)
        if (p.index < keep)
            sizes.pending.push_back({p.index + int(Songs.size()), p.exact});
    const int32_t take = keep + (endsInFailure && second.partial ? 1 : 0);
    for (int32_t i = 0; i < take; ++i)
        Songs.append(std::move(second.songs[i]));
    budget.charge(initial - firstBudget.left() + secondUsed);
    if (endsInFailure) {
        if (second.otherError)
            std::rethrow_exception(second.otherError);
        throw TiPodError(QStringLiteral("Damaged track")); // ends the list where one thread would
    }
    if (keep == need)
        return count;
    r.seek(second.end); // the second half stopped at the section's end: the walk goes on from there
    return read + keep;
}

// Drops what a parse in two read and reads the list again from its first track.
int32_t TiPod::startOver(ChunkReader& r, qint64 first, SizeLookups& sizes) {
    Songs.clear();
    sizes.pending.clear();
    r.seek(first);
    return 0;
}

void TiPod::fillSizeTexts(SizeLookups& sizes) {
    PlayerPathResolver resolver;
    const int root = resolver.rootFd(ipodlocation);
    const size_t n = sizes.pending.size();
    std::vector<qint64> bytes(n, -1);
    auto work = [&](size_t from, size_t to) {
        PlayerPathResolver::FolderSizes folders(root);
        for (size_t k = from; k < to; ++k)
            if (!sizes.pending[k].exact.isEmpty())
                bytes[k] = folders.size(sizes.pending[k].exact);
    };
    forEachRange(n, root < 0 ? n + 1 : 4096, work);

    // Names not found with the database's case are looked up without regard to case, one at a
    // time (the resolver keeps the folders it listed); then the texts are made on a few threads.
    TSong* songs = Songs.data();
    for (size_t k = 0; k < n; ++k)
        if (bytes[k] == -2)
            bytes[k] =
                resolver.fileSize(ipodlocation, songs[sizes.pending[k].index].filename, QLatin1Char(':'));
    forEachRange(n, 4096, [&](size_t from, size_t to) {
        for (size_t k = from; k < to; ++k)
            if (bytes[k] >= 0)
                songs[sizes.pending[k].index].filesize = songSizeText(bytes[k], decimalPoint_);
    });
}

// The track's rating, counts and artwork keys, where its fields reach that far.
static void readTrackUse(ChunkReader& r, qint64 start, int32_t header, TSong& song) {
    auto has = [header](int at, int width) {
        return header >= at + width;
    };
    if (has(kRatingWordAt, 4)) {
        r.seek(start + kRatingWordAt);
        song.rating = std::clamp<int32_t>(uint32_t(r.readInt32()) >> 24, 0, 100);
    }
    if (has(kPlayCountAt, 4)) {
        r.seek(start + kPlayCountAt);
        song.playcount = std::max<int32_t>(0, r.readInt32());
    }
    if (has(kLastPlayedAt, 4)) {
        r.seek(start + kLastPlayedAt);
        song.lastplayed = macTimeToDays(uint32_t(r.readInt32()));
    }
    if (has(kDbidAt, 8)) {
        r.seek(start + kDbidAt);
        const uint32_t low = uint32_t(r.readInt32());
        song.dbid = uint64_t(uint32_t(r.readInt32())) << 32 | low;
    }
    if (has(kSkipCountAt, 4)) {
        r.seek(start + kSkipCountAt);
        song.skipcount = std::max<int32_t>(0, r.readInt32());
    }
    if (has(kArtworkLinkAt, 4)) {
        r.seek(start + kArtworkLinkAt);
        song.artworkid = uint32_t(r.readInt32());
    }
}

void TiPod::readTrack(ChunkReader& r, QVector<TSong>& songs, bool sizesWanted, TrackSlots& slots,
                      SizeLookups& sizes, SharedTexts& shared) {
    const qint64 start = r.position();
    r.skip(4);
    const int32_t header = r.readInt32();
    const int32_t total = r.readInt32();
    const int32_t objects = r.readInt32();
    const int32_t id = r.readInt32();
    // A track holds its own fields and data objects, and the next one starts behind it.
    ChunkReader::requireLength(total, start, kTrackFieldsBytes);
    const qint64 end = start + total;
    ChunkReader::requireInside(start, end, start + header, 0);
    r.charge(qint64(sizeof(TSong)));
    const int index = int(songs.size());
    TSong& song = songs.emplaceBack();
    song.songid = id;
    // Databases from the oldest players end the fields before the disc number.
    if (header >= kTrackNumberAt + 4) {
        r.seek(start + kTrackNumberAt);
        song.tracknumber = r.readInt32();
    }
    if (header >= kYearAt + 4) {
        r.seek(start + kYearAt);
        song.year = r.readInt32();
    }
    if (header >= kDiscNumberAt + 4) {
        r.seek(start + kDiscNumberAt);
        song.discnumber = r.readInt32();
    }
    readTrackUse(r, start, header, song);
    r.seek(start + header);

    for (int type : {1, 2, 3, 4, 5, 6, 7, 8, 12, 13, kAlbumArtistType})
        slots[type].clear();
    for (int32_t j = 0; j < objects; ++j) {
        const qint64 objectStart = r.position();
        ChunkReader::requireInside(start, end, objectStart, kObjectFieldsBytes);
        r.skip(8);
        const int32_t objectTotal = r.readInt32();
        const int32_t type = r.readInt32();
        if ((type >= 1 && type <= 14) || type == kAlbumArtistType) {
            // String objects are read by their byte length; the next one follows the string.
            r.skip(12);
            const int32_t n = r.readInt32();
            r.skip(8);
            ChunkReader::requireInside(start, end, objectStart + kStringObjectHeader, n);
            if (isRecurringText(type))
                slots[type] = r.readSharedUtf16(n, shared);
            else if (isUnusedText(type))
                r.skipUtf16(n);
            else
                slots[type] = r.readUtf16(n);
        } else {
            if (objectTotal > kLargeObjectLimit)
                break;
            if (j + 1 < objects)
                ChunkReader::requireForward(objectTotal, objectStart);
            r.seek(objectStart + objectTotal);
        }
    }

    // The colon path is relative to the player's root, with or without a leading colon.
    if (sizesWanted) {
        sizes.pending.push_back({index, relativePath(slots[2])});
        r.charge(qint64(sizeof(SizeLookups::Pending)) + sizes.pending.back().exact.size());
    }
    song.title = slots[1].size() > kTitleLimit ? slots[1].left(kTitleLimit) : std::move(slots[1]);
    song.filename = std::move(slots[2]);
    song.album = std::move(slots[3]);
    song.artist = std::move(slots[4]);
    song.Genre = std::move(slots[5]);
    song.Filetype = std::move(slots[6]);
    song.EQSetting = std::move(slots[7]);
    song.Comment = std::move(slots[8]);
    song.Composer = std::move(slots[12]);
    song.Grouping = std::move(slots[13]);
    song.albumartist = std::move(slots[kAlbumArtistType]);
    r.seek(end);
}

void TiPod::readPlaylists(const TSectionEntry& section, LoadBudget& budget) {
    // Every load starts the playlist table afresh, so a player without user playlists does
    // not show those of the player loaded before it.
    playlists.clear();
    ChunkReader r = databaseReader(&budget);
    const qint64 listStart = qint64(section.start) + section.headerLength;
    r.seek(listStart + 4);
    const int32_t header = r.readInt32();
    playlistcount = r.readInt32();
    r.seek(listStart + header);
    for (int32_t i = 0; i < playlistcount; ++i) {
        const qint64 start = r.position();
        readPlaylist(r, i + 1 < playlistcount);
        // A user playlist ends where its last item does; the next one must lie beyond its fields.
        if (i + 1 < playlistcount && r.position() < start + kPlaylistFieldsBytes)
            throw TiPodError(QStringLiteral("Bad playlist length at offset %1").arg(start));
    }
}

void TiPod::readPlaylist(ChunkReader& r, bool more) {
    const qint64 start = r.position();
    r.skip(4);
    const int32_t header = r.readInt32();
    const int32_t total = r.readInt32();
    r.skip(4); // data object count, not needed
    const int32_t items = r.readInt32();
    const int32_t master = r.readInt32();
    if (master == 1) {
        if (more)
            ChunkReader::requireLength(total, start, kPlaylistFieldsBytes);
        r.seek(start + total);
        return;
    }

    r.charge(qint64(sizeof(Tplaylist)));
    playlists.append(Tplaylist{});
    Tplaylist& playlist = playlists.last();
    const int32_t itemCount = boundedCount(items, r.size(), start + header, kItemFieldsBytes);
    r.seek(start + header);

    while (r.skipTag("mhod")) {
        const qint64 objectStart = r.position() - 4;
        r.skip(4);
        const int32_t objectTotal = r.readInt32();
        const int32_t type = r.readInt32();
        ChunkReader::requireForward(objectTotal, objectStart);
        if (type == 1) {
            r.skip(12);
            const int32_t n = r.readInt32();
            r.skip(8);
            ChunkReader::requireInside(objectStart, objectStart + objectTotal,
                                       objectStart + kStringObjectHeader, n);
            playlist.name = r.readUtf16(n);
        }
        r.seek(objectStart + objectTotal);
    }

    for (int32_t j = 0; j < itemCount; ++j) {
        const qint64 itemStart = r.position();
        r.skip(8);
        const int32_t itemTotal = r.readInt32();
        r.seek(itemStart + 24);
        const int32_t id = r.readInt32();
        ChunkReader::requireLength(itemTotal, itemStart, kItemFieldsBytes);
        r.charge(qint64(sizeof(int32_t)));
        playlist.songs.append(id);
        r.seek(itemStart + itemTotal);
        // An item may carry one data object of its own behind it.
        if (r.skipTag("mhod")) {
            const qint64 objectStart = r.position() - 4;
            r.skip(4);
            const int32_t objectTotal = r.readInt32();
            ChunkReader::requireForward(objectTotal, objectStart);
            r.seek(objectStart + objectTotal);
        }
    }
}

} // namespace korvid
