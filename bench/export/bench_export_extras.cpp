// What --art and --ratings add to a whole-library export: the same player of 2,000 tagged songs
// with album art and a Play Counts file, exported plain, with covers, with the counts written
// into the copies' tags, and with both, taking turns in the same run (three rounds, medians).
// Goal: each under 1.10x the plain export.
// Two players: songs of 3-6 MiB, the size of a song of three to four minutes at 128-256 kbit/s,
// and songs of 128-256 KiB, where the fixed cost per song (tagging, one more flush) weighs
// twenty times as much as in a real library.
// KORVID_EXTRAS_BENCH_SONGS (2000) and KORVID_EXTRAS_BENCH_MAX_BYTES (the largest song file; the
// smallest is half of it; set, it is the only player) size the players.

#include "BenchSupport.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include <unistd.h>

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


// Makes the player of `songs` songs of maxBytes / 2 to maxBytes (kept between runs) and the
// first export of it; false when either fails.
bool preparePlayer(const QString& work, int songs, qint64 maxBytes) {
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
        return false;
    }
    // One export first, so that the player's files written just now are on the disk and in the
    // page cache alike for every variant.
    QDir(gTarget).removeRecursively();
    if (!bench::runProgram(gBin + QStringLiteral("/ipod-export"), {gPlayer, gTarget})) {
        std::fprintf(stderr, "the first export failed\n");
        return false;
    }
    return true;
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    gBin = bench::binDir(argv[0]);
    const QString work = bench::workDir();
    const int songs = int(envNumber("KORVID_EXTRAS_BENCH_SONGS", 2000));
    // The small songs first: the large player's gigabytes are still being written out after it.
    std::vector<qint64> sizes = {262144, qint64(6) << 20};
    if (qEnvironmentVariableIsSet("KORVID_EXTRAS_BENCH_MAX_BYTES"))
        sizes = {envNumber("KORVID_EXTRAS_BENCH_MAX_BYTES", 262144)};
    benchmark::Initialize(&argc, argv);
    for (const qint64 maxBytes : sizes) {
        if (!preparePlayer(work, songs, maxBytes))
            return 1;
        ::sync(); // what the fixture wrote is on the disk before the first timed export

        benchmark::ClearRegisteredBenchmarks();
        for (int round = 0; round < 3; ++round)
            for (const Variant& v : kVariants)
                benchmark::RegisterBenchmark(v.name,
                                             [&v](benchmark::State& state) { exportWith(state, v.options); })
                    ->Unit(benchmark::kMillisecond)
                    ->UseRealTime()
                    ->Iterations(1);
        TimesReporter r;
        benchmark::RunSpecifiedBenchmarks(&r);
        const double plain = r.median("BM_export_plain");
        const QString songsText = QStringLiteral(", songs of %1-%2 KiB").arg(maxBytes / 2048).arg(maxBytes / 1024);
        if (plain > 0)
            for (const Variant& v : kVariants)
                if (v.options.size())
                    bench::printTimes(("export " + v.options.join(u' ') + songsText).toStdString().c_str(),
                                      r.median(v.name), plain, "plain export", "(goal < 1.10x)");
        QDir(gTarget).removeRecursively();
    }
    return 0;
}
