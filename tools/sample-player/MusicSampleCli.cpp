/*
 * Connects the music sample options to a QCommandLineParser. addMusicSampleOptions registers the
 * options with their defaults; readMusicSampleOptions, called after parsing, converts them into
 * MusicSampleOptions and checks their ranges.
 */
#include "MusicSampleCli.h"

#include <algorithm>

namespace sampleplayer {

// Only the max-size default comes from the caller. It appears both in the help text and as the
// option's default value.
void addMusicSampleOptions(QCommandLineParser& p, qint64 defaultMaxSize) {
    const QString max = QString::number(defaultMaxSize);
    p.addOptions({
        {QStringLiteral("songs"), QStringLiteral("Number of songs (default 20)."), QStringLiteral("N"),
         QStringLiteral("20")},
        {QStringLiteral("playlists"), QStringLiteral("User playlists besides the master (default 2)."),
         QStringLiteral("K"), QStringLiteral("2")},
        {QStringLiteral("seed"), QStringLiteral("Seed of the generated content (default 1)."),
         QStringLiteral("S"), QStringLiteral("1")},
        {QStringLiteral("min-size"), QStringLiteral("Smallest song file in bytes (default 4096)."),
         QStringLiteral("BYTES"), QStringLiteral("4096")},
        {QStringLiteral("max-size"), QStringLiteral("Largest song file in bytes (default %1).").arg(max),
         QStringLiteral("BYTES"), max},
    });
}

bool readMusicSampleOptions(const QCommandLineParser& p, MusicSampleOptions& o) {
    // One flag per conversion. Every field is assigned even after an earlier one fails, so options
    // may be partly filled when the result is false.
    bool ok[5] = {};
    o.songs = p.value(QStringLiteral("songs")).toInt(&ok[0]);
    o.playlists = p.value(QStringLiteral("playlists")).toInt(&ok[1]);
    o.seed = p.value(QStringLiteral("seed")).toUInt(&ok[2]);
    o.minFileSize = p.value(QStringLiteral("min-size")).toLongLong(&ok[3]);
    o.maxFileSize = p.value(QStringLiteral("max-size")).toLongLong(&ok[4]);
    // Zero songs or playlists are accepted, and so is min-size equal to max-size.
    return std::all_of(std::begin(ok), std::end(ok), [](bool b) { return b; }) && o.songs >= 0 &&
           o.playlists >= 0 && o.minFileSize >= 0 && o.maxFileSize >= o.minFileSize;
}

} // namespace sampleplayer
