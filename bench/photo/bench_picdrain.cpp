// The photo window on players of 5,000, 20,000 and 60,000 photos (a video model player whose
// images share 64 pictures, one album holding them all): from the start of the Photo Database's
// read to the first screen of tiles painted with their pictures, and the memory that adds, against
// the database read alone in the same run. The window is open and idle when the player arrives, as
// when a player is plugged in: its own first show is not the library's doing (it is reported
// apart, as the time from a start with the player already there). Then Select All, Invert and Clear on the whole library,
// and the longest step the window's thread took while the library opened.
//
// Goals: first tiles within 1.5x of the read, memory added under 150 MB at 60,000, each selection
// command under 20 ms, the longest window step under 50 ms, the time per photo no worse at 60,000
// than at 5,000.
//
// Every figure comes from a fresh process (this program again, with --child): the peak memory of
// a process starts afresh there, and no earlier load's heap or cache is counted.

#include "BenchSupport.h"
#include "DizTileView.h"
#include "FrmMain.h"
#include "iPodcomponent.h"
#include "Prompter.h"
#include "ShellOpener.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFileInfo>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <vector>

using namespace korvid;

namespace {

struct NoShell : ShellOpener {
    bool openUrl(const QUrl&) override { return true; }
};

constexpr int kSizes[] = {5000, 20000, 60000};
constexpr int kRuns = 3;

// Resident memory now, in kB.
long rssKb() {
    QFile f(QStringLiteral("/proc/self/status"));
    if (!f.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray& line : f.readAll().split('\n'))
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').value(0).toLong();
    return 0;
}

// The database read alone, as the window's worker reads it: "seconds addedKb".
int childRead(const QString& player) {
    const long before = rssKb();
    QElapsedTimer clock;
    clock.start();
    TiPod ipod;
    ipod.setProcessInstalledPath(bench::workDir() + QStringLiteral("/read-data/"));
    ipod.setDrive(player);
    ipod.read_photodatabase();
    const double seconds = double(clock.nsecsElapsed()) * 1e-9;
    if (ipod.PhotoAlbums.isEmpty())
        return 1;
    std::printf("%.6f %ld\n", seconds, bench::maxRssKb() - before);
    return 0;
}

// Notes the first paint of the tile area at which every tile in view has its picture (or is
// known unreadable). Checked as the paint starts: pictures arrive between paints, never during
// one, so what is ready then is what this paint shows.
class FirstScreenWatch : public QObject {
public:
    FirstScreenWatch(photo::TFormMain& form, const QElapsedTimer& clock) : form_(form), clock_(clock) {}
    qint64 paintedAt = -1;

protected:
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() != QEvent::Paint || paintedAt >= 0)
            return false;
        TDizTileView& box = *form_.ImagesBox;
        const int n = box.TileCount();
        if (n == 0)
            return false;
        const auto [first, last] =
            box.Grid().rowsIn(box.Position(), box.Position() + box.viewport()->height(), n);
        for (int i = first * box.Grid().perRow; i <= std::min(n - 1, (last + 1) * box.Grid().perRow - 1); ++i)
            if (form_.controller().tilePicture(i).isNull() && !form_.controller().tileUnreadable(i))
                return false;
        paintedAt = clock_.nsecsElapsed();
        return false;
    }

private:
    photo::TFormMain& form_;
    const QElapsedTimer& clock_;
};

// The window from the player's arrival (or, with `atStart`, from its own start with the player
// already there) to the first tiles shown: "seconds addedKb longestStepSeconds selectAll invert
// clear".
int childWindow(const QString& player, int photos, bool atStart) {
    const QString absent = bench::workDir() + QStringLiteral("/no-player-yet");
    qputenv("KORVID_DRIVES", QFile::encodeName(atStart ? player : absent));
    ScriptedPrompter prompter;
    NoShell shell;
    photo::TFormMain form(&prompter, &shell);
    // The designed pause between the database's read and the tiles' load is a wait, not work.
    form.controller().TimerLoadData().setInterval(0);
    if (!atStart) {
        // Open, painted and idle, waiting for a player.
        form.show();
        QElapsedTimer settle;
        settle.start();
        while (settle.elapsed() < 500)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
        if (form.ImagesBox->TileCount() != 0)
            return 1;
        qputenv("KORVID_DRIVES", QFile::encodeName(player));
    }
    const long before = rssKb();

    QElapsedTimer clock;
    FirstScreenWatch watch(form, clock);
    form.ImagesBox->viewport()->installEventFilter(&watch);
    // A timer on the window's thread: the longest gap between its turns is the longest step the
    // thread took without serving its events.
    QTimer beat;
    beat.setTimerType(Qt::PreciseTimer);
    beat.setInterval(2);
    qint64 lastBeat = 0;
    qint64 longest = 0;
    QObject::connect(&beat, &QTimer::timeout, [&] {
        const qint64 now = clock.nsecsElapsed();
        longest = std::max(longest, now - lastBeat);
        lastBeat = now;
    });
    QEventLoop loop;
    QTimer poll;
    poll.setInterval(1);
    QObject::connect(&poll, &QTimer::timeout, [&] {
        if (watch.paintedAt >= 0 || clock.elapsed() > 120000)
            loop.quit();
    });
    clock.start();
    if (atStart) {
        // FormShow finds the player and starts the database's read on the worker.
        form.show();
    } else {
        // The system's word that a drive arrived: the window looks for the player and starts the
        // database's read on the worker.
        form.controller().windowProc(WM_DEVICECHANGE, DBT_DEVICEARRIVAL, 0, {});
    }
    // Steps from here on: the window's own first show is not the library's doing.
    lastBeat = clock.nsecsElapsed();
    beat.start();
    poll.start();
    loop.exec();
    beat.stop();
    if (watch.paintedAt < 0 || form.ImagesBox->TileCount() != photos) {
        std::fprintf(stderr, "no first screen of %d tiles (painted at %lld ns, %d tiles)\n", photos,
                     static_cast<long long>(watch.paintedAt), form.ImagesBox->TileCount());
        return 1;
    }
    const long added = bench::maxRssKb() - before;

    auto timed = [&](auto&& command) {
        QElapsedTimer t;
        t.start();
        command();
        QCoreApplication::processEvents(); // the repaint it asked for
        return double(t.nsecsElapsed()) * 1e-9;
    };
    photo::MainController& c = form.controller();
    const double all = timed([&] { c.SelectAllClick(); });
    if (c.selection().size() != photos) {
        std::fprintf(stderr, "select all selected %d of %d\n", int(c.selection().size()), photos);
        return 1;
    }
    const double invert = timed([&] { c.InvertSelectClick(); });
    c.SelectAllClick();
    const double clear = timed([&] { c.ClearSelectClick(); });
    std::printf("%.6f %ld %.6f %.6f %.6f %.6f\n", double(watch.paintedAt) * 1e-9, added,
                double(longest) * 1e-9, all, invert, clear);
    c.FormClose();
    return 0;
}

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

