#pragma once

// Song files that tag readers take for what their names say: an MP3 with an ID3v2.3 tag before
// its frames, an MPEG-4 file (.m4a, .m4v) with its item list in moov/udta/meta and mdat behind.
// The audio is a pattern, not sound; the tags hold the track's title and artist. Each tag has
// room behind it (padding, a "free" atom) as the player software leaves it.

#include "MusicSample.h"

#include <QByteArray>

namespace sampleplayer {

// The track's file, exactly `track.fileSize` bytes (more when that is too small for the
// headers), by the extension of its path; nothing for other extensions.
QByteArray songMediaBytes(const SampleTrack& track);

// Room left behind each tag, in bytes.
constexpr int kTagRoom = 2048;

} // namespace sampleplayer
