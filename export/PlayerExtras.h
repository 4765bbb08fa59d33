#pragma once

// What the export reads of a player beside its music database: the counts the player kept since
// its last sync ("Play Counts") and its album art (ArtworkDB and its stores, or an iPod touch's
// artwork tables and picture files).

#include "ArtworkDatabase.h"
#include "ExportPlan.h"
#include "ExportSource.h"
#include "MediaLibraryArtwork.h"

#include <QHash>
#include <QString>
#include <QStringList>
#include <QVector>

#include <optional>

namespace korvid::exporting {

// Adds what the player counted since its last sync to `songs` (the database's tracks in order).
// A player without the file, or with one that cannot be read, leaves them as they are.
void applyPlayerPlayCounts(ExportSource& source, QVector<TSong>& songs);

// The player's album art: the ArtworkDB and its stores, or, on an iPod touch that keeps its own
// library, that library's artwork tables and the picture files they name.
struct LoadedArtwork {
    ArtworkDatabase database;
    PlayerFamily family = PlayerFamily::Unknown;
    QString storeFolder; // colon path of the folder the stores lie in
    // The touch's own library: each song's art, in the songs' order (the database is empty then).
    std::optional<MediaLibraryArtwork> library;
    // Art the library names that is not used, for a person: names refused, pictures not on the
    // touch or of no kind that is decoded. Planning adds to it.
    QStringList notes;
    // The touch's pictures looked at so far, by device path: whether each can be used.
    QHash<QString, bool> looked;

    // For planning: points into this object and at `source`, so both must outlive the plan. A
    // touch's picture is looked at on the device when the plan first comes to it: a song's own
    // art, else its album's, is taken only when its file is there and of a kind that is decoded.
    PlayerArtwork forPlan(ExportSource& source);
};

// The player's album art. Nothing, with `error` empty, when the player keeps none; nothing with
// `error` set when its database cannot be read or holds no art in a form this program reads.
std::optional<LoadedArtwork> readPlayerArtwork(ExportSource& source, QString& error);

} // namespace korvid::exporting
