#pragma once

#include "MusicSample.h"

#include <QCommandLineParser>

namespace sampleplayer {

// The options that describe a generated music sample (--songs, --playlists, --seed, --min-size,
// --max-size), shared by the commands that write one.
void addMusicSampleOptions(QCommandLineParser& parser, qint64 defaultMaxSize);
// False when one of them is not a number or out of range.
bool readMusicSampleOptions(const QCommandLineParser& parser, MusicSampleOptions& options);

} // namespace sampleplayer
