// Loading an iPod touch's own music library (MediaLibrary.sqlitedb, journal applied): ours against
// the sqlite3 command running the equivalent join over the same files in the same run, at 20,000
// songs; the curve to 100,000; the memory one load adds; `ipod-dbdump music` against the load.

#include "BenchSupport.h"
#include "iPodcomponent.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QProcess>

#include <malloc.h>
#include <sys/resource.h>
#include <time.h>

using namespace korvid;

namespace {

QString gBin;
QString gLibrary20k, gLibrary50k, gLibrary100k, gLibrary20kOld;

// What the load asks of the library, as one query for the command: every item with its names,
// statistics and place, then the user playlists' entries in order.
const char* const kJoin =
    "SELECT i.item_pid, e.title, ar.item_artist, al.album, aa.album_artist, g.genre, c.composer, e.comment, "
    "e.grouping, p.eq_preset, e.media_kind, b.path, e.location, e.file_size, e.total_time_ms, e.year, "
    "i.track_number, i.disc_number, i.date_added, s.user_rating, s.play_count_user, s.skip_count_user, "
    "s.date_played FROM item i LEFT JOIN item_extra e USING (item_pid) LEFT JOIN item_stats s USING "
    "(item_pid) LEFT JOIN item_playback p USING (item_pid) LEFT JOIN item_artist ar ON ar.item_artist_pid = "
    "i.item_artist_pid LEFT JOIN album al ON al.album_pid = i.album_pid LEFT JOIN album_artist aa ON "
    "aa.album_artist_pid = i.album_artist_pid LEFT JOIN genre g ON g.genre_id = i.genre_id LEFT JOIN "
    "composer c ON c.composer_pid = i.composer_pid LEFT JOIN base_location b ON b.base_location_id = "
    "i.base_location_id;SELECT ci.container_pid, ci.item_pid FROM container c JOIN container_item ci USING "
    "(container_pid) WHERE c.distinguished_kind = 0 AND c.is_hidden = 0 AND c.smart_is_folder = 0 ORDER BY "
    "ci.container_pid, ci.position;";

// CPU seconds of this process, and of its children that have ended: on a busy machine the wall
// time of either side moves with what else runs, their CPU time much less.
double ownCpu() {
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return double(t.tv_sec) + double(t.tv_nsec) * 1e-9;
}
double childrenCpu() {
    rusage u{};
    getrusage(RUSAGE_CHILDREN, &u);
    return double(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
           double(u.ru_utime.tv_usec + u.ru_stime.tv_usec) * 1e-6;
}
void countCpu(benchmark::State& state, double seconds) {
    state.counters["cpu_ms"] = benchmark::Counter(seconds * 1e3, benchmark::Counter::kAvgIterations);
}

void loadOurs(benchmark::State& state, const QString& library, int atLeast) {
    const double before = ownCpu();
    for (auto _ : state) {
        TiPod ipod;
        ipod.loadmedialibrary(library);
        if (ipod.Songs.size() < atLeast)
            state.SkipWithError("too few songs");
        benchmark::DoNotOptimize(ipod.Songs.data());
    }
    countCpu(state, ownCpu() - before);
}

void runProcess(benchmark::State& state, const QString& program, const QStringList& args) {
    const double before = childrenCpu();
    for (auto _ : state) {
        QProcess p;
        p.setStandardOutputFile(QProcess::nullDevice());
        p.start(program, args);
        if (!p.waitForFinished(-1) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0)
            state.SkipWithError("the program failed");
    }
    countCpu(state, childrenCpu() - before);
}

// Read-only, so that the command leaves the journal where it is for the next run.
void sqliteJoin(benchmark::State& state, const QString& library) {
    runProcess(state, QStringLiteral("sqlite3"),
               {QStringLiteral("-readonly"), library, QString::fromLatin1(kJoin)});
}

void BM_ours_20k(benchmark::State& state) {
    loadOurs(state, gLibrary20k, 19000);
}
void BM_sqlite3_20k(benchmark::State& state) {
    sqliteJoin(state, gLibrary20k);
}
void BM_ours_50k(benchmark::State& state) {
    loadOurs(state, gLibrary50k, 48000);
}
void BM_ours_100k(benchmark::State& state) {
    loadOurs(state, gLibrary100k, 95000);
}
void BM_sqlite3_100k(benchmark::State& state) {
    sqliteJoin(state, gLibrary100k);
}
void BM_ours_20k_ios6(benchmark::State& state) {
    loadOurs(state, gLibrary20kOld, 19000);
}
void BM_dump_20k(benchmark::State& state) {
    runProcess(state, gBin + QStringLiteral("/ipod-dbdump"), {QStringLiteral("music"), gLibrary20k});
}

BENCHMARK(BM_ours_20k)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_sqlite3_20k)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ours_50k)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ours_100k)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_sqlite3_100k)->Unit(benchmark::kMillisecond)->UseRealTime()->Repetitions(3);
BENCHMARK(BM_ours_20k_ios6)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_dump_20k)->Unit(benchmark::kMillisecond)->UseRealTime()->Repetitions(3);

