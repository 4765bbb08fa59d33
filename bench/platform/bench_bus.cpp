// Round trip of a 1 KB WM_COPYDATA send between two processes, against a plain Unix-socket
// ping-pong of the same size between two processes in the same run. The peers are this
// program started again in a serving role.

#include "BusSocket.h"
#include "Folders.h"
#include "MessageBus.h"
#include "ProcessLauncher.h"

#include <benchmark/benchmark.h>

#include <QDir>
#include <QFile>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fcntl.h>
#include <map>
#include <string>
#include <sys/socket.h>
#include <sys/un.h>
#include <thread>
#include <unistd.h>
#include <vector>

using namespace korvid;
using Clock = std::chrono::steady_clock;

namespace {

constexpr int kPayload = 1024;
constexpr int kReply = 8;
const QString kClass = QStringLiteral("KorvidBench");
const QString kTitle = QStringLiteral("bus round trip");

std::map<std::string, double> medians;

bool readExactly(int fd, char* buf, size_t n) {
    size_t done = 0;
    while (done < n) {
        const ssize_t r = ::recv(fd, buf + done, n - done, 0);
        if (r <= 0)
            return false;
        done += size_t(r);
    }
    return true;
}

QByteArray rawPath() {
    return QFile::encodeName(runtimeFolder() + QStringLiteral("bench-raw.sock"));
}

int serveWindow() {
    auto window =
        BusWindow::create(kClass, kTitle, [](quint32 msg, quint64, qint64, const CopyData& d) -> qint64 {
            return msg == WM_COPYDATA ? qint64(d.cbData()) : 0;
        });
    return window ? window->exec() : 1;
}

// The peer of the plain ping-pong: reads 1 KB, answers 8 bytes, until the connection ends.
int serveRaw() {
    const int listener = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    const QByteArray path = rawPath();
    if (path.size() >= qsizetype(sizeof addr.sun_path))
        return 1;
    memcpy(addr.sun_path, path.constData(), size_t(path.size()));
    ::unlink(path.constData());
    if (::bind(listener, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::listen(listener, 1) != 0)
        return 1;
    const int fd = ::accept(listener, nullptr, nullptr);
    ::unlink(path.constData());
    char buf[kPayload];
    const char reply[kReply] = {0, 4, 0, 0, 0, 0, 0, 0};
    while (readExactly(fd, buf, kPayload)) {
        if (::send(fd, reply, kReply, MSG_NOSIGNAL) != kReply)
            break;
    }
    return 0;
}

void recordMedian(benchmark::State& state, std::vector<double>& samples, const std::string& name) {
    if (samples.empty())
        return;
    std::nth_element(samples.begin(), samples.begin() + long(samples.size() / 2), samples.end());
    const double median = samples[samples.size() / 2];
    state.counters["median_us"] = median;
    medians[name] = median;
}

void BM_BusCopyData1K(benchmark::State& state) {
    ProcessHandle server =
        startSibling(QStringLiteral("bench_bus"), QStringLiteral("--serve-window"), {}, SW_HIDE).process;
    WindowHandle window = 0;
    for (int i = 0; i < 500 && window == 0; ++i) {
        window = MessageBus::findWindow(kClass, kTitle);
        if (window == 0)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    if (window == 0) {
        state.SkipWithError("the serving window did not appear");
        return;
    }
    const CopyData data{5, QByteArray(kPayload, 'x')};
    std::vector<double> samples;
    for (auto _ : state) {
        const auto start = Clock::now();
        const SendResult r = MessageBus::sendCopyData(window, 0, data);
        samples.push_back(std::chrono::duration<double, std::micro>(Clock::now() - start).count());
        if (r.result != kPayload) {
            state.SkipWithError("wrong answer");
            break;
        }
    }
    recordMedian(state, samples, "bus");
    MessageBus::sendMessage(window, WM_DESTROY, 0, 0);
    server.wait();
}

void BM_RawSocketPingPong1K(benchmark::State& state) {
    ProcessHandle server =
        startSibling(QStringLiteral("bench_bus"), QStringLiteral("--serve-raw"), {}, SW_HIDE).process;
    int fd = -1;
    for (int i = 0; i < 500 && fd < 0; ++i) {
        int err = 0;
        fd = bus::connectTo(rawPath(), &err);
        if (fd < 0)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    if (fd < 0) {
        state.SkipWithError("the raw peer did not appear");
        return;
    }
    // the same blocking pattern as a plain client: write, then wait for the answer
    const int flags = ::fcntl(fd, F_GETFL);
    ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
    const QByteArray message(kPayload, 'x');
    char reply[kReply];
    std::vector<double> samples;
    for (auto _ : state) {
        const auto start = Clock::now();
        if (::send(fd, message.constData(), kPayload, MSG_NOSIGNAL) != kPayload ||
            !readExactly(fd, reply, kReply)) {
            state.SkipWithError("peer went away");
            break;
        }
        samples.push_back(std::chrono::duration<double, std::micro>(Clock::now() - start).count());
    }
    recordMedian(state, samples, "raw");
    ::close(fd);
    server.wait();
}

BENCHMARK(BM_BusCopyData1K)->MinTime(2.0)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_RawSocketPingPong1K)->MinTime(2.0)->Unit(benchmark::kMicrosecond);

} // namespace

int main(int argc, char** argv) {
    if (argc > 1 && std::string(argv[1]) == "--serve-window")
        return serveWindow();
    if (argc > 1 && std::string(argv[1]) == "--serve-raw")
        return serveRaw();

    // a runtime folder of our own, inherited by the peers
    const QByteArray work = qgetenv("KORVID_BENCH_WORK");
    if (!work.isEmpty()) {
        const QByteArray runtime = work + "/runtime";
        QDir().mkpath(QFile::decodeName(runtime));
        QFile::setPermissions(QFile::decodeName(runtime),
                              QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        qputenv("XDG_RUNTIME_DIR", runtime);
    }
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    if (medians.count("bus") && medians.count("raw") && medians["raw"] > 0) {
        std::printf(
            "bus round trip, 1 KB WM_COPYDATA: median %.1f us; raw Unix-socket ping-pong: median %.1f us; "
            "ratio %.2fx (goal: within 3x)\n",
            medians["bus"], medians["raw"], medians["bus"] / medians["raw"]);
    }
    return 0;
}