// Runs this program as a child and splits the numbers it prints; empty when it failed.
std::vector<double> childFigures(const QStringList& args) {
    QProcess p;
    p.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    p.start(QCoreApplication::applicationFilePath(), args);
    p.waitForFinished(-1);
    std::vector<double> figures;
    if (p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0)
        return figures;
    for (const QByteArray& word : p.readAllStandardOutput().simplified().split(' '))
        figures.push_back(word.toDouble());
    return figures;
}

} // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() == 5 && args[1] == QLatin1String("--child")) {
        if (args[2] == QLatin1String("read"))
            return childRead(args[3]);
        return childWindow(args[3], args[4].toInt(), args[2] == QLatin1String("start"));
    }

    struct Row {
        int photos;
        double read, readKb, window, windowKb, step, all, invert, clear, start;
    };
    std::vector<Row> rows;
    for (const int photos : kSizes) {
        const QString player = bench::fixturesDir() + QStringLiteral("/picdrain%1").arg(photos);
        if (!QFileInfo::exists(player + QStringLiteral("/Photos/Photo Database")) &&
            !bench::runProgram(bench::binDir(argv[0]) + QStringLiteral("/sample-player"),
                               {QStringLiteral("photo"), QStringLiteral("--model"), QStringLiteral("video"),
                                QStringLiteral("--album-sizes"), QString::number(photos),
                                QStringLiteral("--pictures"), QStringLiteral("64"), QStringLiteral("--out"),
                                player})) {
            std::fprintf(stderr, "cannot write the sample player of %d photos\n", photos);
            return 1;
        }
        std::vector<std::vector<double>> reads, windows, starts;
        for (int run = 0; run < kRuns; ++run) {
            // Read and window in turn, so that a busy moment of the machine falls on both.
            reads.push_back(childFigures(
                {QStringLiteral("--child"), QStringLiteral("read"), player, QString::number(photos)}));
            windows.push_back(childFigures(
                {QStringLiteral("--child"), QStringLiteral("window"), player, QString::number(photos)}));
            starts.push_back(childFigures(
                {QStringLiteral("--child"), QStringLiteral("start"), player, QString::number(photos)}));
            if (reads.back().size() != 2 || windows.back().size() != 6 || starts.back().size() != 6) {
                std::fprintf(stderr, "a run of %d photos failed\n", photos);
                return 1;
            }
        }
        auto col = [](const std::vector<std::vector<double>>& runs, size_t i) {
            std::vector<double> v;
            for (const auto& r : runs)
                v.push_back(r[i]);
            return median(v);
        };
        std::vector<double> steps;
        for (const auto& w : windows)
            steps.push_back(w[2]);
        rows.push_back({photos, col(reads, 0), col(reads, 1), col(windows, 0), col(windows, 1),
                        *std::max_element(steps.begin(), steps.end()), col(windows, 3), col(windows, 4),
                        col(windows, 5), col(starts, 0)});
    }

    for (const Row& r : rows) {
        const QByteArray n = QByteArray::number(r.photos);
        bench::printTimes(("first tiles, " + n + " photos").constData(), r.window, r.read,
                          "the database read", "(goal <= 1.5x)");
        std::printf("RESULT %-44s %9.3f ms  (the window started with the player there, its own first show"
                    " included; no goal)\n",
                    ("first tiles from the start, " + n + " photos").constData(), r.start * 1e3);
        std::printf("RESULT %-44s %9.1f MB  (the read alone %.1f MB; goal < 150 MB at 60,000)\n",
                    ("memory added, " + n + " photos").constData(), r.windowKb / 1024.0, r.readKb / 1024.0);
        std::printf("RESULT %-44s %9.3f ms  invert %.3f ms  clear %.3f ms (goal < 20 ms each)\n",
                    ("select all, " + n + " photos").constData(), r.all * 1e3, r.invert * 1e3, r.clear * 1e3);
        std::printf("RESULT %-44s %9.3f ms  (goal < 50 ms; the longest of %d runs)\n",
                    ("longest window step, " + n + " photos").constData(), r.step * 1e3, kRuns);
    }
    const Row& small = rows.front();
    const Row& large = rows.back();
    std::printf("RESULT %-44s %9.3f us  at %d: %.3f us, %.2fx per photo (goal <= 1x: linear or better)\n",
                "first tiles per photo", small.window / small.photos * 1e6, large.photos,
                large.window / large.photos * 1e6,
                (large.window / large.photos) / (small.window / small.photos));
    return 0;
}
