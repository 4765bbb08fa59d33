// ipod-dbdump music: what the suite reads from a music database, as JSON lines.

#include "Commands.h"
#include "iPodcomponent.h"
#include "SongJson.h"
#include "ToolCli.h"

#include <QFileInfo>

namespace dbdump {

using namespace korvid::cli;

int runMusic(const QStringList& args) {
    QCommandLineParser p;
    p.setApplicationDescription(
        QStringLiteral("Loads a music database and prints one JSON line per song (table order), one per user "
                       "playlist, then the counts."));
    p.addPositionalArgument(QStringLiteral("FILE"), QStringLiteral("The database file (iTunesDB)."));
    p.addOption({QStringLiteral("drive"), QStringLiteral("Root of the mounted player, for the size texts."),
                 QStringLiteral("DIR")});
    if (int code = parseOrExit(p, args); code >= 0)
        return code;
    if (p.positionalArguments().size() != 1) {
        printError(QStringLiteral("expected one database FILE"));
        return UsageError;
    }
    const QString file = p.positionalArguments().constFirst();
    if (!QFileInfo(file).isFile()) {
        printError(file + QStringLiteral(": no such file"));
        return RuntimeError;
    }

    korvid::TiPod ipod;
    QString failure;
    ipod.setErrorReporter([&](const QString& text) { failure = text; });
    ipod.setDrive(p.value(QStringLiteral("drive")));
    ipod.loadtunes_b30(file);

    for (const korvid::TSong& song : ipod.Songs)
        printLine(songJson(song));
    for (const korvid::Tplaylist& playlist : ipod.playlists)
        printLine(playlistJson(playlist));
    printLine({{QStringLiteral("songcount"), ipod.songcount},
               {QStringLiteral("playlistcount"), ipod.playlistcount},
               {QStringLiteral("playlists"), int(ipod.playlists.size())}});
    if (!failure.isEmpty()) {
        printError(failure);
        return RuntimeError;
    }
    return Ok;
}

} // namespace dbdump
