// What --art and --ratings add to a whole-library export: the same player of 2,000 tagged songs
// with album art and a Play Counts file, exported plain, with covers, with the counts written
// into the copies' tags, and with both, taking turns in the same run (three rounds, medians).
// Goal: each under 1.10x the plain export.
// KORVID_EXTRAS_BENCH_SONGS (2000) and KORVID_EXTRAS_BENCH_MAX_BYTES (262144, the largest song
// file; the smallest is half of it) size the player.

#include "BenchSupport.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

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

struct Variant {
    const char* name;
    QStringList options;
};
const Variant kVariants[] = {
    {"BM_export_plain", {}},
    {"BM_export_art", {QStringLiteral("--art")}},
    {"BM_export_ratings", {QStringLiteral("--ratings")}},
    {"BM_export_art_ratings", {QStringLiteral("--art"), QStringLiteral("--ratings")}}};

// Keeps every run's time by name: the variants take turns, so each one's median is of runs
// spread over the same stretch of this shared machine's load.
class TimesReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& r : runs)
            if (r.aggregate_name.empty())
                times[r.run_name.function_name].push_back(r.GetAdjustedRealTime() / 1e3);
        ConsoleReporter::ReportRuns(runs);
    }
    double median(const std::string& name) const {
        auto it = times.find(name);
        if (it == times.end() || it->second.empty())
            return 0;
        std::vector<double> v = it->second;
        std::sort(v.begin(), v.end());
        return v[v.size() / 2];
    }
    std::map<std::string, std::vector<double>> times;
};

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

    // One export first, so that the player's files written just now are on the disk and in the
    // page cache alike for every variant.
    if (!bench::runProgram(gBin + QStringLiteral("/ipod-export"), {gPlayer, gTarget})) {
        std::fprintf(stderr, "the first export failed\n");
        return 1;
    }
    for (int round = 0; round < 3; ++round)
        for (const Variant& v : kVariants)
            benchmark::RegisterBenchmark(v.name,
                                         [&v](benchmark::State& state) { exportWith(state, v.options); })
                ->Unit(benchmark::kMillisecond)
                ->UseRealTime()
                ->Iterations(1);
    benchmark::Initialize(&argc, argv);
    TimesReporter r;
    benchmark::RunSpecifiedBenchmarks(&r);
    const double plain = r.median("BM_export_plain");
    if (plain > 0)
        for (const Variant& v : kVariants)
            if (v.options.size())
                bench::printTimes(("export " + v.options.join(u' ').toStdString()).c_str(), r.median(v.name),
                                  plain, "plain export", "(goal < 1.10x)");
    QDir(gTarget).removeRecursively();
    return 0;
}
