// The music window with a 50,000-song player: from the player's arrival to a shown song table
// and filled category lists, and a search over all songs. No external peer: figures against
// the goals (under 1 s, under 300 ms).

#include "BenchSupport.h"
#include "FrmMain.h"
#include "Prompter.h"
#include "ShellOpener.h"

#include <QApplication>
#include <QFileInfo>

using namespace korvid;

namespace {

struct NoShell : ShellOpener {
    bool openUrl(const QUrl&) override { return true; }
};

QString gPlayer;

void BM_window_start(benchmark::State& state) {
    for (auto _ : state) {
        ScriptedPrompter prompter;
        NoShell shell;
        music::TFormMain form(&prompter, &shell); // detects, loads, shows all songs, fills lists
        if (form.controller().iPhone().Songs.size() != 50000)
            state.SkipWithError("player not loaded");
        state.PauseTiming();
        form.controller().FormClose();
        state.ResumeTiming();
    }
}

void BM_device_arrival(benchmark::State& state) {
    ScriptedPrompter prompter;
    NoShell shell;
    music::TFormMain form(&prompter, &shell);
    for (auto _ : state) {
        // An arrival: the player is found, its database copied and loaded, the table and lists filled.
        form.controller().busProc(WM_DEVICECHANGE, DBT_DEVICEARRIVAL, 0, {});
    }
    form.controller().FormClose();
}

void BM_search(benchmark::State& state) {
    ScriptedPrompter prompter;
    NoShell shell;
    music::TFormMain form(&prompter, &shell);
    for (auto _ : state)
        form.DisPlaySongs(music::ShowMode::Search, {QStringLiteral("night 12")});
    form.controller().FormClose();
}

BENCHMARK(BM_window_start)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);
BENCHMARK(BM_device_arrival)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);
BENCHMARK(BM_search)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);

} // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    gPlayer = bench::workDir() + QStringLiteral("/music50k");
    if (!QFileInfo::exists(gPlayer + QStringLiteral("/iPod_Control/iTunes/iTunesDB")) &&
        !bench::runProgram(bench::binDir(argv[0]) + QStringLiteral("/sample-player"),
                           {QStringLiteral("music"), QStringLiteral("--out"), gPlayer,
                            QStringLiteral("--songs"), QStringLiteral("50000"), QStringLiteral("--playlists"),
                            QStringLiteral("20")}))
        return 1;
    qputenv("KORVID_DRIVES", QFile::encodeName(gPlayer));
    qputenv("KORVID_PHYSICAL_DRIVES", ""); // no disk of this machine is probed
    const bench::MedianReporter r = bench::runAll(argc, argv);
    std::printf("RESULT %-44s %9.3f ms (goal < 1000 ms)\n", "start: detect, load, table and lists",
                r.seconds("BM_window_start") * 1e3);
    std::printf("RESULT %-44s %9.3f ms (goal < 1000 ms)\n", "device arrival: detect to shown table",
                r.seconds("BM_device_arrival") * 1e3);
    std::printf("RESULT %-44s %9.3f ms (goal < 300 ms)\n", "search over 50,000 songs",
                r.seconds("BM_search") * 1e3);
    return 0;
}
