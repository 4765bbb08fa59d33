#pragma once

#include "Song.h"

#include <QByteArray>
#include <QObject>
#include <QString>
#include <QVector>

#include <array>
#include <bitset>
#include <cstdint>
#include <functional>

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

private:
    enum class PlaylistSection { Type2, Type2ElseType3 };

    void parseMusicDatabase(PlaylistSection choice);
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
};

} // namespace korvid
