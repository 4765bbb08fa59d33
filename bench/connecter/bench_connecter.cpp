// A 200 MiB song fetched from a simulated iPod touch through the real tunebridge process,
// against cp of the same file in the same run, page cache warm.

#include "BenchSupport.h"
#include "MessageBus.h"
#include "ProcessLauncher.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>

#include <thread>

using namespace korvid;

namespace {

const QString kBridge = QStringLiteral("tunedrainconnecter");
QString gDevice, gTarget;
const QString kSong = QStringLiteral("iTunes_Control/Music/F00/BIG.m4a");
std::unique_ptr<BusWindow> gGui;
int gStatuses = 0;
WindowHandle gBridge = 0;

bool pumpUntil(int statuses, int ms) {
    for (int t = 0; t < ms && gStatuses < statuses; t += 5)
        MessageBus::pump(std::chrono::milliseconds(5));
    return gStatuses >= statuses;
}

void BM_tunebridge_fetch(benchmark::State& state) {
    const QString local = gTarget + QStringLiteral("/BIG.m4a");
    const QString request = QLatin1Char('/') + kSong + QLatin1Char('|') + local;
    const QByteArray payload(reinterpret_cast<const char*>(request.utf16()), (request.size() + 1) * 2);
    for (auto _ : state) {
        state.PauseTiming();
        QFile::remove(local);
        const int had = gStatuses;
        state.ResumeTiming();
        std::thread sender([&] { MessageBus::sendCopyData(gBridge, 0, {5, payload}); });
        if (!pumpUntil(had + 1, 600000))
            state.SkipWithError("no answer");
        sender.join();
        if (QFile(local).size() != QFile(gDevice + QLatin1Char('/') + kSong).size())
            state.SkipWithError("short copy");
    }
}

void BM_cp(benchmark::State& state) {
    for (auto _ : state) {
        state.PauseTiming();
        QFile::remove(gTarget + QStringLiteral("/BIG.m4a"));
        state.ResumeTiming();
        if (!bench::runProgram(QStringLiteral("cp"), {gDevice + QLatin1Char('/') + kSong, gTarget + u'/'}))
            state.SkipWithError("cp failed");
    }
}

BENCHMARK(BM_cp)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);
BENCHMARK(BM_tunebridge_fetch)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const QString dock = bench::workDir() + QStringLiteral("/connecter-dock");
    gDevice = dock + QStringLiteral("/iPod-touch");
    gTarget = bench::workDir() + QStringLiteral("/connecter-target");
    QDir().mkpath(gTarget);
    QDir().mkpath(gDevice + QStringLiteral("/iTunes_Control/iTunes"));
    QDir().mkpath(gDevice + QStringLiteral("/iTunes_Control/Music/F00"));
    {
        QFile db(gDevice + QStringLiteral("/iTunes_Control/iTunes/iTunesDB"));
        if (!db.open(QIODevice::WriteOnly) || db.write("not a database, only fetched") < 0)
            return 1;
    }
    QFile song(gDevice + QLatin1Char('/') + kSong);
    const qint64 size = (200ll << 20) + 4099;
    if (song.size() != size) {
        if (!song.open(QIODevice::WriteOnly | QIODevice::Truncate))
            return 1;
        QByteArray block(1 << 20, Qt::Uninitialized);
        for (qint64 done = 0; done < size; done += block.size()) {
            for (int k = 0; k < block.size(); k += 64)
                block[k] = char(done + k);
            song.write(block.constData(), std::min<qint64>(block.size(), size - done));
        }
        song.close();
    }

    qputenv("KORVID_DEVICE_BACKEND", "simulated");
    qputenv("KORVID_SIMULATED_DEVICES", QFile::encodeName(dock));
    gGui = BusWindow::create(QStringLiteral("TFormMain"), QStringLiteral("korvidtunedrain"),
                             [](quint32 msg, quint64, qint64, const CopyData&) -> qint64 {
                                 if (msg == WM_COPYDATA)
                                     ++gStatuses;
                                 return 1;
                             });
    StartResult bridge =
        startSibling(QStringLiteral("tunebridge"), QStringLiteral("ShellExecute"), {}, SW_HIDE);
    if (!gGui || !bridge.started || !pumpUntil(2, 30000)) { // "6" and "1"
        std::fprintf(stderr, "tunebridge did not serve the dock\n");
        return 1;
    }
    gBridge = MessageBus::findWindow(kBridge, kBridge);
    bench::runProgram(QStringLiteral("cat"), {gDevice + QLatin1Char('/') + kSong}); // page cache warm
    const bench::MedianReporter r = bench::runAll(argc, argv);
    MessageBus::sendMessage(gBridge, WM_DESTROY, 1, 1, std::chrono::seconds(5));
    bridge.process.wait();
    gGui.reset(); // while the bus is still there, not among the static destructors
    const double ours = r.seconds("BM_tunebridge_fetch"), cp = r.seconds("BM_cp");
    bench::printRatio("200 MiB fetch through tunebridge vs cp", ours, cp, "cp");
    std::printf("RESULT %-44s %.2fx cp's throughput (goal >= 0.8x)\n", "tunebridge fetch",
                ours > 0 ? cp / ours : 0);
    QDir(gTarget).removeRecursively();
    return 0;
}
