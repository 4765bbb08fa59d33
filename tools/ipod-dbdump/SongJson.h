#pragma once

#include "Song.h"

#include <QByteArray>
#include <QJsonObject>

namespace dbdump {

QJsonObject songJson(const korvid::TSong& song);
QJsonObject playlistJson(const korvid::Tplaylist& playlist);
// One compact JSON line with its newline, on stdout.
void printLine(const QJsonObject& object);

} // namespace dbdump
