// ipod-dbdump: shows what the suite reads from a player's databases.

#include "Commands.h"
#include "ToolCli.h"

#include <QCoreApplication>

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    static const korvid::cli::Command commands[] = {
        {"music", "a music database: songs, playlists, counts", dbdump::runMusic},
        {"photo", "a photo database: albums, images, modes; decoded thumbnails", dbdump::runPhoto},
    };
    return korvid::cli::dispatch("ipod-dbdump", commands, QCoreApplication::arguments());
}
