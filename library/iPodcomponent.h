#pragma once

#include "Song.h"

#include <QByteArray>
#include <QHash>
#include <QIODevice>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QVector>

#include <array>
#include <bitset>
#include <cstdint>
#include <functional>
#include <optional>

namespace korvid {

class ChunkReader;

// Where one section of the music database lies, as the last section walk found it.
struct TSectionEntry {
    int32_t totalLength = 0;
    int32_t headerLength = 0;
    int32_t start = 0;

    bool operator==(const TSectionEntry&) const = default;
};

// The library component: one per program, owned by its main window. Its music half reads a
// player's music database into the song and playlist tables and answers queries on them.
// The component never writes to a player and shows nothing: errors that the user must see
// go to the reporter the program installs.
class TiPod : public QObject {
    Q_OBJECT
public:
    explicit TiPod(QObject* AOwner = nullptr);
    ~TiPod() override;

    // --- music tables, filled by a load and kept until the next one ---
    QVector<TSong> Songs;
    int32_t songcount = 0;
    int32_t playlistcount = 0; // the header's count, master playlist included
    QVector<Tplaylist> playlists;
    std::array<TSectionEntry, 21> AmhsdListSongs{}; // indexed by section type 1..20
    std::bitset<21> sectionsMet;                    // types met by the last section walk

    QString drive() const { return ipodlocation; }
    void setDrive(const QString& value) { ipodlocation = value; }
    QString ProcessInstalledPath() const { return FProcessInstalledPath; }
    void setProcessInstalledPath(const QString& value) { FProcessInstalledPath = value; }

    // Receives "<path>:error: <message>" when a plain load fails.
    using ErrorReporter = std::function<void(const QString&)>;
    void setErrorReporter(ErrorReporter reporter) { reporter_ = std::move(reporter); }

    // Loads a plain database; waits for the file as FileIsReady allows, reports errors.
    void loadtunes_b30(const QString& iTunesDBFile);
    // Loads a compressed database (header as is, then one zlib stream); waits for the file.
    // Throws TiPodError (zlib's message for damaged data); the tables then stay as they were.
    void loadtunes(const QString& iTunesDBFile);
    // The copies a connecter fetched into ProcessInstalledPath: "icdbt.ant" (compressed, its
    // playlists from the type-3 section when there is no type-2 one) and "idbt.ant" (plain).
    // Return at once when the file is absent; otherwise as loadtunes.
    void loadtunesfortouch();
    void loadtunesfortouch_b30();

    // Inflates everything from inpStream's position to its end as one zlib stream and writes
    // it at outStream's position; outStream is left at position 0. Throws TiPodError.
    static void DecompressStream(QIODevice& inpStream, QIODevice& outStream);
    // Inflated data beyond this size is refused as "database too large".
    static constexpr qint64 kMaxInflatedSize = qint64(1) << 30;

    // --- catalogue queries over the tables ---
    QStringList allartists() const;
    QStringList allalbums() const;
    QStringList allgenres() const;
    QStringList allfiletypes() const;
    QStringList alltitles() const;
    QStringList allplaylist() const;
    TSong getsong(int index) const;
    TSong allsongs(int index) const { return getsong(index); }
    Tplaylist getplaylist(int index) const;
    Tplaylist allplaylists(int index) const { return getplaylist(index); }
    int32_t getSongCount() const { return songcount; }
    int32_t getPlaylistCount() const { return playlistcount; }
    TSong getSongByID(int32_t ID) const;
    TSong getSongByTitle(const QString& title) const;
    QStringList getAfromB(const QString& A, const QString& B, const QString& BValue) const;

private:
    enum class PlaylistSection { Type2, Type2ElseType3 };

    void parseMusicDatabase(PlaylistSection choice, int32_t headerLength, int32_t sectionCount);
    void loadCompressed(const QString& path, PlaylistSection choice);
    void parseKeepingTablesOnError(PlaylistSection choice, int32_t headerLength, int32_t sectionCount);
    const QHash<int32_t, int>& songIndexById() const;
    void walkSections(ChunkReader& r, int32_t headerLength, int32_t count);
    struct SizeLookups;
    void readTracks(const TSectionEntry& section);
    void readTrack(ChunkReader& r, int index, std::array<QString, 15>& slots, bool more, SizeLookups& sizes);
    void fillSizeTexts(SizeLookups& sizes);
    void readPlaylists(const TSectionEntry& section);
    void readPlaylist(ChunkReader& r, bool more);
    void report(const QString& text) const;

    QByteArray itunesdb; // working copy of the database during a load
    QString FProcessInstalledPath;
    QString ipodlocation;
    ErrorReporter reporter_;
    QString decimalPoint_;
    // Worked out on first use after each load: identifier -> index of the last song with it,
    // and the catalogue lists.
    mutable QHash<int32_t, int> idIndex_;
    mutable bool idIndexValid_ = false;
    enum class CatalogueList { Artists, Albums, Genres, FileTypes, Titles, Playlists, Count };
    mutable std::array<std::optional<QStringList>, size_t(CatalogueList::Count)> listCache_;
    const QStringList& cachedList(CatalogueList which, const std::function<QStringList()>& make) const;
    void forgetDerivedData();
};

} // namespace korvid
