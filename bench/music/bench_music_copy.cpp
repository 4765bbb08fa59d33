// A 1 GiB job from a mounted player (20 files of about 50 MiB) by the drive copy thread, against
// cp of the same files in the same run, page cache warm.

#include "BenchSupport.h"
#include "MusicProtocol.h"
#include "TCopyThread.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>

using namespace korvid;

namespace {

QString gSource, gTarget;
QStringList gFiles;

void emptyTarget() {
    QDir(gTarget).removeRecursively();
    QDir().mkpath(gTarget);
}

void BM_drive_copy_thread(benchmark::State& state) {
    for (auto _ : state) {
        state.PauseTiming();
        emptyTarget();
        QStringList input, output, names;
        for (const QString& f : gFiles) {
            input << gSource + QLatin1Char('/') + f;
            output << gTarget + QLatin1Char('/') + f;
            names << f;
        }
        int reports = 0;
        music::TCopyThread thread([&](quint32, quint64, const QString&) { ++reports; }, {});
        thread.SetInputPath(&input);
        thread.SetOutputPath(&output);
        thread.SetFileNames(&names);
        state.ResumeTiming();
        thread.start();
        thread.wait();
        state.counters["reports"] = reports;
    }
}

void BM_cp(benchmark::State& state) {
    for (auto _ : state) {
        state.PauseTiming();
        emptyTarget();
        QStringList args;
        for (const QString& f : gFiles)
            args << gSource + QLatin1Char('/') + f;
        args << gTarget + QLatin1Char('/');
        state.ResumeTiming();
        if (!bench::runProgram(QStringLiteral("cp"), args))
            state.SkipWithError("cp failed");
    }
}

BENCHMARK(BM_cp)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);
BENCHMARK(BM_drive_copy_thread)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    gSource = bench::workDir() + QStringLiteral("/copy-source");
    gTarget = bench::workDir() + QStringLiteral("/copy-target");
    QDir().mkpath(gSource);
    QByteArray block(1 << 20, Qt::Uninitialized);
    for (int i = 0; i < 20; ++i) {
        const QString name = QStringLiteral("song%1.m4a").arg(i, 2, 10, QLatin1Char('0'));
        gFiles << name;
        QFile f(gSource + QLatin1Char('/') + name);
        const qint64 size = (50ll << 20) + i * 4099; // about 50 MiB, not a round number
        if (f.exists() && f.size() == size)
            continue;
        if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate))
            return 1;
        for (qint64 done = 0; done < size; done += block.size()) {
            for (int k = 0; k < block.size(); k += 64)
                block[k] = char(done + k + i);
            f.write(block.constData(), std::min<qint64>(block.size(), size - done));
        }
    }
    bench::runProgram(QStringLiteral("cat"), {gSource + QStringLiteral("/song00.m4a")}); // warm a little
    const bench::MedianReporter r = bench::runAll(argc, argv);
    bench::printRatio("1 GiB drive job (20 x 50 MiB) vs cp", r.seconds("BM_drive_copy_thread"),
                      r.seconds("BM_cp"), "cp");
    const double ratio = r.seconds("BM_cp") > 0 ? r.seconds("BM_drive_copy_thread") / r.seconds("BM_cp") : 0;
    std::printf("RESULT %-44s %.2fx cp's time (goal <= 1.3x)\n", "drive copy thread", ratio);
    QDir(gTarget).removeRecursively();
    return 0;
}
