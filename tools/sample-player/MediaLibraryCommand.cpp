// sample-player medialibrary: an iPod touch's own music library (MediaLibrary.sqlitedb) on its own.

#include "Commands.h"
#include "MediaLibraryWriter.h"
#include "MusicSampleCli.h"
#include "ToolCli.h"

#include <stdexcept>

namespace sampleplayer {

using namespace korvid::cli;

int runMediaLibrary(const QStringList& args) {
    QCommandLineParser p;
    p.setApplicationDescription(QStringLiteral(
        "Writes the music library an iPod touch keeps from iOS 5 on to FILE, with the FILE-wal and FILE-shm "
        "journal files it has while in use (its last changes only in FILE-wal)."));
    p.addPositionalArgument(QStringLiteral("FILE"),
                            QStringLiteral("The library to write (MediaLibrary.sqlitedb)."));
    p.addOptions({
        {QStringLiteral("layout"),
         QStringLiteral("The device's layout: ios6, ios9 or ios15 (default ios15)."),
         QStringLiteral("LAYOUT"), QStringLiteral("ios15")},
        {QStringLiteral("files"),
         QStringLiteral(
             "Also write the song files (and, from the ios9 layout on, the album art pictures) below "
             "the device root DIR."),
         QStringLiteral("DIR")},
    });
    addMusicSampleOptions(p, 65536);
    if (int code = parseOrExit(p, args); code >= 0)
        return code;
    MusicSampleOptions o;
    MediaLayout layout;
    if (p.positionalArguments().size() != 1) {
        printError(QStringLiteral("one FILE is required"));
        return UsageError;
    }
    if (!readMusicSampleOptions(p, o) || !mediaLayoutFromName(p.value(QStringLiteral("layout")), layout)) {
        printError(QStringLiteral("bad layout or number in the options"));
        return UsageError;
    }
    o.files = p.isSet(QStringLiteral("files"));
    try {
        const MediaLibrarySample sample = makeMediaLibrarySample(o);
        writeMediaLibrary(p.positionalArguments().constFirst(), sample, layout);
        if (o.files)
            writeMediaFiles(p.value(QStringLiteral("files")), sample);
        if (o.files && layout != MediaLayout::Ios6)
            writeArtworkFiles(p.value(QStringLiteral("files")), sample);
    } catch (const std::exception& e) {
        printError(QString::fromLocal8Bit(e.what()));
        return RuntimeError;
    }
    return Ok;
}

} // namespace sampleplayer
