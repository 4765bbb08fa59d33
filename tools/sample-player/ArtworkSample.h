#pragma once

// Album art and play counts for a sample player: iPod_Control/Artwork/ArtworkDB with its stores,
// the track keys that join songs to their art, and the "Play Counts" file the player keeps
// between syncs.

#include "MusicSample.h"

#include <QByteArray>
#include <QImage>
#include <QMap>
#include <QString>
#include <QVector>

namespace sampleplayer {

struct SampleArt {
    QMap<QString, QByteArray> files; // path below the player root -> bytes
    // Per track (same order as the sample's tracks): the art a reader must find for it, as the
    // stored picture's visible part before its pixels were packed; null when it has none.
    QVector<QImage> trackArt;
};

// Gives the sample's albums art in the cover stores of the player `model` ("MA450" a video
// model, "MB029" a classic), and writes what the player keeps of it. Albums take turns: one
// image per album named by each track's link, one image per track named by the track's dbid,
// no art at all; the second album's second track has art of its own, and a track of the fourth
// album names an image that is not there. Landscape pictures give the records paddings.
// Changes the tracks' links. Throws std::invalid_argument for a model without cover stores.
SampleArt addSampleArt(MusicSample& sample, const QString& model);

// The tracks' counts after the player added `playCountsFile`'s entries, as a reader must find them.
struct CountedTrack {
    int32_t rating = 0;
    int32_t playCount = 0;
    int32_t skipCount = 0;
    uint32_t lastPlayed = 0;
};
// The "Play Counts" file of a player that played the sample's tracks since its last sync:
// entries of the newest layout (28 bytes) with plays, skips, ratings and last-played times.
QByteArray writePlayCounts(const MusicSample& sample, QVector<CountedTrack>* after = nullptr);

} // namespace sampleplayer
