#pragma once

#include "Song.h"

#include <QByteArray>
#include <QJsonObject>

#include <string>

namespace dbdump {

QJsonObject songJson(const korvid::TSong& song);
QJsonObject playlistJson(const korvid::Tplaylist& playlist);
// One compact JSON line with its newline, on stdout.
void printLine(const QJsonObject& object);

// The song and playlist lines as printLine would print songJson/playlistJson, byte for byte
// (keys in the order QJsonObject keeps them, Qt's escapes), written straight into one reused
// buffer: a dump of a large library spends its time here, not in building JSON objects.
class JsonLineWriter {
public:
    void song(const korvid::TSong& song);
    void playlist(const korvid::Tplaylist& playlist);
    // The line built last, newline included.
    const std::string& line() const { return line_; }
    // Writes the line built last to stdout.
    void print() const;

private:
    void key(const char* name);
    void string(const QString& text);
    void integer(qint64 value);
    void real(double value);

    std::string line_;
};

} // namespace dbdump
