// Thumbnail decoding throughput, the suite against libgpod on the same thumbnails in the same
// run: libgpod writes a photo library per pixel format from the same JPEGs, then both decode
// each library's largest store, from the file to the finished bitmap. The suite's decoder alone,
// on a picture in memory, is measured beside it. Prints the ratios at the end.

#include "GpodPhotoLibrary.h"
#include "iPodcomponent.h"
#include "JpegWriter.h"
#include "PhotoPictures.h"
#include "PlayerTree.h"
#include "ThumbnailDecoders.h"

#include <benchmark/benchmark.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <cstdio>
#include <map>
#include <memory>

using namespace korvid;

namespace {

struct Format {
    const char* name;
    const char* model; // a player whose largest store has this format
    int32_t mode;
};

const Format kFormats[] = {
    {"5-6-5", "MA099", 5},  // nano: 176 x 132, big-endian
    {"5-5-5", "MA623", 19}, // touch: 640 x 480
    {"UYVY", "MA450", 1},   // video: 720 x 480 interlaced
    {"4:2:0", "MB029", 1},  // classic: 720 x 480 planar
};

struct Library {
    QString mount;
    QStringList ids;
    std::unique_ptr<TiPod> ipod;
    std::unique_ptr<peer::GpodThumbnails> gpod;
    QByteArray picture; // one stored picture, for the decoder alone
    bool planar = false;
};

std::map<std::string, Library>& libraries() {
    static std::map<std::string, Library> l;
    return l;
}

QString workFolder() {
    static QTemporaryDir fallback;
    const QString work = qEnvironmentVariable("KORVID_BENCH_WORK");
    return work.isEmpty() ? fallback.path() : work;
}

bool prepare() {
    const QString work = workFolder() + QStringLiteral("/photo");
    QStringList jpegs;
    for (int i = 0; i < 4; ++i) {
        const QString path = work + QStringLiteral("/jpeg/%1.jpg").arg(i);
        sampleplayer::writeFile(path,
                                sampleplayer::writeJpeg(sampleplayer::samplePicture(i + 1, 800, 600, 3)));
        jpegs << path;
    }
    for (const Format& f : kFormats) {
        Library lib;
        lib.mount = work + QLatin1Char('/') + QString::fromLatin1(f.model);
        const QString failure = peer::writeGpodPhotoLibrary(lib.mount, f.model, jpegs, {});
        if (!failure.isEmpty()) {
            std::fprintf(stderr, "libgpod could not write the %s library: %s\n", f.name, qPrintable(failure));
            return false;
        }
        lib.ipod = std::make_unique<TiPod>();
        lib.ipod->setDrive(lib.mount);
        lib.ipod->read_photodatabase();
        lib.ids = lib.ipod->photoImageIds();
        lib.gpod = std::make_unique<peer::GpodThumbnails>(lib.mount);
        QString path;
        int32_t offset = 0, size = 0, vp = 0, hp = 0;
        lib.ipod->readImageDetailByIDAndMode(lib.ids.value(0).toInt(), f.mode - 15, path, offset, size, vp,
                                             hp);
        QFile store(lib.mount + path);
        if (lib.ids.isEmpty() || !lib.gpod->isOpen() || !store.open(QIODevice::ReadOnly) ||
            !store.seek(offset)) {
            std::fprintf(stderr, "the %s library cannot be read back\n", f.name);
            return false;
        }
        lib.picture = store.read(size);
        lib.planar = path.contains(QLatin1String("F1067_"));
        libraries()[f.name] = std::move(lib);
    }
    return true;
}

void setRate(benchmark::State& state, qint64 pixels) {
    state.counters["Mpx/s"] = benchmark::Counter(double(pixels) / 1e6, benchmark::Counter::kIsRate);
}

void oursFromFile(benchmark::State& state, const Format& f) {
    Library& lib = libraries()[f.name];
    qint64 pixels = 0;
    int i = 0;
    for (auto _ : state) {
        int32_t mode = f.mode;
        QImage bitmap;
        QString file;
        lib.ipod->ReadImageByIDAndMode(lib.ids[i++ % lib.ids.size()].toInt(), mode, bitmap, file, false);
        if (bitmap.isNull() || mode != f.mode) {
            state.SkipWithError("nothing decoded");
            return;
        }
        pixels += qint64(bitmap.width()) * bitmap.height();
        benchmark::DoNotOptimize(bitmap.constBits());
    }
    setRate(state, pixels);
}

void gpodFromFile(benchmark::State& state, const Format& f) {
    Library& lib = libraries()[f.name];
    qint64 pixels = 0;
    int i = 0;
    for (auto _ : state) {
        const int n = lib.gpod->decodeLargest(i++ % lib.gpod->photos());
        if (n == 0) {
            state.SkipWithError("libgpod decoded nothing");
            return;
        }
        pixels += n;
    }
    setRate(state, pixels);
}

void oursInMemory(benchmark::State& state, const Format& f) {
    Library& lib = libraries()[f.name];
    const ThumbnailGeometry& g = *geometryOfMode(f.mode);
    QImage bitmap;
    qint64 pixels = 0;
    for (auto _ : state) {
        decodePicture(lib.picture, g, 0, 0, lib.planar, bitmap);
        pixels += qint64(bitmap.width()) * bitmap.height();
        benchmark::DoNotOptimize(bitmap.constBits());
    }
    setRate(state, pixels);
}

// Keeps each run's rate to print the ratios once all have run.
class RatioReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& r : runs)
            if (!r.error_occurred && r.counters.count("Mpx/s"))
                rates[r.benchmark_name()] = r.counters.at("Mpx/s").value;
    }
    std::map<std::string, double> rates;
};

} // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (!prepare())
        return 1;
    for (const Format& f : kFormats) {
        const std::string name = f.name;
        benchmark::RegisterBenchmark(("ours/file/" + name).c_str(), oursFromFile, f);
        benchmark::RegisterBenchmark(("libgpod/file/" + name).c_str(), gpodFromFile, f);
        benchmark::RegisterBenchmark(("ours/memory/" + name).c_str(), oursInMemory, f);
    }
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    std::printf("\nThumbnail decoding, megapixels per second (file to bitmap), suite against libgpod:\n");
    for (const Format& f : kFormats) {
        const std::string name = f.name;
        const double ours = reporter.rates["ours/file/" + name],
                     gpod = reporter.rates["libgpod/file/" + name];
        const double memory = reporter.rates["ours/memory/" + name];
        if (ours > 0 && gpod > 0)
            std::printf("  %-6s suite %8.1f  libgpod %8.1f  ratio %5.2fx  (suite's decoder alone %8.1f)\n",
                        f.name, ours, gpod, ours / gpod, memory);
    }
    benchmark::Shutdown();
    return 0;
}
