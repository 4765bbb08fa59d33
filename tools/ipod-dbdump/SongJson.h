#pragma once

#include "Song.h"

#include <QByteArray>
#include <QJsonObject>

#include <string>
#include <string_view>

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
    std::string_view line() const { return {line_.data(), used_}; }
    // Writes the line built last to stdout.
    void print() const;

private:
    // Where the next n bytes go: the buffer only grows, so a dump stops allocating after its
    // longest line.
    char* room(size_t n) { return line_.size() - used_ >= n ? line_.data() + used_ : grow(n); }
    char* grow(size_t n);
    void append(const char* text, size_t n);
    template <size_t N> void key(const char (&name)[N]) { key(name, N - 1); }
    void key(const char* name, size_t n);
    void string(const QString& text);
    void integer(qint64 value);
    void real(double value);

    std::string line_;
    size_t used_ = 0; // bytes of line_ that hold the line
};

} // namespace dbdump
