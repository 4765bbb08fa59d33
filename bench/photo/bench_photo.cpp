// Thumbnail decoding throughput, the suite against libgpod on the same thumbnails in the same
// run: libgpod writes a photo library per pixel format from the same JPEGs, then both decode
// each library's largest store, from the file to the finished bitmap. The suite's decoder alone,
// on a picture in memory, is measured beside it. Then per known store: libgpod writes a library
// for a player that keeps it, its database is rewritten to name that store alone, and both
// decode every picture of it (libgpod's one thumbnail per photo is then that store's, unscaled).
// Prints the ratios at the end.

#include "BenchSupport.h"
#include "GpodPhotoLibrary.h"
#include "iPodcomponent.h"
#include "JpegWriter.h"
#include "PhotoDbWriter.h"
#include "PhotoPictures.h"
#include "PlayerTree.h"
#include "ThumbnailDecoders.h"

#include <benchmark/benchmark.h>

#include <QDir>
#include <QFile>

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
    qint64 pixels = 0; // of one decoded thumbnail: every picture has the same shape
};

std::map<std::string, Library>& libraries() {
    static std::map<std::string, Library> l;
    return l;
}

bool prepare() {
    const QString work = bench::workDir() + QStringLiteral("/photo");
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
        int32_t mode = f.mode;
        QImage bitmap;
        QString file;
        lib.ipod->ReadImageByIDAndMode(lib.ids[0].toInt(), mode, bitmap, file, false);
        lib.pixels = qint64(bitmap.width()) * bitmap.height();
        if (lib.pixels == 0 || lib.gpod->decodeLargest(0) != lib.pixels) {
            std::fprintf(stderr, "the %s thumbnails differ in size between the suite and libgpod\n", f.name);
            return false;
        }
        libraries()[f.name] = std::move(lib);
    }
    return true;
}

struct Store {
    int32_t number;
    const char* model; // a player that keeps it
};

const Store kStores[] = {
    {1009, "M9829"}, {1013, "M9829"}, {1015, "M9829"}, {1019, "M9829"}, {1036, "MA450"},
    {1024, "MA450"}, {1032, "MA099"}, {1023, "MA099"}, {1067, "MB029"}, {1066, "MB029"},
    {1079, "MB598"}, {1083, "MB598"}, {1087, "MC031"},
};

struct StoreLibrary {
    std::unique_ptr<TiPod> ipod;
    std::unique_ptr<peer::GpodThumbnails> gpod;
    QVector<int32_t> ids;
    qint64 pixels = 0; // of one decoded picture, the suite's (it may show a row or column more)
    bool byFormat = false;
};

std::map<int32_t, StoreLibrary>& storeLibraries() {
    static std::map<int32_t, StoreLibrary> l;
    return l;
}

