/*
 * Opens a drive in a fixed order: locate the volume on the source, build the HfsVolume on it, then
 * read its catalog, each step using the one before. The session owns the source for as long as the
 * volume reads from it. It also describes the volume for a person and recognises the music
 * database by two recursive patterns.
 */
#include "DriveSession.h"

#include "PathPattern.h"

namespace extractor {

DriveSession DriveSession::open(std::unique_ptr<ByteSource> source) {
    DriveSession s;
    s.source = std::move(source);
    s.location = locateVolume(*s.source);
    s.volume = std::make_unique<HfsVolume>(*s.source, s.location);
    s.catalog = readCatalog(*s.volume);
    return s;
}

QString DriveSession::describe() const {
    QString text = QStringLiteral("%1 volume \"%2\" (%3, %4) at byte %5, %6-byte blocks, %7 blocks")
                       .arg(volume->isHfsx() ? QStringLiteral("HFSX") : QStringLiteral("HFS+"),
                            catalog.volumeName, location.scheme, location.partition)
                       .arg(location.offset)
                       .arg(volume->blockSize())
                       .arg(volume->totalBlocks());
    // Only journaled volumes get a suffix; the others end at the block count.
    if (volume->isJournaled())
        text += QStringLiteral(", journaled");
    return text;
}

bool isMusicDatabase(const CatalogEntry& entry) {
    // The same patterns the music program extracts the database with.
    static const PathPattern plain(QStringLiteral("*iPod_Control\\iTunes\\iTunesDB"), true);
    static const PathPattern compressed(QStringLiteral("*iPod_Control\\iTunes\\iTunesCDB"), true);
    // Folders never count, even when their path matches either pattern.
    return !entry.folder &&
           (plain.matches(entry.path, entry.name) || compressed.matches(entry.path, entry.name));
}

} // namespace extractor
