#include "PlayerExtras.h"

#include "MediaLibraryReader.h"
#include "PictureDecoder.h"
#include "PictureFiles.h"
#include "PlayCounts.h"
#include "TiPodError.h"

#include <QSet>

#include <algorithm>

namespace korvid::exporting {

namespace {

// Far above any real player's: the files are a few hundred bytes a track.
constexpr qint64 kMaxPlayCountsBytes = qint64(64) << 20;
constexpr qint64 kMaxArtworkDbBytes = qint64(256) << 20;
// SysInfo is a few hundred bytes of text, SysInfoExtended a property list of some tens of KiB.
constexpr qint64 kMaxSysInfoBytes = 1 << 20;
// Enough of a picture file's start to tell its kind.
constexpr qint64 kPictureHeadBytes = 64;

QString inControl(ExportSource& source, const QString& path) {
    return QLatin1Char(':') + source.controlFolder() + QLatin1Char(':') + path;
}

PlayerFamily familyOf(ExportSource& source) {
    QString error;
    const QByteArray sysInfo =
        source.readWhole(inControl(source, QStringLiteral("Device:SysInfo")), kMaxSysInfoBytes, error);
    PlayerFamily family = playerFamilyOfSysInfo(sysInfo);
    if (family == PlayerFamily::Unknown)
        family = playerFamilyOfSysInfoExtended(source.readWhole(
            inControl(source, QStringLiteral("Device:SysInfoExtended")), kMaxSysInfoBytes, error));
    return family;
}

// The largest decodable picture the database keeps of the song's art.
std::optional<StoredPicture> storedPictureOf(const LoadedArtwork& art, const TSong& song) {
    const ArtworkImage* image = art.database.imageOf(song);
    const ArtworkPicture* picture = image ? largestArtworkPicture(*image, art.family) : nullptr;
    if (!picture)
        return std::nullopt;
    return StoredPicture::of(StoredPicture::Artwork, art.storeFolder, *picture);
}

// A token as a note shows it: the library may hold megabytes in one.
QString tokenText(const QString& token) {
    constexpr qsizetype kShown = 40;
    return token.size() <= kShown ? token : token.left(kShown) + QStringLiteral("...");
}

// Whether the picture a touch's library names is there and of a kind that is decoded (by its
// first bytes: the whole file is read only when its cover is made); a note says why not.
bool pictureUsable(LoadedArtwork& art, ExportSource& source, const ArtworkLink& link) {
    if (const auto it = art.looked.constFind(link.devicePath); it != art.looked.constEnd())
        return *it;
    QString why;
    qint64 size = 0, modified = 0;
    if (!source.stat(link.devicePath, size, modified)) {
        why = QStringLiteral("the file is not on the iPod touch");
    } else if (size == 0) {
        why = QStringLiteral("the file is empty");
    } else if (size > kMaxOriginalBytes) {
        why = QStringLiteral("the file is larger than %1 MiB").arg(kMaxOriginalBytes >> 20);
    } else {
        QString error;
        const QByteArray head =
            source.readRange(link.devicePath, 0, std::min<qint64>(size, kPictureHeadBytes), error);
        if (head.isEmpty())
            why = QStringLiteral("the file cannot be read: ") + error;
        else if (picture::formatOf(head) == picture::Format::Unknown)
            why = QStringLiteral("the file is no picture this program decodes (JPEG, PNG, HEIC)");
    }
    if (!why.isEmpty())
        art.notes << QStringLiteral("album art %1 (token %2) not used: %3")
                         .arg(link.relativePath, tokenText(link.token), why);
    art.looked.insert(link.devicePath, why.isEmpty());
    return why.isEmpty();
}

// The art of the songs of an iPod touch's own library, from the local copy its songs were read from.
std::optional<LoadedArtwork> readLibraryArtwork(const QString& copy, QString& error) {
    LoadedArtwork art;
    try {
        art.library = readMediaLibraryArtwork(copy);
    } catch (const TiPodError& e) {
        error = QStringLiteral("cannot read the album art of the music library: ") +
                QString(e.message()).replace(copy, QStringLiteral("the music library"));
        return std::nullopt;
    }
    if (!art.library->absent.isEmpty()) {
        error = art.library->absent +
                QStringLiteral(" (an iPod touch on iOS 8 or older keeps its album art otherwise)");
        return std::nullopt;
    }
    QSet<QString> refused;
    for (const SongArtwork& song : art.library->songs)
        for (const ArtworkLink* link : {&song.own, &song.album})
            if (link->linked() && link->devicePath.isEmpty() && !refused.contains(link->token)) {
                refused.insert(link->token);
                art.notes << QStringLiteral(
                                 "album art \"%1\" (token %2) not read: the music library names a file "
                                 "outside its artwork folder")
                                 .arg(link->relativePath, tokenText(link->token));
            }
    return art;
}

} // namespace

PlayerArtwork LoadedArtwork::forPlan(ExportSource& source) {
    if (!library)
        return {family, [this](const TSong& song, qsizetype) {
                    return storedPictureOf(*this, song);
                }};
    return {family, [this, &source](const TSong&, qsizetype index) -> std::optional<StoredPicture> {
                if (index < 0 || index >= library->songs.size())
                    return std::nullopt;
                const SongArtwork& art = library->songs[index];
                for (const ArtworkLink* link : {&art.own, &art.album}) {
                    if (link->devicePath.isEmpty() || !pictureUsable(*this, source, *link))
                        continue;
                    StoredPicture p;
                    p.table = StoredPicture::Original;
                    p.store = link->devicePath;
                    return p;
                }
                return std::nullopt;
            }};
}

void applyPlayerPlayCounts(ExportSource& source, QVector<TSong>& songs) {
    QString error;
    const QByteArray file =
        source.readWhole(inControl(source, QStringLiteral("iTunes:Play Counts")), kMaxPlayCountsBytes, error);
    applyPlayCounts(songs, file);
}

std::optional<LoadedArtwork> readPlayerArtwork(ExportSource& source, QString& error) {
    if (const QString copy = source.mediaLibraryCopy(); !copy.isEmpty())
        return readLibraryArtwork(copy, error);
    bool missing = false;
    const QByteArray bytes = source.readWhole(inControl(source, QStringLiteral("Artwork:ArtworkDB")),
                                              kMaxArtworkDbBytes, error, &missing);
    if (missing) {
        error.clear();
        return std::nullopt;
    }
    if (!error.isEmpty()) {
        error = QStringLiteral("cannot read the album art database: ") + error;
        return std::nullopt;
    }
    LoadedArtwork art;
    art.database = ArtworkDatabase::parse(bytes);
    art.family = familyOf(source);
    art.storeFolder = inControl(source, QStringLiteral("Artwork"));
    return art;
}

} // namespace korvid::exporting