// The library libgpod wrote, with its database rewritten to name only `number`'s pictures.
bool prepareStore(const Store& s, const QStringList& jpegs) {
    const QString mount = bench::workDir() + QStringLiteral("/photo/store-%1").arg(s.number);
    QDir(mount).removeRecursively();
    const QString failure = peer::writeGpodPhotoLibrary(mount, s.model, jpegs, {});
    if (!failure.isEmpty()) {
        std::fprintf(stderr, "libgpod could not write a library for %s: %s\n", s.model, qPrintable(failure));
        return false;
    }
    TiPod written;
    written.setDrive(mount);
    written.read_photodatabase();
    sampleplayer::PhotoDbDescription db;
    sampleplayer::PhotoAlbum library{QStringLiteral("Library"), {}, true};
    for (const QString& idText : written.photoImageIds()) {
        const int32_t id = idText.toInt();
        for (const TiPod::PhotoThumbnail& t : written.photoThumbnails(id)) {
            if (t.formatNumber != s.number)
                continue;
            sampleplayer::PhotoChild c;
            c.formatId = t.formatNumber;
            c.name = t.name;
            c.offset = t.offset;
            c.size = t.size;
            c.verticalPadding = uint16_t(t.verticalPadding);
            c.horizontalPadding = uint16_t(t.horizontalPadding);
            c.height = uint16_t(t.recordHeight);
            c.width = uint16_t(t.recordWidth);
            db.images.append({id, 0, {c}});
            library.items.append(id);
        }
    }
    db.albums.append(library);
    if (db.images.isEmpty()) {
        std::fprintf(stderr, "libgpod wrote no F%d store for %s\n", s.number, s.model);
        return false;
    }
    sampleplayer::writeFile(mount + QStringLiteral("/Photos/Photo Database"),
                            sampleplayer::writePhotoDatabase(db));

    StoreLibrary lib;
    lib.ipod = std::make_unique<TiPod>();
    lib.ipod->setDrive(mount);
    lib.ipod->read_photodatabase();
    for (const QString& id : lib.ipod->photoImageIds())
        lib.ids.append(id.toInt());
    lib.gpod = std::make_unique<peer::GpodThumbnails>(mount);
    QImage bitmap;
    if (lib.ids.isEmpty() || !lib.gpod->isOpen() || lib.gpod->photos() != lib.ids.size() ||
        !lib.ipod->decodePhotoThumbnail(lib.ids[0], 0, bitmap)) {
        std::fprintf(stderr, "the F%d library cannot be read back\n", s.number);
        return false;
    }
    lib.byFormat = lib.ipod->photoThumbnails(lib.ids[0]).value(0).format != nullptr;
    lib.pixels = qint64(bitmap.width()) * bitmap.height();
    const int theirs = lib.gpod->decodeLargest(0);
    // Where a bar is odd the suite shows one row or column more than libgpod.
    if (theirs == 0 || theirs > lib.pixels ||
        lib.pixels - theirs > std::max(bitmap.width(), bitmap.height())) {
        std::fprintf(stderr, "the F%d pictures differ in size: %lld against libgpod's %d\n", s.number,
                     static_cast<long long>(lib.pixels), theirs);
        return false;
    }
    storeLibraries()[s.number] = std::move(lib);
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

// libgpod's decode of every photo's largest (in the per-store libraries: only) thumbnail in turn.
void gpodRate(benchmark::State& state, peer::GpodThumbnails& gpod) {
    qint64 pixels = 0;
    int i = 0;
    for (auto _ : state) {
        const int n = gpod.decodeLargest(i++ % gpod.photos());
        if (n == 0) {
            state.SkipWithError("libgpod decoded nothing");
            return;
        }
        pixels += n;
    }
    setRate(state, pixels);
}

void gpodFromFile(benchmark::State& state, const Format& f) {
    gpodRate(state, *libraries()[f.name].gpod);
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

void oursStore(benchmark::State& state, int32_t number) {
    StoreLibrary& lib = storeLibraries()[number];
    qint64 pixels = 0;
    int i = 0;
    for (auto _ : state) {
        QImage bitmap;
        if (!lib.ipod->decodePhotoThumbnail(lib.ids[i++ % lib.ids.size()], 0, bitmap)) {
            state.SkipWithError("nothing decoded");
            return;
        }
        pixels += qint64(bitmap.width()) * bitmap.height();
        benchmark::DoNotOptimize(bitmap.constBits());
    }
    setRate(state, pixels);
}

void gpodStore(benchmark::State& state, int32_t number) {
    gpodRate(state, *storeLibraries()[number].gpod);
}

} // namespace

int main(int argc, char** argv) {
    if (!prepare())
        return 1;
    QStringList jpegs;
    for (int i = 0; i < 4; ++i)
        jpegs << bench::workDir() + QStringLiteral("/photo/jpeg/%1.jpg").arg(i);
    for (const Store& s : kStores)
        if (!prepareStore(s, jpegs))
            return 1;
    for (const Store& s : kStores) {
        const std::string name = "F" + std::to_string(s.number);
        benchmark::RegisterBenchmark(("ours/store/" + name).c_str(), oursStore, s.number);
        benchmark::RegisterBenchmark(("libgpod/store/" + name).c_str(), gpodStore, s.number);
    }
    for (const Format& f : kFormats) {
        const std::string name = f.name;
        benchmark::RegisterBenchmark(("ours/file/" + name).c_str(), oursFromFile, f);
        benchmark::RegisterBenchmark(("libgpod/file/" + name).c_str(), gpodFromFile, f);
        benchmark::RegisterBenchmark(("ours/memory/" + name).c_str(), oursInMemory, f);
    }
    const bench::MedianReporter reporter = bench::runAll(argc, argv);
    std::printf("\nThumbnail decoding from the store file to a bitmap, megapixels per second (medians):\n");
    for (const Format& f : kFormats) {
        const std::string name = f.name;
        const double mpx = double(libraries()[name].pixels) / 1e6;
        const double ours = reporter.seconds("ours/file/" + name),
                     gpod = reporter.seconds("libgpod/file/" + name);
        const double memory = reporter.seconds("ours/memory/" + name);
        if (ours > 0 && gpod > 0 && memory > 0)
            std::printf(
                "RESULT decode %-6s ours %8.1f Mpx/s  libgpod %8.1f Mpx/s  ratio %.2fx %s  (decoder alone "
                "%.1f Mpx/s)\n",
                f.name, mpx / ours, mpx / gpod, gpod / ours, ours <= gpod ? "(faster)" : "(slower)",
                mpx / memory);
    }
    std::printf("\nPer store, every picture of it decoded from the store file, the time per picture "
                "(medians; the suite's figure counts the row or column more it may show):\n");
    for (const Store& s : kStores) {
        const std::string name = "F" + std::to_string(s.number);
        const StoreLibrary& lib = storeLibraries()[s.number];
        const double ours = reporter.seconds("ours/store/" + name),
                     gpod = reporter.seconds("libgpod/store/" + name);
        if (ours > 0 && gpod > 0)
            std::printf("RESULT store %-5s %-5s %-10s ours %8.1f us  libgpod %8.1f us  ratio %.2fx %s\n",
                        name.c_str(), s.model, lib.byFormat ? "format" : "size table", ours * 1e6, gpod * 1e6,
                        gpod / ours, ours <= gpod ? "(faster)" : "(slower)");
    }
    return 0;
}
