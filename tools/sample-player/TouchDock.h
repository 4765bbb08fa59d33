#pragma once

#include "MusicSample.h"

#include <QString>

namespace sampleplayer {

// A sample whose songs live where an iPod touch keeps them (iTunes_Control/Music/...).
MusicSample makeTouchSample(const MusicSampleOptions& options);

struct TouchDockOptions {
    bool compressed = true; // also iTunesCDB beside iTunesDB
    int readDelayMs = 0;    // the touch's simulated link: a pause before every read
};

// Device folder names in the dock.
inline const QString kDockTouch = QStringLiteral("iPod-touch");
inline const QString kDockPhone = QStringLiteral("iPhone");
inline const QString kDockUnpaired = QStringLiteral("iPod-unpaired");
inline const QString kDockRecovery = QStringLiteral("iPod-recovery");

// A dock folder for the simulated device backend: an iPod touch holding `sample` (database and
// song files), and three devices a connecter must leave alone, each with a plain database and
// two songs: an iPhone, an iPod touch that is not paired, and one in recovery mode. Each device
// folder has its "<name>.ini" beside it.
void writeTouchDock(const QString& dir, const MusicSample& sample, const TouchDockOptions& options);

} // namespace sampleplayer
