#pragma once

// What the export reads of a player beside its music database: the counts the player kept since
// its last sync ("Play Counts") and its album art (ArtworkDB and its stores).

#include "ArtworkDatabase.h"
#include "ExportPlan.h"
#include "ExportSource.h"

#include <QString>
#include <QVector>

#include <optional>

namespace korvid::exporting {

// Adds what the player counted since its last sync to `songs` (the database's tracks in order).
// A player without the file, or with one that cannot be read, leaves them as they are.
void applyPlayerPlayCounts(ExportSource& source, QVector<TSong>& songs);

struct LoadedArtwork {
    ArtworkDatabase database;
    PlayerFamily family = PlayerFamily::Unknown;
    QString storeFolder; // colon path of the folder the stores lie in
    // For planning: points into this object, so it must outlive the plan.
    PlayerArtwork forPlan() const { return {&database, family, storeFolder}; }
};

// The player's album art. Nothing, with `error` empty, when the player keeps none; nothing with
// `error` set when its database cannot be read.
std::optional<LoadedArtwork> readPlayerArtwork(ExportSource& source, QString& error);

} // namespace korvid::exporting
