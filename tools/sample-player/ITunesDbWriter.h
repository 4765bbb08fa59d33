#pragma once

#include "MusicSample.h"

#include <QByteArray>
#include <QVector>

namespace sampleplayer {

struct ITunesDbOptions {
    // Section types in file order: 1 tracks, 2 playlists, 3 the second playlist list.
    QVector<int32_t> sections = {1, 3, 2};
    uint32_t version = 0x19;
};

// The database as the player keeps it uncompressed ("iTunesDB").
QByteArray writeITunesDB(const MusicSample& sample, const ITunesDbOptions& options = {});

// The compressed form ("iTunesCDB") of a plain database: its header as it is, then everything
// behind the header as one zlib stream.
QByteArray compressITunesDB(const QByteArray& plain);

} // namespace sampleplayer
