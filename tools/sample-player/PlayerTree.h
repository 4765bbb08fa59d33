#pragma once

#include "MusicSample.h"

#include <QByteArray>
#include <QString>

namespace sampleplayer {

struct PlayerTreeOptions {
    bool files = false;  // write the song files
    bool sparse = false; // song files as holes of their size (for large players)
    bool media = false;  // .mp3, .m4a and .m4v files that tag readers read (SongMedia.h)
};

// Bytes of the song file of `track` from `offset` on: a pattern that differs per track, so
// that a copy that mixes up files or blocks is caught.
QByteArray songFileBytes(const SampleTrack& track, qint64 offset, qint64 length);

// Writes a file, creating its folders; throws std::runtime_error with the reason on failure.
void writeFile(const QString& path, const QByteArray& bytes);

// A player as it appears mounted: iPod_Control/iTunes/<dbName> holding `database`, and the
// song files at their paths when asked.
void writePlayerTree(const QString& root, const MusicSample& sample, const QByteArray& database,
                     const QString& dbName, const PlayerTreeOptions& options);

} // namespace sampleplayer
