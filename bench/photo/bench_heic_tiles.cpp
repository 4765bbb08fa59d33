// Tiles of a camera roll of 1,000 HEIC pictures as an iPod touch of iOS 15 keeps them (8
// megapixels, a 320-pixel thumbnail inside, some turned by their irot), made the way the photo
// window's tile worker makes them (korvid::picture::tileImage, one picture after another on one
// thread), against libheif's own thumbnailer (`heif-thumbnailer -s 99`, one process a picture, as
// a desktop thumbnails such files) over the same files in the same run.

#include "BenchSupport.h"
#include "HeicRoll.h"
#include "PictureDecoder.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QStandardPaths>

#include <cstdio>

namespace {

const QSize kTile(99, 99);

QString gRoll;
QString gThumbnailer;
double gLongestTile = 0;

QStringList rollFiles() {
    QStringList files;
    for (const QString& name : QDir(gRoll).entryList({QStringLiteral("*.HEIC")}, QDir::Files, QDir::Name))
        files << gRoll + u'/' + name;
    return files;
}

void BM_OurTiles(benchmark::State& state) {
    const QStringList files = rollFiles();
    for (auto _ : state) {
        qint64 pixels = 0;
        for (const QString& file : files) {
            QElapsedTimer one;
            one.start();
            const QImage tile = korvid::picture::tileImage(file, kTile);
            gLongestTile = std::max(gLongestTile, one.nsecsElapsed() / 1e6);
            if (tile.isNull())
                state.SkipWithError("a tile failed");
            pixels += tile.width() * tile.height();
        }
        benchmark::DoNotOptimize(pixels);
    }
    state.counters["pictures"] = double(files.size());
}

void BM_HeifThumbnailer(benchmark::State& state) {
    const QStringList files = rollFiles();
    const QString out = korvid::bench::workDir() + QStringLiteral("/heif-thumbnailer.png");
    for (auto _ : state)
        for (const QString& file : files)
            if (!korvid::bench::runProgram(gThumbnailer,
                                           {QStringLiteral("-s"), QString::number(kTile.width()), file, out}))
                state.SkipWithError("heif-thumbnailer failed");
}

} // namespace

int main(int argc, char** argv) {
    gThumbnailer = QStandardPaths::findExecutable(QStringLiteral("heif-thumbnailer"));
    gRoll = korvid::bench::heicRoll();
    benchmark::RegisterBenchmark("BM_OurTiles", BM_OurTiles)
        ->Unit(benchmark::kMillisecond)
        ->Iterations(1)
        ->Repetitions(3);
    if (!gThumbnailer.isEmpty())
        benchmark::RegisterBenchmark("BM_HeifThumbnailer", BM_HeifThumbnailer)
            ->Unit(benchmark::kMillisecond)
            ->Iterations(1)
            ->Repetitions(3);
    else
        std::printf("heif-thumbnailer not installed (scripts/install-deps): no peer\n");
    const auto r = korvid::bench::runAll(argc, argv);
    if (!gThumbnailer.isEmpty())
        korvid::bench::printRatio("1,000 HEIC camera pictures to 99 x 99 tiles", r.seconds("BM_OurTiles"),
                                  r.seconds("BM_HeifThumbnailer"), "heif-thumbnailer");
    std::printf("RESULT longest single tile %.1f ms (on the tile worker, never the window)\n", gLongestTile);
    return 0;
}
