// The music window with a 50,000- and a 200,000-song player: from the player's arrival to a
// shown song table and filled category lists, and a search over all songs, each with the
// longest time the window's thread went without handling its events. No external peer:
// figures against the goals (arrival under 300 ms, search under 100 ms, no step over 50 ms).

#include "BenchSupport.h"
#include "FrmMain.h"
#include "Prompter.h"
#include "ShellOpener.h"

#include <QApplication>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QTimer>

#include <algorithm>

using namespace korvid;

namespace {

struct NoShell : ShellOpener {
    bool openUrl(const QUrl&) override { return true; }
};

QString gPlayer;
QString gPlayer200k;

// The longest stretch the window's thread spends without coming back to its event loop: a
// 1 ms timer runs each time events are handled after it is due, so the widest gap between its
// runs is the longest step the user would wait for an answer to input (plus at most 1 ms).
// A zero timer would keep the window's thread busy and take a core from the loader.
class StepWatch {
public:
    StepWatch() {
        QObject::connect(&timer_, &QTimer::timeout, [this] { tick(); });
        timer_.setTimerType(Qt::PreciseTimer);
        timer_.start(1);
        clock_.start();
        last_ = clock_.nsecsElapsed();
    }
    ~StepWatch() { tick(); }
    void tick() {
        const qint64 now = clock_.nsecsElapsed();
        longest_ = std::max(longest_, now - last_);
        last_ = now;
    }
    double longestMs() {
        tick();
        return double(longest_) / 1e6;
    }

private:
    QTimer timer_;
    QElapsedTimer clock_;
    qint64 last_ = 0;
    qint64 longest_ = 0;
};

// The library loads on the controller's loader thread; the table and the lists are filled when
// its result is back on the window's thread, which `playerLoaded` tells.
class ShownWatch {
public:
    explicit ShownWatch(music::TFormMain& form) : form_(form) {
        QObject::connect(&form.controller(), &music::MainController::playerLoaded, &scope_,
                         [this] { ++shown_; });
    }
    // Runs the window's events until a library is shown after the last call.
    void waitUntilShown() {
        while (shown_ == seen_)
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        seen_ = shown_;
    }
    // Then until the loader is idle (the database copy it makes after a load): not timed.
    void waitUntilIdle() {
        while (form_.controller().loading())
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    }

private:
    music::TFormMain& form_;
    QObject scope_;
    int shown_ = 0;
    int seen_ = 0;
};

void usePlayer(const QString& root) {
    qputenv("KORVID_DRIVES", QFile::encodeName(root));
}

void windowStart(benchmark::State& state, const QString& root, int songs) {
    usePlayer(root);
    for (auto _ : state) {
        ScriptedPrompter prompter;
        NoShell shell;
        music::TFormMain form(&prompter, &shell); // detects and starts the load
        ShownWatch watch(form);
        watch.waitUntilShown(); // all songs shown, lists filled
        state.PauseTiming();
        watch.waitUntilIdle();
        if (form.controller().iPhone().Songs.size() != songs)
            state.SkipWithError("player not loaded");
        form.controller().FormClose();
        state.ResumeTiming();
    }
}

void deviceArrival(benchmark::State& state, const QString& root, int songs) {
    usePlayer(root);
    ScriptedPrompter prompter;
    NoShell shell;
    music::TFormMain form(&prompter, &shell);
    ShownWatch shown(form);
    shown.waitUntilShown();
    shown.waitUntilIdle();
    double longest = 0;
    for (auto _ : state) {
        StepWatch watch;
        // An arrival: the player is found, its database loaded (and copied), the table and lists filled.
        form.controller().busProc(WM_DEVICECHANGE, DBT_DEVICEARRIVAL, 0, {});
        shown.waitUntilShown();
        longest = std::max(longest, watch.longestMs());
        state.PauseTiming();
        shown.waitUntilIdle();
        state.ResumeTiming();
    }
    if (form.controller().iPhone().Songs.size() != songs)
        state.SkipWithError("player not loaded");
    state.counters["longest_step_ms"] = longest;
    form.controller().FormClose();
}

void search(benchmark::State& state, const QString& root) {
    usePlayer(root);
    ScriptedPrompter prompter;
    NoShell shell;
    music::TFormMain form(&prompter, &shell);
    ShownWatch shown(form);
    shown.waitUntilShown();
    shown.waitUntilIdle();
    double longest = 0;
    for (auto _ : state) {
        StepWatch watch;
        form.DisPlaySongs(music::ShowMode::Search, {QStringLiteral("night 12")});
        longest = std::max(longest, watch.longestMs());
    }
    state.counters["longest_step_ms"] = longest;
    form.controller().FormClose();
}

void BM_window_start(benchmark::State& state) {
    windowStart(state, gPlayer, 50000);
}
void BM_device_arrival(benchmark::State& state) {
    deviceArrival(state, gPlayer, 50000);
}
void BM_search(benchmark::State& state) {
    search(state, gPlayer);
}
void BM_device_arrival_200k(benchmark::State& state) {
    deviceArrival(state, gPlayer200k, 200000);
}
void BM_search_200k(benchmark::State& state) {
    search(state, gPlayer200k);
}

BENCHMARK(BM_window_start)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);
BENCHMARK(BM_device_arrival)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);
BENCHMARK(BM_search)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);
BENCHMARK(BM_device_arrival_200k)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);
BENCHMARK(BM_search_200k)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);

bool makePlayer(const char* argv0, const QString& root, int songs) {
    return QFileInfo::exists(root + QStringLiteral("/iPod_Control/iTunes/iTunesDB")) ||
           bench::runProgram(bench::binDir(argv0) + QStringLiteral("/sample-player"),
                             {QStringLiteral("music"), QStringLiteral("--out"), root,
                              QStringLiteral("--songs"), QString::number(songs),
                              QStringLiteral("--playlists"), QStringLiteral("20")});
}

} // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    gPlayer = bench::workDir() + QStringLiteral("/music50k");
    gPlayer200k = bench::workDir() + QStringLiteral("/music200k");
    if (!makePlayer(argv[0], gPlayer, 50000) || !makePlayer(argv[0], gPlayer200k, 200000))
        return 1;
    qputenv("KORVID_PHYSICAL_DRIVES", ""); // no disk of this machine is probed
    const bench::MedianReporter r = bench::runAll(argc, argv);
    auto longest = [&](const char* name) {
        return r.counter(std::string(name) + "/longest_step_ms");
    };
    std::printf("RESULT %-44s %9.3f ms (goal < 300 ms)\n", "start: detect, load, table and lists",
                r.seconds("BM_window_start") * 1e3);
    for (const char* name : {"BM_device_arrival", "BM_device_arrival_200k"})
        std::printf("RESULT %-44s %9.3f ms, longest step %.1f ms (goal < 300 ms, steps <= 50 ms)\n", name,
                    r.seconds(name) * 1e3, longest(name));
    for (const char* name : {"BM_search", "BM_search_200k"})
        std::printf("RESULT %-44s %9.3f ms, longest step %.1f ms (goal < 100 ms, steps <= 50 ms)\n", name,
                    r.seconds(name) * 1e3, longest(name));
    return 0;
}
