#pragma once

#include "Song.h"
#include "ThumbnailFormats.h"

#include <QByteArray>
#include <QHash>
#include <QImage>
#include <QIODevice>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QVector>

#include <array>
#include <bitset>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

namespace korvid {

class ChunkReader;
class DatabaseFile;
class LoadBudget;
class SharedTexts;
class PlayerPathResolver;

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

    // The library an iPod touch keeps from iOS 5 on (MediaLibrary.sqlitedb), at the given path: a
    // local copy, its -wal journal beside it applied; neither file is written. Waits for the file
    // as loadtunes does. Throws TiPodError; the tables then stay as they were.
    void loadmedialibrary(const QString& mediaLibraryFile);
    // The copy a connecter fetched: ProcessInstalledPath + kMediaLibraryCopy, its journal under the
    // same name + "-wal". Returns at once when it is absent; otherwise as loadmedialibrary.
    void loadmedialibraryfortouch();
    static constexpr char kMediaLibraryCopy[] = "mlbt.ant";

    // The forms of a touch's music database, as a connecter fetches them.
    enum class TouchDatabase { None, MediaLibrary, Compressed, Plain };
    // Which copy in `folder` (ending in a separator) the touch's music is read from: its own library
    // ("mlbt.ant") over the compressed database ("icdbt.ant") over the plain one ("idbt.ant"). A
    // database a sync program left beside the library may be stale, so the library wins.
    static TouchDatabase touchDatabaseIn(const QString& folder);
    // Loads the copy touchDatabaseIn(ProcessInstalledPath) names and says which it was (None:
    // nothing was there, the tables are unchanged). Errors as the load of that form.
    TouchDatabase loadtouchdatabase();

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
    // The plain database at `path`, read as it is parsed; an empty file changes nothing.
    void parsePlainFile(const QString& path, bool keepTablesOnError);
    void loadCompressed(const QString& path, PlaylistSection choice);
    void adoptMediaLibrary(const QString& path);
    void parseKeepingTablesOnError(PlaylistSection choice, int32_t headerLength, int32_t sectionCount);
    const QHash<int32_t, int>& songIndexById() const;
    void walkSections(ChunkReader& r, int32_t headerLength, int32_t count);
    struct SizeLookups;
    using TrackSlots = std::array<QString, 23>; // one text per string object type read
    void readTracks(const TSectionEntry& section, LoadBudget& budget);
    struct SecondHalf;
    int32_t readTracksInTwo(ChunkReader& r, int32_t count, qint64 sectionEnd, LoadBudget& budget,
                            SizeLookups& sizes);
    int32_t startOver(ChunkReader& r, qint64 first, SizeLookups& sizes);
    // Reads the track at the position into a new entry of `songs`.
    static void readTrack(ChunkReader& r, QVector<TSong>& songs, bool sizesWanted, TrackSlots& slots,
                          SizeLookups& sizes, SharedTexts& shared);
    void fillSizeTexts(SizeLookups& sizes);
    void readPlaylists(const TSectionEntry& section, LoadBudget& budget);
    void readPlaylist(ChunkReader& r, bool more);
    void report(const QString& text) const;
    // A reader over the database being parsed: the file when a plain load reads it as it goes,
    // else the working copy in memory.
    ChunkReader databaseReader(LoadBudget* budget) const;
    // Marks `file` as the database being parsed for as long as it lives.
    class ParsingFile {
    public:
        ParsingFile(TiPod& ipod, const DatabaseFile& file);
        ~ParsingFile();

    private:
        TiPod& ipod_;
    };

    QByteArray itunesdb;                         // working copy of a database inflated or fetched whole
    const DatabaseFile* databaseFile_ = nullptr; // the plain database file being parsed, if any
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
    // Empties the song table (see the definition for how).
    void releaseSongs();

    // ======================== photo half ========================
    // Reads the player's photo database into albums, images and thumbnail modes, keeps the
    // database in memory, and finds and decodes each image's stored pictures by the offset the
    // load noted. Lookups end silently on bad data and keep what they had written.

public:
    bool PhotoHadOriResolutiom = false;    // an examined image carries a full-resolution picture
    QVector<QStringList> PhotoAlbumsItems; // per album: its index, then its image identifiers
    QStringList PhotoModeList;             // thumbnail modes of the first image, each once; only grows
    QStringList PhotoAlbums;               // album names; index i belongs to PhotoAlbumsItems[i]
    QStringList PhotoImagesSelectList;     // the caller's own list; the component never touches it
    bool BackupFullResulution = true;      // a copy request prefers the full-resolution file
    bool CanBackupFullResulution = false;  // kept for the caller
    bool IsiPhoneFullResolution = false;   // set by readImageDetailByIDAndMode
    QString iPhoneFullResFileExt;          // extension, dot included, of the last flagged picture

    // Loads drive + "/Photos/Photo Database" and builds the mode list.
    void read_photodatabase();
    // Loads the connecter's copy "Pdbp.ant" in ProcessInstalledPath; the mode list stays as it is.
    void read_photodatabasefortouch();
    // Takes over what another component's last photo load holds (albums, images, the database's
    // bytes, the player's root and family), sharing its memory instead of copying it, so that a
    // second thread can read pictures with a component of its own. Each component keeps its own
    // directory cache; the two may then be used on different threads.
    void sharePhotoDatabase(const TiPod& from);

