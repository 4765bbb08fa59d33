// Loading a 50,000-song plain music database: ours against libgpod's parser of the same file,
// the memory it takes, and the cost of the size lookups when all song files are present.

#include "BenchSupport.h"
#include "iPodcomponent.h"

#include <gpod/itdb.h>

#include <QCoreApplication>
#include <QFileInfo>

using namespace korvid;

namespace {

QString gPlain;     // player without song files
QString gWithFiles; // player with all 50,000 song files (sparse)

QString dbOf(const QString& root) {
    return root + QStringLiteral("/iPod_Control/iTunes/iTunesDB");
}

void loadOurs(benchmark::State& state, const QString& root) {
    for (auto _ : state) {
        TiPod ipod;
        ipod.setDrive(root);
        ipod.loadtunes_b30(dbOf(root));
        if (ipod.Songs.size() != 50000)
            state.SkipWithError("wrong song count");
        benchmark::DoNotOptimize(ipod.Songs.data());
    }
}

void BM_ours_without_files(benchmark::State& state) {
    loadOurs(state, gPlain);
}
void BM_ours_with_files(benchmark::State& state) {
    loadOurs(state, gWithFiles);
}

void BM_libgpod(benchmark::State& state) {
    const QByteArray file = QFile::encodeName(dbOf(gPlain));
    for (auto _ : state) {
        GError* error = nullptr;
        Itdb_iTunesDB* db = itdb_parse_file(file.constData(), &error);
        if (!db || itdb_tracks_number(db) != 50000)
            state.SkipWithError("libgpod could not parse the database");
        if (db)
            itdb_free(db);
    }
}

BENCHMARK(BM_ours_without_files)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_libgpod)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ours_with_files)->Unit(benchmark::kMillisecond)->UseRealTime();

bool makePlayer(const QString& bin, const QString& root, bool files) {
    if (QFileInfo::exists(dbOf(root)))
        return true;
    QStringList args{QStringLiteral("music"),   QStringLiteral("--out"), root,
                     QStringLiteral("--songs"), QStringLiteral("50000"), QStringLiteral("--playlists"),
                     QStringLiteral("20")};
    if (files)
        args << QStringLiteral("--with-files") << QStringLiteral("--sparse") << QStringLiteral("--min-size")
             << QStringLiteral("1000000") << QStringLiteral("--max-size") << QStringLiteral("9000000");
    return bench::runProgram(bin + QStringLiteral("/sample-player"), args);
}

// Runs in a fresh process: the peak resident memory one load adds.
int measurePeak(const QString& root) {
    const long before = bench::maxRssKb();
    {
        TiPod ipod;
        ipod.setDrive(root);
        ipod.loadtunes_b30(dbOf(root));
    }
    std::printf("%ld\n", bench::maxRssKb() - before);
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    if (argc == 3 && QByteArray(argv[1]) == "--peak")
        return measurePeak(QString::fromLocal8Bit(argv[2]));

    const QString bin = bench::binDir(argv[0]);
    gPlain = bench::workDir() + QStringLiteral("/music50k");
    gWithFiles = bench::workDir() + QStringLiteral("/music50k-files");
    if (!makePlayer(bin, gPlain, false) || !makePlayer(bin, gWithFiles, true)) {
        std::fprintf(stderr, "ERROR: could not write the sample players\n");
        return 1;
    }
    const bench::MedianReporter r = bench::runAll(argc, argv);

    const double ours = r.seconds("BM_ours_without_files");
    bench::printRatio("plain load, 50,000 songs vs libgpod", ours, r.seconds("BM_libgpod"), "libgpod");
    const double withFiles = r.seconds("BM_ours_with_files");
    std::printf("RESULT %-44s %9.3f ms  = %.2fx the load without files (goal <= 2x)\n",
                "load with all 50,000 song files present", withFiles * 1e3, ours > 0 ? withFiles / ours : 0);

    QProcess p;
    p.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--peak"), gPlain});
    p.waitForFinished(-1);
    const double peakMb = p.readAllStandardOutput().trimmed().toDouble() / 1024.0;
    const double fileMb = double(QFileInfo(dbOf(gPlain)).size()) / (1024.0 * 1024.0);
    std::printf("RESULT %-44s %.1f MB for a %.1f MB file = %.2fx (goal < 3x)\n",
                "peak memory added by one load", peakMb, fileMb, fileMb > 0 ? peakMb / fileMb : 0);
    return 0;
}
