// What --art and --ratings add to a whole-library export: the same player of 2,000 tagged songs
// with album art and a Play Counts file, exported plain, with covers, with the counts written
// into the copies' tags, and with both, in the same run. Goal: each under 1.10x the plain export.
// KORVID_EXTRAS_BENCH_SONGS (2000) and KORVID_EXTRAS_BENCH_MAX_BYTES (262144, the largest song
// file; the smallest is half of it) size the player.

#include "BenchSupport.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>

using namespace korvid;

namespace {

QString gBin, gPlayer, gTarget;

qint64 envNumber(const char* name, qint64 fallback) {
    bool ok = false;
    const qint64 v = qEnvironmentVariable(name).toLongLong(&ok);
    return ok && v > 0 ? v : fallback;
}

void exportWith(benchmark::State& state, const QStringList& options) {
    for (auto _ : state) {
        state.PauseTiming();
        QDir(gTarget).removeRecursively();
        state.ResumeTiming();
        if (!bench::runProgram(gBin + QStringLiteral("/ipod-export"),
                               options + QStringList{gPlayer, gTarget}))
            state.SkipWithError("ipod-export failed");
    }
}

void BM_export_plain(benchmark::State& state) {
    exportWith(state, {});
}
void BM_export_art(benchmark::State& state) {
    exportWith(state, {QStringLiteral("--art")});
}
void BM_export_ratings(benchmark::State& state) {
    exportWith(state, {QStringLiteral("--ratings")});
}
void BM_export_art_ratings(benchmark::State& state) {
    exportWith(state, {QStringLiteral("--art"), QStringLiteral("--ratings")});
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    gBin = bench::binDir(argv[0]);
    const QString work = bench::workDir();
    const int songs = int(envNumber("KORVID_EXTRAS_BENCH_SONGS", 2000));
    const qint64 maxBytes = envNumber("KORVID_EXTRAS_BENCH_MAX_BYTES", 262144);
    gPlayer = work + QStringLiteral("/extras-player-%1-%2").arg(songs).arg(maxBytes);
    gTarget = work + QStringLiteral("/extras-target");
    std::printf("fixture: %d tagged songs of %lld-%lld bytes, album art (video stores), Play Counts\n", songs,
                maxBytes / 2, maxBytes);
    std::fflush(stdout);
    if (!QFileInfo::exists(gPlayer + QStringLiteral("/iPod_Control/Artwork/ArtworkDB")) &&
        !bench::runProgram(
            gBin + QStringLiteral("/sample-player"),
            {QStringLiteral("music"), QStringLiteral("--out"), gPlayer, QStringLiteral("--songs"),
             QString::number(songs), QStringLiteral("--playlists"), QStringLiteral("0"),
             QStringLiteral("--min-size"), QString::number(maxBytes / 2), QStringLiteral("--max-size"),
             QString::number(maxBytes), QStringLiteral("--with-files"), QStringLiteral("--media"),
             QStringLiteral("--art"), QStringLiteral("MA450"), QStringLiteral("--play-counts")})) {
        std::fprintf(stderr, "cannot make the sample player\n");
        return 1;
    }

    for (auto* b : {benchmark::RegisterBenchmark("BM_export_plain", BM_export_plain),
                    benchmark::RegisterBenchmark("BM_export_art", BM_export_art),
                    benchmark::RegisterBenchmark("BM_export_ratings", BM_export_ratings),
                    benchmark::RegisterBenchmark("BM_export_art_ratings", BM_export_art_ratings)})
        b->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1)->Repetitions(3);
    const bench::MedianReporter r = bench::runAll(argc, argv);
    const double plain = r.seconds("BM_export_plain");
    if (plain > 0) {
        bench::printTimes("export --art", r.seconds("BM_export_art"), plain, "plain export",
                          "(goal < 1.10x)");
        bench::printTimes("export --ratings", r.seconds("BM_export_ratings"), plain, "plain export",
                          "(goal < 1.10x)");
        bench::printTimes("export --art --ratings", r.seconds("BM_export_art_ratings"), plain, "plain export",
                          "(goal < 1.10x)");
    }
    QDir(gTarget).removeRecursively();
    return 0;
}
