#pragma once

// A player database written by libgpod itself, so that its parser is also measured on the
// layout it writes (the sample player lays the file out differently).

#include <QString>

namespace korvid::bench {

// Writes `songs` tracks (tags much like the sample player's) and three user playlists under
// `root`; false when libgpod fails.
bool writeGpodPlayer(const QString& root, int songs);

} // namespace korvid::bench
