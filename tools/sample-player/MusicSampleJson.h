#pragma once

#include "MusicSample.h"

#include <QJsonObject>

namespace sampleplayer {

// The description of a sample as JSON, so a person or a test can write one by hand:
// {"tracks":[{"id":1,"fileSize":100,"diskPath":"...","objects":[{"type":1,"text":"..."},
// {"type":100,"rawSize":44}]}], "playlists":[{"name":"...","master":false,"ids":[1]}]}
QJsonObject toJson(const MusicSample& sample);
MusicSample musicSampleFromJson(const QJsonObject& json);

} // namespace sampleplayer
