// The extractor against its peers, measured in the same run:
//   extracting every file of a 1 GiB volume image against plain cp of the same files from a
//   folder (goal: within 1.5 times cp's time), and listing a volume of 20,000 files against
//   fshfsinfo -H on the same image (goal: under 0.5 s).
// Fixtures are written by sample-player into $KORVID_BENCH_WORK.

#include <benchmark/benchmark.h>

#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QProcess>
#include <QStandardPaths>

#include <cstdio>
#include <cstdlib>
#include <unistd.h>

namespace {

QString bin(const QString& program) {
    return qEnvironmentVariable("KORVID_BIN", QStringLiteral(".")) + QLatin1Char('/') + program;
}

QString work() {
    static const QString dir = [] {
        QString w = qEnvironmentVariable("KORVID_BENCH_WORK");
        if (w.isEmpty())
            w = QDir::tempPath() + QStringLiteral("/korvid-bench-extractor");
        QDir().mkpath(w);
        return w;
    }();
    return dir;
}

void run(const QString& program, const QStringList& args, bool quiet = true) {
    QProcess p;
    if (quiet)
        p.setStandardOutputFile(QProcess::nullDevice());
    p.start(program, args);
    if (!p.waitForFinished(-1) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0) {
        std::fprintf(stderr, "%s %s failed: %s\n", qPrintable(program),
                     qPrintable(args.join(QLatin1Char(' '))), p.readAllStandardError().constData());
        std::exit(1);
    }
}

struct BigFixture {
    QString tree, image;
    QStringList files;
    qint64 bytes = 0;
};

// About 1 GiB of songs, once as a folder and once as a Mac image made from that folder.
const BigFixture& big() {
    static const BigFixture f = [] {
        BigFixture b;
        b.tree = work() + QStringLiteral("/big-tree");
        b.image = work() + QStringLiteral("/big.img");
        run(bin(QStringLiteral("sample-player")),
            {QStringLiteral("music"), QStringLiteral("--out"), b.tree, QStringLiteral("--with-files"),
             QStringLiteral("--songs"), QStringLiteral("256"), QStringLiteral("--min-size"),
             QString::number(2 << 20), QStringLiteral("--max-size"), QString::number(6 << 20)});
        run(bin(QStringLiteral("sample-player")),
            {QStringLiteral("mac"), QStringLiteral("--out"), b.image, QStringLiteral("--tree"), b.tree});
        for (QDirIterator it(b.tree, QDir::Files, QDirIterator::Subdirectories); it.hasNext();) {
            b.files << it.next();
            b.bytes += it.fileInfo().size();
        }
        return b;
    }();
    return f;
}

const QString& listingImage() {
    static const QString image = [] {
        const QString path = work() + QStringLiteral("/list20000.img");
        run(bin(QStringLiteral("sample-player")),
            {QStringLiteral("mac"), QStringLiteral("--out"), path, QStringLiteral("--songs"),
             QStringLiteral("20000"), QStringLiteral("--min-size"), QStringLiteral("1000"),
             QStringLiteral("--max-size"), QStringLiteral("5000"), QStringLiteral("--no-data")});
        return path;
    }();
    return image;
}

// An empty output folder, with earlier output written back first so that no run pays for
// the write-back of the one before it.
QString freshOutput(const char* name) {
    const QString out = work() + QLatin1Char('/') + QLatin1String(name);
    QDir(out).removeRecursively();
    QDir().mkpath(out);
    ::sync();
    return out;
}

double cpSeconds = 0;
double fshfsSeconds = 0;

// Times `body` once per iteration, with `prepare` (untimed) before each.
template <typename Prepare, typename Body> double timed(benchmark::State& state, Prepare prepare, Body body) {
    double total = 0;
    int n = 0;
    for (auto _ : state) {
        state.PauseTiming();
        prepare();
        state.ResumeTiming();
        QElapsedTimer t;
        t.start();
        body();
        total += double(t.nsecsElapsed()) / 1e9;
        ++n;
    }
    return n ? total / n : 0;
}

void BM_CopyFilesWithCp(benchmark::State& state) {
    const BigFixture& f = big();
    QString out;
    cpSeconds = timed(
        state, [&] { out = freshOutput("cp-out"); },
        [&] { run(QStringLiteral("cp"), f.files + QStringList{out}); });
    state.SetBytesProcessed(int64_t(state.iterations()) * f.bytes);
    state.counters["files"] = double(f.files.size());
}

void BM_ExtractEveryFile(benchmark::State& state) {
    const BigFixture& f = big();
    QString out;
    const double s = timed(
        state, [&] { out = freshOutput("extract-out"); },
        [&] {
            run(bin(QStringLiteral("AppleMobileBackup")),
                {QStringLiteral("e"), f.image, QStringLiteral("-r"), QStringLiteral("-y"),
                 QStringLiteral("-bd"), QStringLiteral("-o") + out, QStringLiteral("*")});
        });
    state.SetBytesProcessed(int64_t(state.iterations()) * f.bytes);
    if (cpSeconds > 0) {
        state.counters["ratio_vs_cp"] = s / cpSeconds;
        std::printf("extract %.0f MiB: %.3f s, cp %.3f s, ratio %.2f (goal <= 1.5)\n",
                    double(f.bytes) / (1 << 20), s, cpSeconds, s / cpSeconds);
    }
}

void BM_ListWithFshfsinfo(benchmark::State& state) {
    const QString& image = listingImage();
    fshfsSeconds = timed(
        state, [] {},
        [&] {
            run(QStandardPaths::findExecutable(QStringLiteral("fshfsinfo")),
                {QStringLiteral("-o"), QString::number(1 << 20), QStringLiteral("-H"), image});
        });
}

void BM_ListTwentyThousandFiles(benchmark::State& state) {
    const QString& image = listingImage();
    const double s = timed(
        state, [] {},
        [&] {
            run(bin(QStringLiteral("AppleMobileBackup")), {QStringLiteral("l"), image});
        });
    state.counters["seconds"] = s;
    if (fshfsSeconds > 0) {
        state.counters["ratio_vs_fshfsinfo"] = s / fshfsSeconds;
        std::printf("list 20000 files: %.3f s (goal < 0.5), fshfsinfo -H %.3f s, ratio %.2f\n", s,
                    fshfsSeconds, s / fshfsSeconds);
    }
}

} // namespace

// Each peer runs right before the extractor it is compared with. The folder and the image were
// both just written, so both are read from the page cache alike.
BENCHMARK(BM_CopyFilesWithCp)->Iterations(4)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ExtractEveryFile)->Iterations(4)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ListWithFshfsinfo)->Iterations(5)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ListTwentyThousandFiles)->Iterations(5)->UseRealTime()->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
