#pragma once

// What the player counted since the music database was last written: the "Play Counts" file
// beside the database (iPod_Control/iTunes/Play Counts). The player appends nothing to the
// database itself between syncs; plays, skips, ratings set on the player and the last time a
// track was played wait in this file, one entry per track in the database's track order.

#include "Song.h"

#include <QByteArray>
#include <QVector>

namespace korvid {

// Adds the file's plays and skips to `songs` (the tracks in database order), takes its ratings
// and, where it has one, its last-played time. A file that is not a play-count file, or is cut
// short, changes only the tracks whose whole entry it holds. Returns how many tracks it changed.
int applyPlayCounts(QVector<TSong>& songs, const QByteArray& file);

} // namespace korvid
