// Loading large plain music databases: ours against libgpod's parser of the same file, on the
// sample player's layout and on the layout libgpod writes itself; the 50,000 to 200,000 curve;
// the memory one load takes; the cost of the size lookups when all song files are present; and
// `ipod-dbdump music` against the load alone. libgpod writes 50,000 tracks in minutes (and
// 200,000 in hours), so its database is kept in the fixtures folder between runs.

#include "BenchSupport.h"
#include "GpodPlayer.h"
#include "iPodcomponent.h"

#include <gpod/itdb.h>

#include <QCoreApplication>
#include <QFileInfo>

#include <malloc.h>
#include <sys/resource.h>

using namespace korvid;

namespace {

QString gPlain;     // sample player without song files
QString gWithFiles; // sample player with all 50,000 song files (sparse)
QString gGpod;      // 50,000 tracks written by libgpod
QString gPlain200k; // sample player, 200,000 songs
QString gBin;

long minorFaults() {
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return u.ru_minflt;
}

QString dbOf(const QString& root) {
    return root + QStringLiteral("/iPod_Control/iTunes/iTunesDB");
}

// With a drive the load also looks up every song file's size, as the program does; without one
// it reads the database only, as libgpod's parser does. The page faults of each load are counted
// as well: the heap keeps what one load freed for the next at some sizes and hands it back at
// others, which moves the in-process curve.
void loadOurs(benchmark::State& state, const QString& root, bool drive, int songs) {
    const long faultsBefore = minorFaults();
    for (auto _ : state) {
        TiPod ipod;
        if (drive)
            ipod.setDrive(root);
        ipod.loadtunes_b30(dbOf(root));
        if (ipod.Songs.size() != songs)
            state.SkipWithError("wrong song count");
        benchmark::DoNotOptimize(ipod.Songs.data());
    }
    state.counters["faults"] =
        benchmark::Counter(double(minorFaults() - faultsBefore), benchmark::Counter::kAvgIterations);
}

void loadLibgpod(benchmark::State& state, const QString& root, int songs) {
    const QByteArray file = QFile::encodeName(dbOf(root));
    for (auto _ : state) {
        GError* error = nullptr;
        Itdb_iTunesDB* db = itdb_parse_file(file.constData(), &error);
        if (!db || int(itdb_tracks_number(db)) != songs)
            state.SkipWithError("libgpod could not parse the database");
        if (db)
            itdb_free(db);
        if (error)
            g_error_free(error);
    }
}

// The whole `ipod-dbdump music` run, its JSON lines written to a file.
void dump(benchmark::State& state, const QString& root, int songs) {
    const QString out = bench::workDir() + QStringLiteral("/dump.jsonl");
    for (auto _ : state) {
        QProcess p;
        p.setStandardOutputFile(out);
        p.start(gBin + QStringLiteral("/ipod-dbdump"), {QStringLiteral("music"), dbOf(root)});
        if (!p.waitForFinished(-1) || p.exitCode() != 0)
            state.SkipWithError("ipod-dbdump failed");
    }
    QFile f(out);
    if (f.open(QIODevice::ReadOnly) && f.readAll().count('\n') < songs)
        state.SkipWithError("ipod-dbdump printed too few lines");
}

// A fresh process of this program that loads the database once and exits: the process start,
// and a heap that takes its pages as the load first touches them, which the dump pays too.
void freshProcess(benchmark::State& state, const QStringList& args) {
    for (auto _ : state) {
        QProcess p;
        p.setStandardOutputFile(QProcess::nullDevice());
        p.start(QCoreApplication::applicationFilePath(), args);
        if (!p.waitForFinished(-1) || p.exitCode() != 0)
            state.SkipWithError("the load process failed");
    }
}

void BM_ours_without_files(benchmark::State& state) {
    loadOurs(state, gPlain, true, 50000);
}
void BM_ours_with_files(benchmark::State& state) {
    loadOurs(state, gWithFiles, true, 50000);
}
void BM_libgpod(benchmark::State& state) {
    loadLibgpod(state, gPlain, 50000);
}
void BM_ours_database_only(benchmark::State& state) {
    loadOurs(state, gPlain, false, 50000);
}
void BM_ours_gpod(benchmark::State& state) {
    loadOurs(state, gGpod, false, 50000);
}
void BM_libgpod_gpod(benchmark::State& state) {
    loadLibgpod(state, gGpod, 50000);
}
void BM_ours_200k(benchmark::State& state) {
    loadOurs(state, gPlain200k, true, 200000);
}
void BM_ours_200k_database_only(benchmark::State& state) {
    loadOurs(state, gPlain200k, false, 200000);
}
void BM_fresh_load(benchmark::State& state) {
    freshProcess(state, {QStringLiteral("--peak"), gPlain});
}
void BM_fresh_load_200k(benchmark::State& state) {
    freshProcess(state, {QStringLiteral("--peak"), gPlain200k});
}
// The same process started and ended without a load: what the two above share.
void BM_process_start(benchmark::State& state) {
    freshProcess(state, {QStringLiteral("--start")});
}
void BM_dump(benchmark::State& state) {
    dump(state, gPlain, 50000);
}
void BM_dump_200k(benchmark::State& state) {
    dump(state, gPlain200k, 200000);
}

BENCHMARK(BM_ours_without_files)->Unit(benchmark::kMillisecond)->UseRealTime();
// libgpod takes seconds on the sample player's layout: three runs give its median.
BENCHMARK(BM_libgpod)->Unit(benchmark::kMillisecond)->UseRealTime()->Repetitions(3);
BENCHMARK(BM_ours_with_files)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ours_database_only)->Unit(benchmark::kMillisecond)->UseRealTime();
// The 8x goal's pair: five runs each, as one run of either moves by a fifth on a busy machine.
BENCHMARK(BM_ours_gpod)->Unit(benchmark::kMillisecond)->UseRealTime()->Repetitions(5);
BENCHMARK(BM_libgpod_gpod)->Unit(benchmark::kMillisecond)->UseRealTime()->Repetitions(5);
BENCHMARK(BM_ours_200k)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ours_200k_database_only)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_fresh_load)->Unit(benchmark::kMillisecond)->UseRealTime()->Repetitions(3);
BENCHMARK(BM_fresh_load_200k)->Unit(benchmark::kMillisecond)->UseRealTime()->Repetitions(3);
BENCHMARK(BM_process_start)->Unit(benchmark::kMillisecond)->UseRealTime()->Repetitions(3);
BENCHMARK(BM_dump)->Unit(benchmark::kMillisecond)->UseRealTime()->Repetitions(3);
BENCHMARK(BM_dump_200k)->Unit(benchmark::kMillisecond)->UseRealTime()->Repetitions(3);