bool makeLibrary(const QString& file, int songs, const char* layout) {
    return QFileInfo::exists(file) ||
           bench::runProgram(gBin + QStringLiteral("/sample-player"),
                             {QStringLiteral("medialibrary"), file, QStringLiteral("--layout"),
                              QString::fromLatin1(layout), QStringLiteral("--songs"), QString::number(songs),
                              QStringLiteral("--playlists"), QStringLiteral("20")});
}

// Runs in a fresh process: the peak resident memory one load adds.
int measurePeak(const QString& library) {
    const long before = bench::maxRssKb();
    {
        TiPod ipod;
        ipod.loadmedialibrary(library);
    }
    std::printf("%ld\n", bench::maxRssKb() - before);
    return 0;
}

void printPeak(const char* what, const QString& library) {
    const double peakMb = bench::childFigure({QStringLiteral("--peak"), library}) / 1024.0;
    const double fileMb =
        double(QFileInfo(library).size() + QFileInfo(library + QStringLiteral("-wal")).size()) /
        (1024.0 * 1024.0);
    std::printf("RESULT %-44s %.1f MB for %.1f MB of library and journal = %.2fx\n", what, peakMb, fileMb,
                fileMb > 0 ? peakMb / fileMb : 0);
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    if (argc == 3 && QByteArray(argv[1]) == "--peak")
        return measurePeak(QString::fromLocal8Bit(argv[2]));
    // As bench_music_load: the loops keep the heap a load freed, so each run measures the load.
    mallopt(M_TRIM_THRESHOLD, 1 << 30);
    mallopt(M_MMAP_THRESHOLD, 32 << 20);

    gBin = bench::binDir(argv[0]);
    const QString work = bench::workDir();
    gLibrary20k = work + QStringLiteral("/library20k.sqlitedb");
    gLibrary50k = work + QStringLiteral("/library50k.sqlitedb");
    gLibrary100k = work + QStringLiteral("/library100k.sqlitedb");
    gLibrary20kOld = work + QStringLiteral("/library20k-ios6.sqlitedb");
    if (!makeLibrary(gLibrary20k, 20000, "ios15") || !makeLibrary(gLibrary50k, 50000, "ios15") ||
        !makeLibrary(gLibrary100k, 100000, "ios15") || !makeLibrary(gLibrary20kOld, 20000, "ios6")) {
        std::fprintf(stderr, "ERROR: could not write the sample libraries\n");
        return 1;
    }
    const bench::MedianReporter r = bench::runAll(argc, argv);

    const double ours = r.seconds("BM_ours_20k");
    bench::printTimes("library load, 20,000 songs", ours, r.seconds("BM_sqlite3_20k"),
                      "the sqlite3 command's join", "(goal <= 1.5x)");
    bench::printTimes("library load, 100,000 songs", r.seconds("BM_ours_100k"), r.seconds("BM_sqlite3_100k"),
                      "the sqlite3 command's join", "(goal <= 1.5x)");
    const auto cpu = [&r](const char* name) {
        return r.counter(std::string(name) + "/cpu_ms") * 1e-3;
    };
    bench::printTimes("library load, 20,000 songs, CPU time", cpu("BM_ours_20k"), cpu("BM_sqlite3_20k"),
                      "the sqlite3 command's", "(goal <= 1.5x)");
    bench::printTimes("library load, 100,000 songs, CPU time", cpu("BM_ours_100k"), cpu("BM_sqlite3_100k"),
                      "the sqlite3 command's", "(goal <= 1.5x)");
    bench::printTimes("library load, 50,000 songs", r.seconds("BM_ours_50k"), ours, "the 20,000 load",
                      "(linear: 2.5x)");
    bench::printTimes("library load, 100,000 songs", r.seconds("BM_ours_100k"), ours, "the 20,000 load",
                      "(linear: 5x)");
    bench::printTimes("library load, 100,000 songs, CPU time", cpu("BM_ours_100k"), cpu("BM_ours_20k"),
                      "the 20,000 load's", "(linear: 5x)");
    bench::printTimes("iOS 5-6 layout, 20,000 songs", r.seconds("BM_ours_20k_ios6"), ours,
                      "the iOS 15 layout", "");
    bench::printTimes("ipod-dbdump music, 20,000 songs", r.seconds("BM_dump_20k"), ours,
                      "the load in this process", "(process start and JSON included)");
    printPeak("peak memory added by a 20,000-song load", gLibrary20k);
    printPeak("peak memory added by a 100,000-song load", gLibrary100k);
    return 0;
}