    static void GetWidthHeightMode(int32_t Size, int32_t& AHeight, int32_t& AWidth, int32_t& AMode);
    // Where image ID's picture of table mode Mode + 15 lies on the device (985: the full-resolution
    // picture): APath in the device's "/Photos/..." form, its offset and byte size, its paddings.
    void readImageDetailByIDAndMode(int32_t ID, int32_t Mode, QString& APath, int32_t& AOffset,
                                    int32_t& ASize, int32_t& VerticalPadding, int32_t& HorizonPadding);
    // Decodes image ID's picture of mode Mode or the next mode above it (up to 19) from the mounted
    // player; Mode returns the mode reached. For a copy (isCopyorShow) with BackupFullResulution set,
    // an existing full-resolution file is returned in AFile instead and the bitmap is not touched.
    void ReadImageByIDAndMode(int32_t ID, int32_t& Mode, QImage& BitmapRGB, QString& AFile,
                              bool isCopyorShow);
    // The connecter's copies of the touch's stores: Mode + 15 from "pdap.ant", Mode + 17 from "pdaq.ant".
    void ReadImageFrom_F3004_1(int32_t ID, int32_t& Mode, QImage& BitmapRGB);
    void ReadImageFrom_F3009_1(int32_t ID, int32_t& Mode, QImage& BitmapRGB);
    // Slot ID of the camera roll's store "Pdst.ant"; throws TiPodError when the slot cannot be read.
    void ReadImageFrom_120x120(int32_t ID, QImage& BitmapRGB);
    // How many whole slots the camera roll's store "Pdst.ant" holds (0 when there is none).
    int cameraStoreSlots() const;

    // The images of the last load in database order: identifiers and start offsets, as decimal text.
    const QStringList& photoImageIds() const { return PhotoImagesIDList; }
    const QStringList& photoImagePositions() const { return PhotoImagesPOSList; }

    // One stored thumbnail of an image and how it is decoded.
    struct PhotoThumbnail {
        QString name;             // colon form, as the record gives it
        int32_t formatNumber = 0; // F<number>_ of the name, 0 when it has none
        int32_t offset = 0;
        int32_t size = 0;
        int32_t mode = 0; // in the size table, 0 when it does not know the size
        int verticalPadding = 0;
        int horizontalPadding = 0;
        int recordHeight = 0; // the picture's size as the record gives it (writers differ on
        int recordWidth = 0;  // whether it holds the paddings); the decode does not use it
        const ThumbnailFormat* format = nullptr; // set when the store's format decides the decode
    };
    // Every stored thumbnail of image ID (full-resolution pictures left out), in record order;
    // empty when there is no database or the image cannot be read.
    QVector<PhotoThumbnail> photoThumbnails(int32_t ID);
    // Decodes photoThumbnails(ID)[index] from the mounted player, as ReadImageByIDAndMode decodes
    // a picture; `bySizeTable` decodes it as the size table alone would. False when nothing was
    // decoded; the bitmap is then untouched.
    bool decodePhotoThumbnail(int32_t ID, int index, QImage& BitmapRGB, bool bySizeTable = false);
    // An image's original as its database names it: the full-resolution child's file (whole),
    // else a thumbnail record a phone flags as its own original (`whole` false: the record's
    // range of its file). An empty name when the image has neither.
    struct PhotoOriginal {
        QString name; // colon form, as the record gives it
        int32_t offset = 0;
        int32_t size = 0;
        bool whole = true;
    };
    PhotoOriginal photoOriginal(int32_t ID);
    // The player family that the mounted player's SysInfo or SysInfoExtended names, read by
    // read_photodatabase; Unknown for a touch's copies or a player that does not say.
    PlayerFamily photoPlayerFamily() const { return photoFamily_; }

private:
    enum class PhotoSource { Drive, Touch };

    // Takes the descriptor (or -1: nothing to load) and closes it.
    void loadPhotoDatabase(int fd, PhotoSource source);
    void readPhotoAlbums(const TSectionEntry& section, LoadBudget& budget);
    int32_t readPhotoImages(const TSectionEntry& section, LoadBudget& budget);
    void buildPhotoModeList();
    qint64 photoImageStart(int32_t ID) const;
    // Opens a file named in the database on the mounted player (regular files only, through the
    // resolver); `path`, when given, receives where it lies. Returns -1 when there is none.
    int openPhotoPlayerFile(const QString& colonName, QString* path);
    QString photoLocalFile(const QString& name) const;
    void readTouchStore(int32_t ID, int32_t& Mode, QImage& BitmapRGB, int32_t added, const QString& store,
                        int rowBytes, int32_t decodedMode);
    void readPhotoPlayerFamily();
    bool decodeStoredPicture(const PhotoThumbnail& t, bool bySizeTable, QImage& BitmapRGB);

    int32_t PhotoImagesPointer = 0;
    int32_t PhotoImagesHeaderlength = 0;
    int32_t PhotoImagesTotallength = 0;
    std::array<TSectionEntry, 4> PhotomhsdList{}; // indexed by section type 1..3
    QByteArray PhotoDatabase;                     // the whole database, kept after the load
    QStringList PhotoImagesIDList;
    QStringList PhotoImagesPOSList;      // parallel: each image's start in PhotoDatabase
    QHash<int32_t, int> photoIndexById_; // first index of each identifier in the lists
    struct PhotoResolverDeleter {        // lets the resolver stay an incomplete type here
        void operator()(PlayerPathResolver* resolver) const;
    };
    std::unique_ptr<PlayerPathResolver, PhotoResolverDeleter> photoResolver_;
    PlayerFamily photoFamily_ = PlayerFamily::Unknown;
};

} // namespace korvid