bool makePlayer(const QString& root, int songs, bool files) {
    if (QFileInfo::exists(dbOf(root)))
        return true;
    QStringList args{QStringLiteral("music"),   QStringLiteral("--out"), root,
                     QStringLiteral("--songs"), QString::number(songs),  QStringLiteral("--playlists"),
                     QStringLiteral("20")};
    if (files)
        args << QStringLiteral("--with-files") << QStringLiteral("--sparse") << QStringLiteral("--min-size")
             << QStringLiteral("1000000") << QStringLiteral("--max-size") << QStringLiteral("9000000");
    return bench::runProgram(gBin + QStringLiteral("/sample-player"), args);
}

bool makeGpodPlayer(const QString& root, int songs) {
    return QFileInfo::exists(dbOf(root)) || bench::writeGpodPlayer(root, songs);
}

// Runs in a fresh process: the peak resident memory one load adds.
int measurePeak(const QString& root, bool drive) {
    const long before = bench::maxRssKb();
    {
        TiPod ipod;
        if (drive)
            ipod.setDrive(root);
        ipod.loadtunes_b30(dbOf(root));
    }
    std::printf("%ld\n", bench::maxRssKb() - before);
    return 0;
}

void printPeak(const char* what, const QString& root, bool drive) {
    const double peakMb =
        bench::childFigure({drive ? QStringLiteral("--peak-drive") : QStringLiteral("--peak"), root}) /
        1024.0;
    const double fileMb = double(QFileInfo(dbOf(root)).size()) / (1024.0 * 1024.0);
    std::printf("RESULT %-44s %.1f MB for a %.1f MB file = %.2fx (goal <= 1.5x)\n", what, peakMb, fileMb,
                fileMb > 0 ? peakMb / fileMb : 0);
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    if (argc == 2 && QByteArray(argv[1]) == "--start")
        return 0;
    if (argc == 3 && (QByteArray(argv[1]) == "--peak" || QByteArray(argv[1]) == "--peak-drive"))
        return measurePeak(QString::fromLocal8Bit(argv[2]), QByteArray(argv[1]) == "--peak-drive");

    // A load run again and again in one process meets a heap that gives back what the last run
    // freed at some sizes (200,000 songs) and keeps it at others (50,000), so one size pays every
    // page again and the other none. Kept at both sizes, the loops compare the parse alone, and
    // the peer's loops share the setting. The fresh processes above keep the heap's own settings
    // and measure the first touch.
    mallopt(M_TRIM_THRESHOLD, 1 << 30);
    mallopt(M_MMAP_THRESHOLD, 32 << 20);

    gBin = bench::binDir(argv[0]);
    const QString work = bench::workDir();
    gPlain = work + QStringLiteral("/music50k");
    gWithFiles = work + QStringLiteral("/music50k-files");
    gGpod = bench::fixturesDir() + QStringLiteral("/gpod50k");
    gPlain200k = work + QStringLiteral("/music200k");
    if (!makePlayer(gPlain, 50000, false) || !makePlayer(gWithFiles, 50000, true) ||
        !makePlayer(gPlain200k, 200000, false) || !makeGpodPlayer(gGpod, 50000)) {
        std::fprintf(stderr, "ERROR: could not write the sample players\n");
        return 1;
    }
    const bench::MedianReporter r = bench::runAll(argc, argv);

    const double ours = r.seconds("BM_ours_without_files");
    bench::printRatio("plain load, 50,000 songs vs libgpod", ours, r.seconds("BM_libgpod"), "libgpod");
    const double withFiles = r.seconds("BM_ours_with_files");
    bench::printTimes("load with all 50,000 song files present", withFiles, ours, "the load without files",
                      "(goal <= 2x)");
    bench::printRatio("libgpod-written 50,000 (goal >= 8x)", r.seconds("BM_ours_gpod"),
                      r.seconds("BM_libgpod_gpod"), "libgpod");
    bench::printTimes("sample player load, 200,000 songs", r.seconds("BM_ours_200k"), ours, "the 50,000 load",
                      "(linear: 4x)");
    bench::printTimes("database only, 200,000 songs", r.seconds("BM_ours_200k_database_only"),
                      r.seconds("BM_ours_database_only"), "the 50,000 one", "(linear: 4x)");
    std::printf("RESULT %-44s %.0f at 50,000, %.0f at 200,000\n", "page faults per in-process load",
                r.counter("BM_ours_database_only/faults"), r.counter("BM_ours_200k_database_only/faults"));
    const double start = r.seconds("BM_process_start");
    bench::printTimes("first load in a process, 200,000 songs", r.seconds("BM_fresh_load_200k") - start,
                      r.seconds("BM_fresh_load") - start, "the 50,000 one",
                      "(linear: 4x; process start taken off)");
    // The dump is a process of its own: its load alone is a process that loads and ends. Against
    // a load in this warm process it also pays the process start and the heap's first touch.
    bench::printTimes("ipod-dbdump music, 50,000 songs", r.seconds("BM_dump"), r.seconds("BM_fresh_load"),
                      "a process's load alone", "(goal <= 2x)");
    bench::printTimes("ipod-dbdump music, 200,000 songs", r.seconds("BM_dump_200k"),
                      r.seconds("BM_fresh_load_200k"), "a process's load alone", "(goal <= 2x)");
    bench::printTimes("ipod-dbdump music, 50,000 songs", r.seconds("BM_dump"),
                      r.seconds("BM_ours_database_only"), "a load in this process",
                      "(start and first touch included)");
    bench::printTimes("ipod-dbdump music, 200,000 songs", r.seconds("BM_dump_200k"),
                      r.seconds("BM_ours_200k_database_only"), "a load in this process",
                      "(start and first touch included)");
    printPeak("peak memory added by one load", gPlain, true);
    printPeak("peak memory, libgpod-written 50,000", gGpod, false);
    printPeak("peak memory, 200,000 songs", gPlain200k, true);
    return 0;
}
