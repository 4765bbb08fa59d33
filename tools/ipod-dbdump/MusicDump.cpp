// ipod-dbdump music: what the suite reads from a music database, as JSON lines.

#include "ArtworkDatabase.h"
#include "Commands.h"
#include "FileIsReady.h"
#include "iPodcomponent.h"
#include "MediaLibraryReader.h"
#include "SongJson.h"
#include "TiPodError.h"
#include "ToolCli.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <functional>
#include <new>
#include <string>
#include <string_view>
#include <sys/mman.h>
#include <thread>
#include <utility>
#include <variant>
#include <vector>

namespace dbdump {

using namespace korvid::cli;

namespace {

// An iPod touch's own library (iOS 5 and later) is an SQLite database.
bool looksLikeMediaLibrary(const QString& file) {
    QFile f(file);
    return f.open(QIODevice::ReadOnly) && f.read(16) == QByteArray("SQLite format 3", 16);
}

// A compressed database has a zlib stream where a plain one has its first section.
bool looksCompressed(const QString& file) {
    QFile f(file);
    if (!f.open(QIODevice::ReadOnly))
        return false;
    const QByteArray head = f.read(8);
    if (head.size() < 8)
        return false;
    const quint32 h = quint32(uchar(head[4])) | quint32(uchar(head[5])) << 8 | quint32(uchar(head[6])) << 16 |
                      quint32(uchar(head[7])) << 24;
    if (!f.seek(h))
        return false;
    return f.read(4) != "mhsd";
}

void printList(const char* name, const QStringList& values) {
    printLine({{QStringLiteral("query"), QString::fromLatin1(name)},
               {QStringLiteral("values"), QJsonArray::fromStringList(values)}});
}

void printQueries(const korvid::TiPod& ipod, const QStringList& crossQueries) {
    printList("allartists", ipod.allartists());
    printList("allalbums", ipod.allalbums());
    printList("allgenres", ipod.allgenres());
    printList("allfiletypes", ipod.allfiletypes());
    printList("alltitles", ipod.alltitles());
    printList("allplaylist", ipod.allplaylist());
    for (const QString& q : crossQueries) {
        const QStringList abv = q.split(QLatin1Char(':'));
        const QString value = abv.mid(2).join(QLatin1Char(':'));
        printLine({{QStringLiteral("query"), QStringLiteral("getAfromB")},
                   {QStringLiteral("A"), abv.value(0)},
                   {QStringLiteral("B"), abv.value(1)},
                   {QStringLiteral("BValue"), value},
                   {QStringLiteral("values"),
                    QJsonArray::fromStringList(ipod.getAfromB(abv.value(0), abv.value(1), value))}});
    }
}

// A piece of output of a fixed capacity, its pages mapped and filled in by one call: a dump
// writes tens of MB once, and taking them a 4 KiB page fault at a time costs more than
// writing them. A piece made empty, or moved from, has no room until another is moved in.
class Piece {
public:
    Piece() = default;
    explicit Piece(size_t capacity) : capacity_(capacity) {
        void* p = mmap(nullptr, capacity, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_POPULATE,
                       -1, 0);
        if (p == MAP_FAILED)
            throw std::bad_alloc();
        data_ = static_cast<char*>(p);
    }
    Piece(Piece&& other) noexcept
        : data_(std::exchange(other.data_, nullptr)), size_(std::exchange(other.size_, 0)),
          capacity_(std::exchange(other.capacity_, 0)) {}
    Piece& operator=(Piece&& other) noexcept {
        std::swap(data_, other.data_);
        std::swap(size_, other.size_);
        std::swap(capacity_, other.capacity_);
        return *this;
    }
    ~Piece() {
        if (data_)
            munmap(data_, capacity_);
    }
    size_t room() const { return capacity_ - size_; }
    void append(std::string_view text) {
        std::memcpy(data_ + size_, text.data(), text.size());
        size_ += text.size();
    }
    bool mapped() const { return data_ != nullptr; }
    std::string_view text() const { return {data_, size_}; }
    void clear() { size_ = 0; }

private:
    char* data_ = nullptr;
    size_t size_ = 0;
    size_t capacity_ = 0;
};

// The song lines in table order. A large table is built in two halves on two threads, in
// pieces of about a megabyte: the first half's are printed as they fill, the second half's are
// kept and printed behind them. No piece is ever copied to grow; a line longer than a piece
// goes out on its own.
void printSongs(const QVector<korvid::TSong>& songs) {
    constexpr qsizetype kWorthTwoThreads = 4000;
    constexpr size_t kPiece = size_t(1) << 20;
    auto print = [](std::string_view text) {
        std::fwrite(text.data(), 1, text.size(), stdout);
    };
    auto build = [&songs](qsizetype from, qsizetype to, const std::function<void(Piece&)>& full,
                          const std::function<void(std::string_view)>& alone) {
        JsonLineWriter writer;
        Piece piece; // mapped when a line first goes in
        for (qsizetype i = from; i < to; ++i) {
            writer.song(songs[i]);
            const std::string_view line = writer.line();
            if (line.size() > piece.room() && !piece.text().empty())
                full(piece);
            if (line.size() > kPiece) {
                alone(line);
                continue;
            }
            if (!piece.mapped())
                piece = Piece(kPiece);
            piece.append(line);
        }
        if (!piece.text().empty())
            full(piece);
    };
    const qsizetype half = songs.size() < kWorthTwoThreads ? songs.size() : songs.size() / 2;
    std::vector<std::variant<Piece, std::string>> second;
    std::thread helper;
    if (half < songs.size())
        helper = std::thread(
            build, half, songs.size(), [&second](Piece& piece) { second.emplace_back(std::move(piece)); },
            [&second](std::string_view line) { second.emplace_back(std::string(line)); });
    build(
        0, half,
        [&print](Piece& piece) {
            print(piece.text());
            piece.clear();
        },
        print);
    if (helper.joinable()) {
        helper.join();
        for (const auto& part : second)
            print(std::holds_alternative<Piece>(part) ? std::get<Piece>(part).text()
                                                      : std::string_view(std::get<std::string>(part)));
    }
}

// The player's root for a database at <root>/iPod_Control/iTunes/<file>, or the --drive given.
QString playerRoot(const QString& database, const QString& drive) {
    if (!drive.isEmpty())
        return drive;
    return QFileInfo(database).absoluteDir().absoluteFilePath(QStringLiteral("../.."));
}

QJsonObject pictureJson(const korvid::ArtworkPicture& p, korvid::PlayerFamily family) {
    const korvid::ThumbnailDecodeChoice choice = korvid::chooseArtworkDecode(p, family);
    QString decode = QStringLiteral("none");
    if (choice.format)
        decode = QStringLiteral("F%1 %2x%3")
                     .arg(choice.format->number)
                     .arg(choice.format->width)
                     .arg(choice.format->height);
    else if (choice.geometry)
        decode = QStringLiteral("size table mode %1").arg(choice.geometry->mode);
    return {{QStringLiteral("store"), p.name},         {QStringLiteral("format"), p.formatNumber},
            {QStringLiteral("offset"), p.offset},      {QStringLiteral("size"), p.size},
            {QStringLiteral("width"), p.width},        {QStringLiteral("height"), p.height},
            {QStringLiteral("vp"), p.verticalPadding}, {QStringLiteral("hp"), p.horizontalPadding},
            {QStringLiteral("decode"), decode}};
}

// One line per song: the art image the player joins it to and that image's stored pictures,
// the largest decodable one marked.
int printArt(const korvid::TiPod& ipod, const QString& root) {
    const QString dbPath = root + QStringLiteral("/iPod_Control/Artwork/ArtworkDB");
    QByteArray bytes;
    try {
        bytes = korvid::readWholeFile(dbPath);
    } catch (const korvid::TiPodError& e) {
        printError(dbPath + QStringLiteral(": ") + e.message());
        return RuntimeError;
    }
    const korvid::ArtworkDatabase art = korvid::ArtworkDatabase::parse(bytes);
    korvid::PlayerFamily family = korvid::PlayerFamily::Unknown;
    try {
        family = korvid::playerFamilyOfSysInfo(
            korvid::readWholeFile(root + QStringLiteral("/iPod_Control/Device/SysInfo")).left(64 * 1024));
    } catch (const korvid::TiPodError&) {
        // A player that does not say what it is: the stores every family keeps alike.
    }
    printLine({{QStringLiteral("artworkimages"), int(art.images().size())},
               {QStringLiteral("family"), QString::fromLatin1(korvid::familyName(family))}});
    for (const korvid::TSong& song : ipod.Songs) {
        QJsonObject line{{QStringLiteral("songid"), song.songid},
                         {QStringLiteral("dbid"), QString::number(song.dbid)},
                         {QStringLiteral("artworkid"), double(song.artworkid)}};
        const korvid::ArtworkImage* image = art.imageOf(song);
        if (!image) {
            line.insert(QStringLiteral("image"), QJsonValue::Null);
            printLine(line);
            continue;
        }
        const korvid::ArtworkPicture* largest = korvid::largestArtworkPicture(*image, family);
        QJsonArray pictures;
        for (const korvid::ArtworkPicture& p : image->pictures) {
            QJsonObject o = pictureJson(p, family);
            if (&p == largest)
                o.insert(QStringLiteral("largest"), true);
            pictures.append(o);
        }
        line.insert(QStringLiteral("image"), double(image->id));
        line.insert(QStringLiteral("pictures"), pictures);
        printLine(line);
    }
    return Ok;
}

QJsonValue linkJson(const korvid::ArtworkLink& link) {
    if (!link.linked())
        return QJsonValue::Null;
    QJsonObject o{{QStringLiteral("token"), link.token}, {QStringLiteral("path"), link.relativePath}};
    if (link.devicePath.isEmpty())
        o.insert(QStringLiteral("refused"), true);
    else
        o.insert(QStringLiteral("file"), link.devicePath);
    return o;
}

// One line per song of an iPod touch's own library: the token and file of its own art and of its
// album's, as the library's artwork tables link them (a name that would leave the artwork folder
// marked refused).
int printLibraryArt(const korvid::TiPod& ipod, const QString& library) {
    korvid::MediaLibraryArtwork art;
    try {
        art = korvid::readMediaLibraryArtwork(library);
    } catch (const korvid::TiPodError& e) {
        printError(library + QStringLiteral(": ") + e.message());
        return RuntimeError;
    }
    if (!art.absent.isEmpty()) {
        printLine({{QStringLiteral("artwork"), QStringLiteral("media library")},
                   {QStringLiteral("absent"), art.absent}});
        return Ok;
    }
    int withArt = 0;
    for (const korvid::SongArtwork& song : art.songs)
        withArt += song.own.linked() || song.album.linked();
    printLine({{QStringLiteral("artwork"), QStringLiteral("media library")},
               {QStringLiteral("songswithart"), withArt}});
    // Both lists come from the same file, read the same way: one song each, in the same order.
    for (qsizetype i = 0; i < std::min(ipod.Songs.size(), art.songs.size()); ++i)
        printLine({{QStringLiteral("songid"), ipod.Songs[i].songid},
                   {QStringLiteral("own"), linkJson(art.songs[i].own)},
                   {QStringLiteral("album"), linkJson(art.songs[i].album)}});
    return Ok;
}

} // namespace

int runMusic(const QStringList& args) {
    QCommandLineParser p;
    p.setApplicationDescription(
        QStringLiteral("Loads a music database and prints one JSON line per song (table order), one per user "
                       "playlist, then the counts; with --queries also the catalogue lists."));
    p.addPositionalArgument(
        QStringLiteral("FILE"),
        QStringLiteral(
            "The database file (iTunesDB, iTunesCDB, or an iPod touch's MediaLibrary.sqlitedb, its "
            "-wal journal beside it)."));
    p.addOptions({
        {QStringLiteral("drive"), QStringLiteral("Root of the mounted player, for the size texts."),
         QStringLiteral("DIR")},
        {QStringLiteral("compressed"),
         QStringLiteral("FILE is compressed (found from its layout otherwise).")},
        {QStringLiteral("touch"),
         QStringLiteral("Load the copies fetched from an iPod touch in DATAFOLDER (mlbt.ant, else icdbt.ant, "
                        "else idbt.ant)."),
         QStringLiteral("DATAFOLDER")},
        {QStringLiteral("queries"), QStringLiteral("Also print each catalogue list.")},
        {QStringLiteral("afromb"), QStringLiteral("Also print the cross query A:B:VALUE (repeatable)."),
         QStringLiteral("A:B:VALUE")},
        {QStringLiteral("art"),
         QStringLiteral(
             "Also print each song's album art entry from the player's iPod_Control/Artwork/ArtworkDB "
             "(the player is --drive, else the folder two levels above FILE); for an iPod touch's own "
             "library (FILE, or mlbt.ant with --touch) the token and file of each song's own art and of "
             "its album's.")},
    });
    if (int code = parseOrExit(p, args); code >= 0)
        return code;
    const bool touch = p.isSet(QStringLiteral("touch"));
    if (p.positionalArguments().size() != (touch ? 0 : 1)) {
        printError(touch ? QStringLiteral("--touch takes no FILE")
                         : QStringLiteral("expected one database FILE"));
        return UsageError;
    }

    // The tables stay until the process ends: freeing a large library's texts one by one would
    // only delay the exit. (The last one is kept where it can be found, so nothing is lost track of.)
    static korvid::TiPod* loaded = nullptr;
    delete loaded;
    loaded = new korvid::TiPod;
    korvid::TiPod& ipod = *loaded;
    QString failure;
    QString library; // an iPod touch's own library, for its art
    ipod.setErrorReporter([&](const QString& text) { failure = text; });
    ipod.setDrive(p.value(QStringLiteral("drive")));
    try {
        if (touch) {
            const QString data = QDir(p.value(QStringLiteral("touch"))).absolutePath() + QLatin1Char('/');
            ipod.setProcessInstalledPath(data);
            const korvid::TiPod::TouchDatabase form = ipod.loadtouchdatabase();
            if (form == korvid::TiPod::TouchDatabase::None)
                failure = data + QStringLiteral(": none of mlbt.ant, icdbt.ant, idbt.ant");
            if (form == korvid::TiPod::TouchDatabase::MediaLibrary)
                library = data + QLatin1String(korvid::TiPod::kMediaLibraryCopy);
        } else {
            const QString file = p.positionalArguments().constFirst();
            if (!QFileInfo(file).isFile())
                failure = file + QStringLiteral(": no such file");
            else if (looksLikeMediaLibrary(file))
                ipod.loadmedialibrary(library = file);
            else if (p.isSet(QStringLiteral("compressed")) || looksCompressed(file))
                ipod.loadtunes(file);
            else
                ipod.loadtunes_b30(file);
        }
    } catch (const korvid::TiPodError& e) {
        failure = e.message();
    }
    if (!failure.isEmpty()) {
        printError(failure);
        return RuntimeError;
    }

    // A large library prints tens of megabytes: one buffer for all of it, one line built at a time.
    static char buffer[1 << 20];
    std::setvbuf(stdout, buffer, _IOFBF, sizeof buffer);
    printSongs(ipod.Songs);
    JsonLineWriter writer;
    for (const korvid::Tplaylist& playlist : ipod.playlists) {
        writer.playlist(playlist);
        writer.print();
    }
    printLine({{QStringLiteral("songcount"), ipod.songcount},
               {QStringLiteral("playlistcount"), ipod.playlistcount},
               {QStringLiteral("playlists"), int(ipod.playlists.size())}});
    if (p.isSet(QStringLiteral("queries")) || p.isSet(QStringLiteral("afromb")))
        printQueries(ipod, p.values(QStringLiteral("afromb")));
    if (p.isSet(QStringLiteral("art"))) {
        std::fflush(stdout);
        if (!library.isEmpty())
            return printLibraryArt(ipod, library);
        if (touch) {
            printError(QStringLiteral("--art with --touch reads the art of an iPod touch's own library "
                                      "(mlbt.ant); these copies are a sync program's database"));
            return UsageError;
        }
        return printArt(ipod,
                        playerRoot(p.positionalArguments().constFirst(), p.value(QStringLiteral("drive"))));
    }
    return Ok;
}

} // namespace dbdump
