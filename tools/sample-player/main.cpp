// sample-player: writes sample players for the demo, the tests and the benchmarks.

#include "Commands.h"
#include "PhotoModels.h"
#include "ToolCli.h"

#include <QCoreApplication>

#ifdef KORVID_SAMPLE_GPOD
#include "GpodPhotoLibrary.h"
#endif

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
#ifdef KORVID_SAMPLE_GPOD
    sampleplayer::peerPhotoWriter() = korvid::peer::writeGpodPhotoLibrary;
#endif
    static const korvid::cli::Command commands[] = {
        {"music", "a mounted player's music database and song files", sampleplayer::runMusic},
        {"mac", "the disk image of a Mac-formatted player (HFS+)", sampleplayer::runMac},
        {"photo", "photo databases, thumbnail stores and originals", sampleplayer::runPhoto},
        {"touch-dock", "a simulated dock: an iPod touch with music, an iPhone, unpaired and recovery devices",
         sampleplayer::runTouchDock},
        {"medialibrary", "an iPod touch's own music library (iOS 5 and later) with its journal files",
         sampleplayer::runMediaLibrary},
    };
    return korvid::cli::dispatch("sample-player", commands, QCoreApplication::arguments());
}
