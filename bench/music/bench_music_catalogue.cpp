// A 50,000-song compressed database: the whole load, its inflate step against zlib's own
// one-call inflate of the same stream (and zlib's streaming inflate the load used before), each
// catalogue query, and the cross query against the literal scan per identifier. Also the ratio
// real and libgpod-written databases inflate by, against the bound a compressed load keeps to.

#include "BenchSupport.h"
#include "Inflate.h"
#include "iPodcomponent.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocale>
#include <QtEndian>

#include <zlib.h>

#include <optional>

using namespace korvid;

namespace {

QString gDb;
QByteArray gFile;   // the compressed database file
qint64 gHeader = 0; // its header length
qint64 gInflated = 0;
TiPod* gIpod = nullptr;
TiPod* gIpod200k = nullptr; // a 200,000-song plain database

void BM_loadtunes(benchmark::State& state) {
    for (auto _ : state) {
        TiPod ipod;
        ipod.loadtunes(gDb);
        if (ipod.Songs.size() != 50000)
            state.SkipWithError("wrong song count");
    }
}

void BM_inflate_ours(benchmark::State& state) {
    for (auto _ : state) {
        QByteArray out;
        inflateAppend(gFile.constData() + gHeader, gFile.size() - gHeader, out, TiPod::kMaxInflatedSize);
        gInflated = out.size();
        benchmark::DoNotOptimize(out.data());
    }
}

void BM_inflate_zlib_streaming(benchmark::State& state) {
    for (auto _ : state) {
        QByteArray out;
        inflateAppendStreaming(gFile.constData() + gHeader, gFile.size() - gHeader, out,
                               TiPod::kMaxInflatedSize);
        benchmark::DoNotOptimize(out.data());
    }
}

void BM_inflate_zlib_uncompress(benchmark::State& state) {
    for (auto _ : state) {
        QByteArray out(gInflated, Qt::Uninitialized); // zlib's call needs the size up front
        uLongf size = uLongf(out.size());
        if (uncompress(reinterpret_cast<Bytef*>(out.data()), &size,
                       reinterpret_cast<const Bytef*>(gFile.constData() + gHeader),
                       uLong(gFile.size() - gHeader)) != Z_OK)
            state.SkipWithError("uncompress failed");
        benchmark::DoNotOptimize(out.data());
    }
}

// The first call after a load: the component works the list out (later calls reuse it). The
// component and the list it keeps are let go outside the timing, as they are in use until the
// player goes.
template <QStringList (TiPod::*Query)() const, TiPod** Loaded = &gIpod>
void BM_query(benchmark::State& state) {
    std::optional<TiPod> fresh;
    for (auto _ : state) {
        state.PauseTiming();
        fresh.reset();
        fresh.emplace();
        fresh->Songs = (*Loaded)->Songs; // shared, not copied
        fresh->playlists = (*Loaded)->playlists;
        state.ResumeTiming();
        benchmark::DoNotOptimize(((*fresh).*Query)());
    }
    fresh.reset(); // the timing has stopped
}

void BM_getAfromB_ours(benchmark::State& state) {
    for (auto _ : state) {
        state.PauseTiming();
        TiPod fresh;
        fresh.Songs = gIpod->Songs;
        state.ResumeTiming();
        benchmark::DoNotOptimize(
            fresh.getAfromB(QStringLiteral("album"), QStringLiteral("genre"), QStringLiteral("Rock")));
    }
}

// The cross query as first defined: for every matching song, a scan of the whole table for the
// last song with its identifier.
void BM_getAfromB_literal(benchmark::State& state) {
    for (auto _ : state) {
        QVector<QString> values;
        for (const TSong& s : gIpod->Songs) {
            if (s.Genre != QLatin1String("Rock"))
                continue;
            const TSong* last = nullptr;
            for (const TSong& t : gIpod->Songs)
                if (t.songid == s.songid)
                    last = &t;
            values.append(last->album);
        }
        benchmark::DoNotOptimize(values.data());
    }
}

BENCHMARK(BM_loadtunes)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_inflate_zlib_uncompress)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_inflate_ours)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_inflate_zlib_streaming)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_query<&TiPod::allartists>)->Name("allartists")->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_query<&TiPod::allalbums>)->Name("allalbums")->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_query<&TiPod::allgenres>)->Name("allgenres")->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_query<&TiPod::allfiletypes>)->Name("allfiletypes")->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_query<&TiPod::alltitles>)->Name("alltitles")->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_query<&TiPod::allplaylist>)->Name("allplaylist")->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_query<&TiPod::allartists, &gIpod200k>)
    ->Name("allartists_200k")
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK(BM_query<&TiPod::allalbums, &gIpod200k>)
    ->Name("allalbums_200k")
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK(BM_query<&TiPod::allgenres, &gIpod200k>)
    ->Name("allgenres_200k")
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK(BM_query<&TiPod::allfiletypes, &gIpod200k>)
    ->Name("allfiletypes_200k")
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK(BM_query<&TiPod::alltitles, &gIpod200k>)
    ->Name("alltitles_200k")
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK(BM_query<&TiPod::allplaylist, &gIpod200k>)
    ->Name("allplaylist_200k")
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK(BM_getAfromB_ours)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_getAfromB_literal)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);

