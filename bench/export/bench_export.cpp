// The whole-library export of a drive player, verification on, against cp -r and rsync -a of
// the same files in the same run; and a resumed export with nothing left to do.
// KORVID_EXPORT_BENCH_MIB (default 2048) and KORVID_EXPORT_BENCH_FILES (400) size the first,
// KORVID_EXPORT_BENCH_NOOP_FILES (10000) the second.

#include "BenchSupport.h"

#include <QCoreApplication>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

using namespace korvid;

namespace {

QString gBin, gPlayer, gNoopPlayer, gTarget, gNoopTarget;

qint64 envNumber(const char* name, qint64 fallback) {
    bool ok = false;
    const qint64 v = qEnvironmentVariable(name).toLongLong(&ok);
    return ok && v > 0 ? v : fallback;
}

void emptyTarget() {
    QDir(gTarget).removeRecursively();
}

// A sample player of `songs` songs, each song file then rewritten with `size` bytes.
bool makePlayer(const QString& dir, int songs, qint64 size) {
    const QString description = dir + QStringLiteral(".json");
    if (QFile::exists(description))
        return true;
    if (!bench::runProgram(gBin + QStringLiteral("/sample-player"),
                           {QStringLiteral("music"), QStringLiteral("--out"), dir,
                            QStringLiteral("--with-files"), QStringLiteral("--songs"), QString::number(songs),
                            QStringLiteral("--max-size"), QStringLiteral("8192"),
                            QStringLiteral("--describe"), description + QStringLiteral(".tmp")}))
        return false;
    QFile f(description + QStringLiteral(".tmp"));
    if (size > 0 && f.open(QIODevice::ReadOnly)) {
        const QJsonArray tracks =
            QJsonDocument::fromJson(f.readAll()).object().value(QStringLiteral("tracks")).toArray();
        QByteArray block(1 << 20, Qt::Uninitialized);
        quint64 state = 88172645463325252ull;
        for (const QJsonValue& t : tracks) {
            QFile song(dir + QLatin1Char('/') + t.toObject().value(QStringLiteral("diskPath")).toString());
            if (!song.open(QIODevice::WriteOnly | QIODevice::Truncate))
                return false;
            for (qint64 done = 0; done < size; done += block.size()) {
                auto* words = reinterpret_cast<quint64*>(block.data());
                for (int k = 0; k < block.size() / 8; ++k) {
                    state ^= state << 13;
                    state ^= state >> 7;
                    state ^= state << 17;
                    words[k] = state;
                }
                song.write(block.constData(), std::min<qint64>(block.size(), size - done));
            }
        }
    }
    return QFile::rename(description + QStringLiteral(".tmp"), description);
}

// Runs the commands into an empty target, timing them only.
void intoEmptyTarget(benchmark::State& state, const QList<std::pair<QString, QStringList>>& commands) {
    for (auto _ : state) {
        state.PauseTiming();
        emptyTarget();
        state.ResumeTiming();
        for (const auto& [program, args] : commands)
            if (!bench::runProgram(program, args))
                state.SkipWithError("a command failed");
    }
}

QString music() {
    return gPlayer + QStringLiteral("/iPod_Control/Music");
}

void BM_cp(benchmark::State& state) {
    intoEmptyTarget(state, {{QStringLiteral("cp"), {QStringLiteral("-r"), music(), gTarget}}});
}

void BM_cp_sync(benchmark::State& state) {
    intoEmptyTarget(state, {{QStringLiteral("cp"), {QStringLiteral("-r"), music(), gTarget}},
                            {QStringLiteral("sync"), {QStringLiteral("-f"), gTarget}}});
}

void BM_rsync(benchmark::State& state) {
    intoEmptyTarget(state,
                    {{QStringLiteral("rsync"), {QStringLiteral("-a"), music() + QLatin1Char('/'), gTarget}}});
}

void BM_export(benchmark::State& state) {
    intoEmptyTarget(state, {{gBin + QStringLiteral("/ipod-export"), {gPlayer, gTarget}}});
}

void BM_export_resumed_noop(benchmark::State& state) {
    for (auto _ : state) {
        if (!bench::runProgram(gBin + QStringLiteral("/ipod-export"), {gNoopPlayer, gNoopTarget}))
            state.SkipWithError("ipod-export failed");
    }
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    gBin = bench::binDir(argv[0]);
    const QString work = bench::workDir();
    const qint64 mib = envNumber("KORVID_EXPORT_BENCH_MIB", 2048);
    const int files = int(envNumber("KORVID_EXPORT_BENCH_FILES", 400));
    const int noopFiles = int(envNumber("KORVID_EXPORT_BENCH_NOOP_FILES", 10000));
    gPlayer = work + QStringLiteral("/export-player-%1-%2").arg(mib).arg(files);
    gNoopPlayer = work + QStringLiteral("/export-player-noop-%1").arg(noopFiles);
    gTarget = work + QStringLiteral("/export-target");
    gNoopTarget = work + QStringLiteral("/export-target-noop");
    std::printf("fixture: %lld MiB in %d files; resumed run over %d files\n", mib, files, noopFiles);
    std::fflush(stdout);
    if (!makePlayer(gPlayer, files, (mib << 20) / files) || !makePlayer(gNoopPlayer, noopFiles, 0)) {
        std::fprintf(stderr, "cannot make the sample players\n");
        return 1;
    }
    QDir(gNoopTarget).removeRecursively();
    if (!bench::runProgram(gBin + QStringLiteral("/ipod-export"), {gNoopPlayer, gNoopTarget})) {
        std::fprintf(stderr, "the first export of the resumed-run fixture failed\n");
        return 1;
    }

    for (auto* b : {benchmark::RegisterBenchmark("BM_cp", BM_cp),
                    benchmark::RegisterBenchmark("BM_cp_sync", BM_cp_sync),
                    benchmark::RegisterBenchmark("BM_rsync", BM_rsync),
                    benchmark::RegisterBenchmark("BM_export", BM_export)})
        b->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1)->Repetitions(3);
    benchmark::RegisterBenchmark("BM_export_resumed_noop", BM_export_resumed_noop)
        ->Unit(benchmark::kMillisecond)
        ->UseRealTime()
        ->Iterations(1)
        ->Repetitions(5);
    const bench::MedianReporter r = bench::runAll(argc, argv);
    // A run limited by --benchmark_filter prints only the figures it measured.
    const double ours = r.seconds("BM_export");
    if (ours > 0) {
        bench::printRatio("export (verified) vs cp -r", ours, r.seconds("BM_cp"), "cp");
        bench::printRatio("export (verified) vs cp -r + sync", ours, r.seconds("BM_cp_sync"), "cp+sync");
        bench::printRatio("export (verified) vs rsync -a", ours, r.seconds("BM_rsync"), "rsync");
        if (r.seconds("BM_cp") > 0)
            std::printf("RESULT %-44s %.2fx cp's time (goal <= 1.3x)\n", "export", ours / r.seconds("BM_cp"));
    }
    if (r.seconds("BM_export_resumed_noop") > 0)
        std::printf("RESULT %-44s %.3f s for %d files (goal < 2 s)\n", "resumed export, nothing to do",
                    r.seconds("BM_export_resumed_noop"), noopFiles);
    emptyTarget();
    return 0;
}
