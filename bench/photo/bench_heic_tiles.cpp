// Tiles of a camera roll of 1,000 HEIC pictures as an iPod touch of iOS 15 keeps them (8
// megapixels, a 320-pixel thumbnail inside, some turned by their irot), made the way the photo
// window's tile worker makes them (korvid::picture::tileImage, one picture after another on one
// thread), against libheif's own thumbnailer (`heif-thumbnailer -s 99`, one process a picture, as
// a desktop thumbnails such files) over the same files in the same run.

#include "BenchSupport.h"
#include "HeifWriter.h"
#include "PhotoPictures.h"
#include "PictureDecoder.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QStandardPaths>

#include <cstdio>

namespace {

constexpr int kPictures = 1000;
// Distinct pictures encoded; the camera roll repeats them under its own names (encoding 1,000
// 8-megapixel pictures would take the fixture most of an hour, decoding costs the same).
constexpr int kDistinct = 10;
const QSize kTile(99, 99);

QString gRoll;
QString gThumbnailer;
double gLongestTile = 0;

QString writeRoll() {
    const QString dir = korvid::bench::fixturesDir() + QStringLiteral("/heic-roll-1000");
    if (QFileInfo::exists(dir + QStringLiteral("/.done")))
        return dir;
    QDir(dir).removeRecursively();
    QDir().mkpath(dir);
    std::printf("writing %d HEIC pictures of 3264 x 2448 (once; kept in %s)\n", kPictures, qPrintable(dir));
    for (int d = 0; d < kDistinct; ++d) {
        QImage picture = sampleplayer::samplePicture(d + 1, 3264, 2448, 21);
        // A sensor's grain, so that the coded picture is about as large as a camera's.
        for (int y = 0; y < picture.height(); ++y)
            for (int x = 0; x < 3 * picture.width(); ++x)
                picture.scanLine(y)[x] ^= uchar((x * 7919 + y * 104729 + d) % 23);
        const QByteArray heic = sampleplayer::writeHeic(picture, d % 3 == 1 ? 6 : 1, 320, 50);
        for (int i = d; i < kPictures; i += kDistinct) {
            QFile f(dir + QStringLiteral("/IMG_%1.HEIC").arg(i + 1, 4, 10, QLatin1Char('0')));
            if (!f.open(QIODevice::WriteOnly) || f.write(heic) != heic.size())
                std::abort();
        }
    }
    QFile(dir + QStringLiteral("/.done")).open(QIODevice::WriteOnly);
    return dir;
}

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
    gRoll = writeRoll();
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
