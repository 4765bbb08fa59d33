// The photo window with an iPod touch on the simulated dock and the real picbridge:
//   - a camera roll of 2,000 thumbnails, from the plug to every camera tile made (goal < 3 s);
//   - the export of 200 full-size camera JPEGs against `cp` of the same files (goal >= 0.8x);
//   - an iOS 15 touch with a camera roll of 1,000 HEIC pictures of 8 megapixels: the plug to
//     every tile's picture, and the longest the window's thread was kept from its events
//     meanwhile (goal: never more than 50 ms).

#include "BenchSupport.h"
#include "DizTileView.h"
#include "Folders.h"
#include "FrmMain.h"
#include "FrmReport.h"
#include "HeicRoll.h"
#include "MessageBus.h"
#include "PhotoProtocol.h"
#include "Prompter.h"
#include "ShellOpener.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>

#include <unistd.h>

using namespace korvid;

namespace {

struct NoShell : ShellOpener {
    bool openUrl(const QUrl&) override { return true; }
};

QString gWork;
QString gBin;
const QString kTouch = QStringLiteral("iPod-touch");

// A staged dock of its own per device, plugged by moving the touch into the live dock folder.
struct StagedTouch {
    QString stage;
    QString live;
    QString name = kTouch;
    void plug() const {
        QFile::rename(stage + u'/' + name + QStringLiteral(".ini"),
                      live + u'/' + name + QStringLiteral(".ini"));
        QFile::rename(stage + u'/' + name, live + u'/' + name);
    }
    void unplug() const {
        QFile::rename(live + u'/' + name, stage + u'/' + name);
        QFile::rename(live + u'/' + name + QStringLiteral(".ini"),
                      stage + u'/' + name + QStringLiteral(".ini"));
    }
};

StagedTouch stageTouch(const QString& name, int camera, int originalWidth) {
    StagedTouch t{gWork + u'/' + name, gWork + QStringLiteral("/live-dock")};
    if (!QFileInfo::exists(t.stage + u'/' + kTouch) &&
        !bench::runProgram(gBin + QStringLiteral("/sample-player"),
                           {QStringLiteral("touch-dock"), t.stage, QStringLiteral("--songs"),
                            QStringLiteral("1"), QStringLiteral("--playlists"), QStringLiteral("0"),
                            QStringLiteral("--max-size"), QStringLiteral("10000"), QStringLiteral("--camera"),
                            QString::number(camera), QStringLiteral("--original-width"),
                            QString::number(originalWidth)}))
        std::abort();
    QDir(t.live).removeRecursively();
    QDir().mkpath(t.live);
    return t;
}

// Runs the event loop as the window would, sleeping between events: a loop that spun here
// would take a core from the connecter.
bool waitFor(const std::function<bool()>& done, int ms) {
    QElapsedTimer clock;
    clock.start();
    QEventLoop loop;
    QTimer check;
    check.setInterval(1);
    QObject::connect(&check, &QTimer::timeout, [&] {
        if (done() || clock.elapsed() > ms)
            loop.quit();
    });
    check.start();
    if (!done())
        loop.exec();
    return done();
}

void clearCopies() {
    QDir(dataFolder() + QStringLiteral("camera")).removeRecursively();
    QDir().mkpath(dataFolder() + QStringLiteral("camera"));
}

// A window whose connecter runs, the touch not yet plugged.
std::unique_ptr<photo::TFormMain> openWindow(ScriptedPrompter& prompter, NoShell& shell) {
    auto form = std::make_unique<photo::TFormMain>(&prompter, &shell);
    form->controller().TimerLoadData().setInterval(0);
    form->show();
    if (!waitFor([] { return MessageBus::findWindow(photo::kConnecterClass, photo::kConnecterTitle) != 0; },
                 10000))
        std::abort();
    return form;
}

void closeWindow(std::unique_ptr<photo::TFormMain>& form) {
    form->close();
    form.reset();
    waitFor([] { return MessageBus::findWindow(photo::kConnecterClass, photo::kConnecterTitle) == 0; },
            10000);
}

// A fresh window, the touch plugged, its first view and then its camera roll loaded; `clock`
// (when given) starts at the plug.
std::unique_ptr<photo::TFormMain> plugAndShowCamera(const StagedTouch& touch, ScriptedPrompter& prompter,
                                                    NoShell& shell, int tiles, QElapsedTimer* clock) {
    clearCopies();
    auto form = openWindow(prompter, shell);
    int loads = 0;
    const QMetaObject::Connection counting =
        QObject::connect(&form->controller(), &photo::MainController::tilesLoaded, [&] { ++loads; });
    if (clock)
        clock->start();
    touch.plug();
    if (!waitFor([&] { return loads >= 1; }, 60000))
        std::abort();
    form->controller().ChangeView(QStringLiteral("ButtonCamera"));
    if (!waitFor([&] { return loads >= 2; }, 60000) || form->ImagesBox->TileCount() != tiles)
        std::abort();
    QObject::disconnect(counting);
    return form;
}

void BM_camera_roll_2000(benchmark::State& state) {
    const StagedTouch touch = stageTouch(QStringLiteral("touch-camera2000"), 2000, 64);
    for (auto _ : state) {
        ScriptedPrompter prompter;
        NoShell shell;
        QElapsedTimer clock;
        auto form = plugAndShowCamera(touch, prompter, shell, 2000, &clock);
        state.SetIterationTime(double(clock.nsecsElapsed()) * 1e-9);
        closeWindow(form);
        touch.unplug();
    }
}

QString gOut;
QStringList gOriginals;

void BM_export_200(benchmark::State& state) {
    const StagedTouch touch = stageTouch(QStringLiteral("touch-export200"), 200, 2592);
    ScriptedPrompter prompter;
    NoShell shell;
    auto form = plugAndShowCamera(touch, prompter, shell, 200, nullptr);
    form->controller().SelectAllClick();
    // The report closes as soon as it shows: the export has ended then.
    QTimer closer;
    closer.setInterval(2);
    QObject::connect(&closer, &QTimer::timeout, [&] {
        if (form->formReport()->isVisible())
            form->formReport()->reject();
    });
    closer.start();
    int ended = 0;
    QObject::connect(&form->controller(), &photo::MainController::exportEnded, [&] { ++ended; });
    for (auto _ : state) {
        QDir(gOut).removeRecursively();
        QDir().mkpath(gOut);
        form->controller().SavePath = gOut;
        const int before = ended;
        QElapsedTimer clock;
        clock.start();
        form->controller().CopyOutPhoto();
        if (!waitFor([&] { return ended > before; }, 600000) ||
            QDir(gOut).entryList(QDir::Files).size() != 200)
            std::abort();
        state.SetIterationTime(double(clock.nsecsElapsed()) * 1e-9);
    }
    closeWindow(form);
    touch.unplug();
    // The same files for cp, where the unplugged touch keeps them.
    gOriginals.clear();
    for (int i = 1; i <= 200; ++i) {
        const QString name = QStringLiteral("IMG_%1").arg(i, 4, 10, QLatin1Char('0'));
        const QString dir = touch.stage + u'/' + kTouch + QStringLiteral("/DCIM/100APPLE/");
        for (const char* ext : {".JPG", ".PNG", ".MOV"})
            if (QFileInfo::exists(dir + name + QLatin1String(ext)))
                gOriginals << dir + name + QLatin1String(ext);
    }
}

void BM_cp_200(benchmark::State& state) {
    for (auto _ : state) {
        QDir(gOut).removeRecursively();
        QDir().mkpath(gOut);
        QElapsedTimer clock;
        clock.start();
        if (!bench::runProgram(QStringLiteral("cp"), QStringList(gOriginals) << gOut))
            std::abort();
        state.SetIterationTime(double(clock.nsecsElapsed()) * 1e-9);
    }
}

// The iOS 15 touch of the sample writer with the 1,000 HEIC pictures as its camera roll.
StagedTouch stageHeicTouch() {
    StagedTouch t{gWork + QStringLiteral("/touch-heic1000"), gWork + QStringLiteral("/live-dock"),
                  QStringLiteral("iPod-touch-ios15")};
    const QString roll = t.stage + u'/' + t.name + QStringLiteral("/DCIM/100APPLE");
    if (!QFileInfo::exists(roll + QStringLiteral("/IMG_1000.HEIC"))) {
        if (!bench::runProgram(gBin + QStringLiteral("/sample-player"),
                               {QStringLiteral("touch-dock"), t.stage, QStringLiteral("--songs"),
                                QStringLiteral("1"), QStringLiteral("--playlists"), QStringLiteral("0"),
                                QStringLiteral("--modern"), QStringLiteral("ios15"),
                                QStringLiteral("--modern-camera"), QStringLiteral("1")}))
            std::abort();
        QDir(roll).removeRecursively();
        QDir().mkpath(roll);
        const QString pictures = bench::heicRoll();
        for (const QString& name : QDir(pictures).entryList({QStringLiteral("*.HEIC")}, QDir::Files))
            if (::link(QFile::encodeName(pictures + u'/' + name).constData(),
                       QFile::encodeName(roll + u'/' + name).constData()) != 0 &&
                !QFile::copy(pictures + u'/' + name, roll + u'/' + name))
                std::abort();
    }
    QDir().mkpath(t.live);
    return t;
}

double gHeicListed = 0;
double gHeicAll = 0;
double gHeicLongestBlock = 0;

void BM_heic_roll_1000(benchmark::State& state) {
    const StagedTouch touch = stageHeicTouch();
    for (auto _ : state) {
        ScriptedPrompter prompter;
        NoShell shell;
        clearCopies();
        auto form = openWindow(prompter, shell);
        photo::MainController& c = form->controller();
        // A tick every millisecond: the longest gap between two is the longest the window's
        // thread did not get to its events.
        QElapsedTimer sinceTick;
        qint64 longest = 0;
        QTimer tick;
        tick.setInterval(1);
        QObject::connect(&tick, &QTimer::timeout, [&] { longest = std::max(longest, sinceTick.restart()); });
        int loads = 0;
        QObject::connect(&c, &photo::MainController::tilesLoaded, [&] { ++loads; });
        QElapsedTimer clock;
        clock.start();
        sinceTick.start();
        tick.start();
        touch.plug();
        if (!waitFor([&] { return loads >= 1; }, 600000))
            std::abort();
        c.ChangeView(QStringLiteral("ButtonCamera"));
        if (!waitFor([&] { return loads >= 2; }, 60000) ||
            form->ImagesBox->TileCount() != bench::kHeicRollPictures)
            std::abort();
        gHeicListed = clock.nsecsElapsed() * 1e-9;
        // Every tile's picture asked for, as a scroll through the whole roll would.
        int next = 0;
        if (!waitFor(
                [&] {
                    while (next < bench::kHeicRollPictures &&
                           (!c.tilePicture(next).isNull() || c.tileUnreadable(next)))
                        ++next;
                    return next == bench::kHeicRollPictures;
                },
                600000))
            std::abort();
        gHeicAll = double(clock.nsecsElapsed()) * 1e-9;
        state.SetIterationTime(gHeicAll);
        tick.stop();
        gHeicLongestBlock = double(longest);
        if (c.thumbnails().unreadableCount() != 0)
            state.SkipWithError("a tile was unreadable");
        closeWindow(form);
        touch.unplug();
    }
}

BENCHMARK(BM_camera_roll_2000)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(1);
BENCHMARK(BM_export_200)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(1);
BENCHMARK(BM_cp_200)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(1);
BENCHMARK(BM_heic_roll_1000)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(1)->Repetitions(1);

} // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    gWork = bench::workDir() + QStringLiteral("/picdrain-touch");
    // The window's data folder (its fetched copies, its settings) stays inside the bench's own.
    qputenv("XDG_DATA_HOME", QFile::encodeName(gWork + QStringLiteral("/data")));
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(gWork + QStringLiteral("/config")));
    QApplication app(argc, argv);
    gBin = bench::binDir(argv[0]);
    gOut = gWork + QStringLiteral("/out");
    // No drive players, the simulated dock the touches are plugged into.
    QDir().mkpath(gWork + QStringLiteral("/no-drives"));
    qputenv("KORVID_DRIVES", QFile::encodeName(gWork + QStringLiteral("/no-drives")));
    qputenv("KORVID_DEVICE_BACKEND", "simulated");
    qputenv("KORVID_SIMULATED_DEVICES", QFile::encodeName(gWork + QStringLiteral("/live-dock")));
    QDir().mkpath(gWork + QStringLiteral("/live-dock"));
    const bench::MedianReporter r = bench::runAll(argc, argv);
    std::printf("RESULT %-44s %9.3f ms (goal < 3000 ms)\n", "camera roll of 2,000: plug to all tiles",
                r.seconds("BM_camera_roll_2000") * 1e3);
    bench::printRatio("200 full-size camera JPEGs: export vs cp", r.seconds("BM_export_200"),
                      r.seconds("BM_cp_200"), "cp");
    std::printf("RESULT %-44s %9.3f ms (the arrival copies every picture)\n",
                "1,000 HEIC camera pictures: plug to tiles", gHeicListed * 1e3);
    std::printf("RESULT %-44s %9.3f ms\n", "1,000 HEIC: plug to every tile's picture", gHeicAll * 1e3);
    std::printf("RESULT %-44s %9.1f ms (goal <= 50 ms)\n", "1,000 HEIC: longest window-thread block",
                gHeicLongestBlock);
    std::printf("RESULT %-44s %d files, %.1f MiB\n", "camera originals exported", int(gOriginals.size()), [] {
        qint64 total = 0;
        for (const QString& f : gOriginals)
            total += QFileInfo(f).size();
        return double(total) / 1048576.0;
    }());
    return 0;
}
