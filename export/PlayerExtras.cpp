#include "PlayerExtras.h"

#include "PlayCounts.h"

namespace korvid::exporting {

namespace {

// Far above any real player's: the files are a few hundred bytes a track.
constexpr qint64 kMaxPlayCountsBytes = qint64(64) << 20;
constexpr qint64 kMaxArtworkDbBytes = qint64(256) << 20;
// SysInfo is a few hundred bytes of text, SysInfoExtended a property list of some tens of KiB.
constexpr qint64 kMaxSysInfoBytes = 1 << 20;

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

} // namespace

void applyPlayerPlayCounts(ExportSource& source, QVector<TSong>& songs) {
    QString error;
    const QByteArray file =
        source.readWhole(inControl(source, QStringLiteral("iTunes:Play Counts")), kMaxPlayCountsBytes, error);
    applyPlayCounts(songs, file);
}

std::optional<LoadedArtwork> readPlayerArtwork(ExportSource& source, QString& error) {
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
