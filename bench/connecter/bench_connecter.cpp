// A 200 MiB song fetched from an iPod touch through the real tunebridge process, once with the
// simulated dock backend and once with the real libimobiledevice talking to the device server
// at a usbmuxd socket of this run's own, against cp of the same file in the same run, page
// cache warm. The second figure is the cost of the library's file-service packets and the
// socket hop.

#include "BenchSupport.h"
#include "MessageBus.h"
#include "ProcessLauncher.h"
#include "UsbmuxSim.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>

#include <optional>
#include <thread>

using namespace korvid;

namespace {

const QString kBridge = QStringLiteral("tunedrainconnecter");
const QString kSong = QStringLiteral("iTunes_Control/Music/F00/BIG.m4a");
const std::string kUdid = "b3c1d5e7f9a1b3c5d7e9f1a3b5c7d9e1f3a5b7c9";
QString gDock, gDevice, gTarget;
std::unique_ptr<BusWindow> gGui;
std::unique_ptr<test::UsbmuxSim> gSim;
int gStatuses = 0;
WindowHandle gBridge = 0;

enum class Backend { None, Simulated, Usbmux };
Backend gBackend = Backend::None;
std::optional<ProcessHandle> gProcess;

bool pumpUntil(int statuses, int ms) {
    for (int t = 0; t < ms && gStatuses < statuses; t += 5)
        MessageBus::pump(std::chrono::milliseconds(5));
    return gStatuses >= statuses;
}

void endBridge() {
    if (!gProcess)
        return;
    MessageBus::sendMessage(gBridge, WM_DESTROY, 1, 1, std::chrono::seconds(5));
    gProcess->wait();
    gProcess.reset();
    gBridge = 0;
    gBackend = Backend::None;
}

// One tunebridge at a time, serving the device through the backend asked for; ready once it
// fetched the database ("6" and "1").
bool useBridge(Backend backend) {
    if (gBackend == backend)
        return true;
    endBridge();
    if (backend == Backend::Simulated) {
        qputenv("KORVID_DEVICE_BACKEND", "simulated");
        qputenv("KORVID_SIMULATED_DEVICES", QFile::encodeName(gDock));
    } else {
        qputenv("KORVID_DEVICE_BACKEND", "libimobiledevice");
        qputenv("USBMUXD_SOCKET_ADDRESS", QByteArray::fromStdString(gSim->address()));
        gSim->detach(kUdid);
    }
    const int had = gStatuses;
    StartResult bridge =
        startSibling(QStringLiteral("tunebridge"), QStringLiteral("ShellExecute"), {}, SW_HIDE);
    if (!bridge.started)
        return false;
    gProcess = std::move(bridge.process);
    gBackend = backend;
    if (backend == Backend::Usbmux) {
        test::SimDevice d;
        d.udid = kUdid;
        d.folder = QFile::encodeName(gDevice).toStdString();
        gSim->attach(d);
    }
    if (!pumpUntil(had + 2, 30000))
        return false;
    gBridge = MessageBus::findWindow(kBridge, kBridge);
    return gBridge != 0;
}

void fetch(benchmark::State& state, Backend backend) {
    if (!useBridge(backend)) {
        state.SkipWithError("tunebridge did not serve the device");
        return;
    }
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

void BM_tunebridge_fetch(benchmark::State& state) {
    fetch(state, Backend::Simulated);
}
void BM_tunebridge_usbmux_fetch(benchmark::State& state) {
    fetch(state, Backend::Usbmux);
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
BENCHMARK(BM_tunebridge_usbmux_fetch)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    gDock = bench::workDir() + QStringLiteral("/connecter-dock");
    gDevice = gDock + QStringLiteral("/iPod-touch");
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

    const QString mux = bench::workDir() + QStringLiteral("/connecter-mux");
    QDir(mux).removeRecursively();
    QDir().mkpath(mux);
    gSim = std::make_unique<test::UsbmuxSim>(QFile::encodeName(mux).toStdString() + "/usbmuxd");
    gGui = BusWindow::create(QStringLiteral("TFormMain"), QStringLiteral("korvidtunedrain"),
                             [](quint32 msg, quint64, qint64, const CopyData&) -> qint64 {
                                 if (msg == WM_COPYDATA)
                                     ++gStatuses;
                                 return 1;
                             });
    if (!gGui || !gSim->ok()) {
        std::fprintf(stderr, "no bus window or no device server\n");
        return 1;
    }
    bench::runProgram(QStringLiteral("cat"), {gDevice + QLatin1Char('/') + kSong}); // page cache warm
    const bench::MedianReporter r = bench::runAll(argc, argv);
    endBridge();
    gGui.reset(); // while the bus is still there, not among the static destructors
    const int writes = gSim->writeAttempts();
    gSim.reset();
    const double dock = r.seconds("BM_tunebridge_fetch"), usbmux = r.seconds("BM_tunebridge_usbmux_fetch"),
                 cp = r.seconds("BM_cp");
    bench::printRatio("200 MiB fetch, simulated dock vs cp", dock, cp, "cp");
    bench::printRatio("200 MiB fetch, libimobiledevice vs cp", usbmux, cp, "cp");
    std::printf("RESULT %-44s %.2fx cp's throughput (goal >= 0.8x)\n", "tunebridge fetch, simulated dock",
                dock > 0 ? cp / dock : 0);
    std::printf("RESULT %-44s %.2fx cp's throughput (goal >= 0.5x)\n", "tunebridge fetch, libimobiledevice",
                usbmux > 0 ? cp / usbmux : 0);
    std::printf("RESULT %-44s %d\n", "writes asked of the device server", writes);
    QDir(gTarget).removeRecursively();
    return writes == 0 ? 0 : 1;
}