// How many times its compressed size a database inflates to, compressed at zlib's best (the
// highest ratio zlib reaches); 0 when the file cannot be read.
double inflateRatio(const QString& plainDatabase) {
    QFile f(plainDatabase);
    if (!f.open(QIODevice::ReadOnly))
        return 0;
    const QByteArray db = f.readAll();
    if (db.size() < 8)
        return 0;
    const qint64 header = std::min<qint64>(qFromLittleEndian<quint32>(db.constData() + 4), db.size());
    uLongf packed = compressBound(uLong(db.size() - header));
    QByteArray out(qsizetype(packed), Qt::Uninitialized);
    if (compress2(reinterpret_cast<Bytef*>(out.data()), &packed,
                  reinterpret_cast<const Bytef*>(db.constData() + header), uLong(db.size() - header),
                  Z_BEST_COMPRESSION) != Z_OK)
        return 0;
    return double(db.size() - header) / double(packed);
}

void printRatios() {
    QStringList plain;
    const QString real =
        qEnvironmentVariable("KORVID_REAL_SAMPLES", QStringLiteral(KORVID_REAL_SAMPLES_DEFAULT));
    for (const QString& name : QDir(real).entryList({QStringLiteral("*iTunesDB*")}, QDir::Files))
        if (!name.endsWith(QLatin1String(".csv")))
            plain << real + QLatin1Char('/') + name;
    // The libgpod-written library bench_music_load keeps among the fixtures, once it has run.
    plain << bench::fixturesDir() + QStringLiteral("/gpod50k/iPod_Control/iTunes/iTunesDB");
    for (const QString& path : plain) {
        const double ratio = inflateRatio(path);
        if (ratio > 0)
            std::printf("RESULT %-44s %6.2fx (bound %lldx)\n",
                        qPrintable(QStringLiteral("inflate ratio, ") + QFileInfo(path).fileName() +
                                   (path.contains(QLatin1String("gpod50k")) ? QStringLiteral(" (libgpod)")
                                                                            : QString())),
                        ratio, kMaxInflateRatio);
    }
    std::printf("RESULT %-44s %6.2fx (bound %lldx)\n", "inflate ratio, sample player 50,000",
                double(gInflated) / double(gFile.size() - gHeader), kMaxInflateRatio);
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const QString root = bench::workDir() + QStringLiteral("/music50k-compressed");
    gDb = root + QStringLiteral("/iPod_Control/iTunes/iTunesCDB");
    if (!QFile::exists(gDb) &&
        !bench::runProgram(bench::binDir(argv[0]) + QStringLiteral("/sample-player"),
                           {QStringLiteral("music"), QStringLiteral("--out"), root, QStringLiteral("--songs"),
                            QStringLiteral("50000"), QStringLiteral("--playlists"), QStringLiteral("20"),
                            QStringLiteral("--compressed")})) {
        std::fprintf(stderr, "ERROR: could not write the sample player\n");
        return 1;
    }
    const QString root200k = bench::workDir() + QStringLiteral("/music200k");
    const QString db200k = root200k + QStringLiteral("/iPod_Control/iTunes/iTunesDB");
    if (!QFile::exists(db200k) &&
        !bench::runProgram(bench::binDir(argv[0]) + QStringLiteral("/sample-player"),
                           {QStringLiteral("music"), QStringLiteral("--out"), root200k,
                            QStringLiteral("--songs"), QStringLiteral("200000"),
                            QStringLiteral("--playlists"), QStringLiteral("20")})) {
        std::fprintf(stderr, "ERROR: could not write the 200,000-song sample player\n");
        return 1;
    }
    TiPod ipod200k;
    ipod200k.loadtunes_b30(db200k);
    gIpod200k = &ipod200k;
    QFile f(gDb);
    if (!f.open(QIODevice::ReadOnly))
        return 1;
    gFile = f.readAll();
    gHeader = qFromLittleEndian<quint32>(gFile.constData() + 4);
    {
        QByteArray out;
        inflateAppend(gFile.constData() + gHeader, gFile.size() - gHeader, out, TiPod::kMaxInflatedSize);
        gInflated = out.size();
    }
    TiPod ipod;
    ipod.loadtunes(gDb);
    gIpod = &ipod;

    const bench::MedianReporter r = bench::runAll(argc, argv);
    // A run may pick some of the benchmarks (scripts/bench runs the lists again under a user's
    // locale): only what ran is reported.
    std::printf("RESULT %-44s %s\n", "collation of the lists",
                QLocale::system().language() == QLocale::C
                    ? "C locale (byte order of the case-folded texts)"
                    : qPrintable(QLocale::system().name() + QStringLiteral(" (ICU)")));
    if (r.seconds("BM_loadtunes") > 0)
        std::printf("RESULT %-44s %9.3f ms (%.1f MB file inflating to %.1f MB)\n", "loadtunes, 50,000 songs",
                    r.seconds("BM_loadtunes") * 1e3, gFile.size() / 1048576.0, gInflated / 1048576.0);
    const double ours = r.seconds("BM_inflate_ours"), zlib = r.seconds("BM_inflate_zlib_uncompress");
    if (ours > 0 && zlib > 0)
        std::printf("RESULT %-44s ours %9.3f ms  zlib %9.3f ms  = %.2fx as fast (goal >= 2x)\n",
                    "inflate step vs zlib uncompress()", ours * 1e3, zlib * 1e3, zlib / ours);
    if (const double streaming = r.seconds("BM_inflate_zlib_streaming"); streaming > 0 && zlib > 0)
        std::printf("RESULT %-44s %9.3f ms  = %.2fx zlib uncompress's time\n",
                    "zlib streaming inflate (before)", streaming * 1e3, streaming / zlib);
    printRatios();
    for (const char* q : {"allartists", "allalbums", "allgenres", "allfiletypes", "alltitles", "allplaylist",
                          "BM_getAfromB_ours"}) {
        const double at50k = r.seconds(q), at200k = r.seconds(std::string(q) + "_200k");
        if (at50k <= 0)
            continue;
        std::printf("RESULT %-44s %9.3f ms first call after a load (goal < 20 ms)", q, at50k * 1e3);
        if (at200k > 0)
            std::printf("; 200,000 songs %9.3f ms (%.2fx)", at200k * 1e3, at200k / at50k);
        std::printf("\n");
    }
    if (r.seconds("BM_getAfromB_literal") > 0)
        bench::printRatio("getAfromB vs literal per-identifier scan", r.seconds("BM_getAfromB_ours"),
                          r.seconds("BM_getAfromB_literal"), "literal");
    return 0;
}
