// The photo window with an album of 1,000 photos (a video model player): from the album's click
// to the first screen of tiles painted, and to every tile made. No external peer: figures against
// the goals (first screen under 300 ms, all tiles under 1.5 s).

#include "BenchSupport.h"
#include "DizImage.h"
#include "DizListBox.h"
#include "FrmMain.h"
#include "Prompter.h"
#include "ShellOpener.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFileInfo>

#include <algorithm>
#include <map>
#include <vector>

using namespace korvid;

namespace {

struct NoShell : ShellOpener {
    bool openUrl(const QUrl&) override { return true; }
};

// Notes when the last tile the load paints at once has been painted.
class FirstScreenWatch : public QObject {
public:
    int lastTag = 0;
    qint64 paintedAt = -1;
    const QElapsedTimer* clock = nullptr;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Paint && paintedAt < 0) {
            if (auto* tile = qobject_cast<TDizImage*>(watched); tile && tile->Tag == lastTag)
                paintedAt = clock->nsecsElapsed();
        }
        return false;
    }
};

QString gPlayer;
std::map<int, std::vector<double>> gFirstScreen; // per view size, seconds

void albumTiles(benchmark::State& state, int view) {
    ScriptedPrompter prompter;
    NoShell shell;
    photo::TFormMain form(&prompter, &shell);
    form.controller().TimerLoadData().stop();
    form.controller().ViewCategory = view;
    form.show();
    QCoreApplication::processEvents();
    // The album of 1,000 follows the library and the smaller ones in the list.
    const int album = form.AlbumList->count() - 1;
    FirstScreenWatch watch;
    // The last tile in view: 4 rows of 3 (Large) or 7 rows of 7 (Small) in the box.
    watch.lastTag = view == 1 ? 12 : 49;
    qApp->installEventFilter(&watch);
    double first = 0;
    for (auto _ : state) {
        form.AlbumList->setCurrentRow(album);
        QElapsedTimer clock;
        watch.clock = &clock;
        watch.paintedAt = -1;
        clock.start();
        form.controller().AlbumListClick();
        const qint64 all = clock.nsecsElapsed();
        if (form.tileCount() != 1000)
            state.SkipWithError("the album did not load whole");
        first = double(watch.paintedAt) * 1e-9;
        state.SetIterationTime(double(all) * 1e-9);
        gFirstScreen[view].push_back(first);
    }
    qApp->removeEventFilter(&watch);
    form.controller().FormClose();
}

void BM_small_tiles(benchmark::State& state) {
    albumTiles(state, 2);
}
void BM_large_tiles(benchmark::State& state) {
    albumTiles(state, 1);
}

BENCHMARK(BM_small_tiles)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(1);
BENCHMARK(BM_large_tiles)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(1);

} // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    gPlayer = bench::workDir() + QStringLiteral("/photo1000");
    if (!QFileInfo::exists(gPlayer + QStringLiteral("/Photos/Photo Database")) &&
        !bench::runProgram(bench::binDir(argv[0]) + QStringLiteral("/sample-player"),
                           {QStringLiteral("photo"), QStringLiteral("--model"), QStringLiteral("video"),
                            QStringLiteral("--album-sizes"), QStringLiteral("50,1000"),
                            QStringLiteral("--out"), gPlayer}))
        return 1;
    qputenv("KORVID_DRIVES", QFile::encodeName(gPlayer));
    const bench::MedianReporter r = bench::runAll(argc, argv);
    std::printf("RESULT %-44s %9.3f ms (goal < 1500 ms)\n", "1,000 Small tiles: all made",
                r.seconds("BM_small_tiles") * 1e3);
    std::printf("RESULT %-44s %9.3f ms (goal < 1500 ms)\n", "1,000 Large tiles: all made",
                r.seconds("BM_large_tiles") * 1e3);
    for (auto& [view, times] : gFirstScreen) {
        std::sort(times.begin(), times.end());
        std::printf("RESULT %-44s %9.3f ms (goal < 300 ms)\n",
                    view == 1 ? "1,000 Large tiles: first screen painted"
                              : "1,000 Small tiles: first screen painted",
                    times[times.size() / 2] * 1e3);
    }
    return 0;
}
