// A touch export whose connecter stops answering: the stop ends it within its wait, the late
// answer of the photo it gave up on is not taken for the next export's, and that next export
// runs whole. The connecter here is a stand-in on its own thread that holds a request until the
// test lets it go, so that "stuck" does not depend on how slow anything is.

#include "DockFixture.h"
#include "PhotoFixture.h"

#include "Folders.h"
#include "MessageBus.h"
#include "PhotoProtocol.h"
#include "QtBusWindow.h"
#include "QtPrinters.h"

#include <QFileInfo>
#include <QSignalSpy>
#include <QTest>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace phototest {
namespace {

// A connecter window that writes a small file for each camera request and answers "2"; while
// `hold` is set it keeps the request until `release`.
class HeldConnecter {
public:
    HeldConnecter() {
        thread_ = std::thread([this] {
            auto window = korvid::BusWindow::create(
                photo::kConnecterClass, photo::kConnecterTitle,
                [this](quint32 msg, quint64, qint64, const korvid::CopyData& d) -> qint64 {
                    if (msg == korvid::WM_COPYDATA)
                        serve(d.data);
                    return 0;
                });
            {
                const std::lock_guard<std::mutex> lock(mutex_);
                up_ = window != nullptr;
                started_ = true;
            }
            changed_.notify_all();
            if (window)
                window->exec();
        });
        std::unique_lock<std::mutex> lock(mutex_);
        changed_.wait(lock, [this] { return started_; });
    }
    ~HeldConnecter() {
        release();
        if (up_)
            korvid::MessageBus::sendMessage(
                korvid::MessageBus::findWindow(photo::kConnecterClass, photo::kConnecterTitle),
                korvid::WM_DESTROY, 1, 1, std::chrono::seconds(5));
        thread_.join();
    }
    bool up() const { return up_; }
    void hold() { held_ = true; }
    void release() {
        {
            const std::lock_guard<std::mutex> lock(mutex_);
            held_ = false;
        }
        changed_.notify_all();
    }
    int requests() const { return requests_; }
    int answers() const { return answers_; }

private:
    void serve(const QByteArray& request) {
        ++requests_;
        {
            std::unique_lock<std::mutex> lock(mutex_);
            changed_.wait(lock, [this] { return !held_; });
        }
        const qsizetype split = request.indexOf("&^###$$");
        if (split > 0) {
            QFile out(QFile::decodeName(request.mid(split + 7).chopped(1)));
            if (out.open(QIODevice::WriteOnly))
                out.write("a picture from the iPod touch");
        }
        korvid::MessageBus::sendCopyData(
            korvid::MessageBus::findWindow(photo::kMainWindowClass, photo::kMainWindowTitle), 0,
            {0, QByteArray("2", 2)}, std::chrono::seconds(10));
        ++answers_;
    }

    std::thread thread_;
    std::mutex mutex_;
    std::condition_variable changed_;
    bool started_ = false;
    bool up_ = false;
    std::atomic<bool> held_{false};
    std::atomic<int> requests_{0};
    std::atomic<int> answers_{0};
};

// No drive player, and two camera thumbnails where the connecter leaves them.
void twoCameraThumbnails() {
    resetPhotoSettings();
    qputenv("KORVID_DRIVES", korvid::test::freshDir(QStringLiteral("no-drives")).toUtf8());
    const QString camera = korvid::dataFolder() + QStringLiteral("camera/");
    QDir(camera).removeRecursively();
    QDir().mkpath(camera);
    QImage thumb(55, 55, QImage::Format_RGB32);
    thumb.fill(Qt::darkCyan);
    for (const char* name : {"100APPLESLASHIMG_0001.JPG", "100APPLESLASHIMG_0002.JPG"})
        ASSERT_TRUE(thumb.save(camera + QLatin1String(name), "JPG"));
}

TEST(ConnecterStall, AStopEndsAStuckExportAndTheLateAnswerIsNotTakenForTheNext) {
    twoCameraThumbnails();

    RecordingView view;
    korvid::ScriptedPrompter prompter;
    RecordingOpener shell;
    photo::MainController c(view, prompter, shell);
    c.TimerLoadData().setInterval(0);
    c.StopTimer().setInterval(50);
    korvid::QtBusWindow bus(photo::kMainWindowClass, photo::kMainWindowTitle,
                            [&c](quint32 m, quint64 w, qint64 l, const korvid::CopyData& d) -> qint64 {
                                return c.busProc(m, w, l, d);
                            });
    HeldConnecter connecter;
    ASSERT_TRUE(connecter.up());
    const QString out = korvid::test::freshDir(QStringLiteral("stall-out"));
    c.SavePath = out;

    QSignalSpy loaded(&c, &photo::MainController::tilesLoaded);
    c.connecterMessage(QStringLiteral("filelist5#"));
    ASSERT_TRUE(loaded.wait(10000));
    loaded.clear();
    c.ChangeView(QStringLiteral("ButtonCamera"));
    ASSERT_EQ(c.tiles().count(), 2);

    // The connecter takes the first request and does not answer.
    connecter.hold();
    c.SelectAllClick();
    QSignalSpy ended(&c, &photo::MainController::exportEnded);
    c.CopyOutPhoto();
    for (int t = 0; t < 10000 && connecter.requests() == 0; t += 5)
        QTest::qWait(5);
    ASSERT_EQ(connecter.requests(), 1);
    c.StopClick();
    ASSERT_TRUE(ended.wait(5000)) << "the stop did not end the export";
    EXPECT_FALSE(c.Copying);
    EXPECT_EQ(view.notifier.last(), QStringLiteral("Copy Terminated. 0 of 2 photos copied"));
    EXPECT_EQ(view.lastReport.ending, photo::ExportReport::Ending::Stopped);
    ASSERT_EQ(view.lastReport.items.size(), 1);
    EXPECT_TRUE(view.lastReport.items[0].failed);

    // Its answer comes late, then a new export of one photo runs.
    connecter.release();
    for (int t = 0; t < 10000 && connecter.answers() == 0; t += 5)
        QTest::qWait(5);
    ASSERT_EQ(connecter.answers(), 1);
    QTest::qWait(20);
    EXPECT_TRUE(QDir(out).entryList(QDir::Files).isEmpty()) << "the photo given up on was written";
    c.ClearSelectClick();
    c.SelectTile(1);
    ended.clear();
    c.CopyOutPhoto();
    ASSERT_TRUE(ended.wait(10000));
    EXPECT_EQ(connecter.requests(), 2);
    EXPECT_EQ(view.lastReport.ending, photo::ExportReport::Ending::Finished);
    EXPECT_EQ(view.lastReport.written, 1);
    EXPECT_EQ(QDir(out).entryList(QDir::Files), QStringList{QStringLiteral("100APPLEIMG_0002")});
    EXPECT_EQ(view.notifier.last(), QStringLiteral("Copy Finished."));
    qunsetenv("KORVID_DRIVES");
}

// A touch export whose connecter window is not there: the report said "Copy finished" and the
// notifier cut the reason short.
TEST(ConnecterStall, AnExportWithoutTheConnecterFailsAndSaysWhy) {
    twoCameraThumbnails();
    RecordingView view;
    korvid::ScriptedPrompter prompter;
    RecordingOpener shell;
    photo::MainController c(view, prompter, shell);
    c.TimerLoadData().setInterval(0);
    c.SavePath = korvid::test::freshDir(QStringLiteral("no-connecter-out"));
    QSignalSpy loaded(&c, &photo::MainController::tilesLoaded);
    c.connecterMessage(QStringLiteral("filelist5#"));
    ASSERT_TRUE(loaded.wait(10000));
    c.ChangeView(QStringLiteral("ButtonCamera"));
    ASSERT_EQ(c.tiles().count(), 2);
    c.SelectAllClick();
    QSignalSpy ended(&c, &photo::MainController::exportEnded);
    c.CopyOutPhoto();
    ASSERT_TRUE(ended.wait(10000));
    EXPECT_FALSE(c.Copying);
    EXPECT_EQ(view.notifier.last(), QStringLiteral("Copy failed: photo connecter not running"));
    EXPECT_EQ(view.lastReport.ending, photo::ExportReport::Ending::Failed);
    EXPECT_EQ(view.lastReport.written, 0);
    EXPECT_TRUE(QDir(c.SavePath).entryList(QDir::Files).isEmpty());
    // The export started the connecter on finding none; its window comes once the process is
    // up, long after the request found nobody. It goes with the window.
    for (int t = 0;
         t < 10000 && !korvid::MessageBus::findWindow(photo::kConnecterClass, photo::kConnecterTitle);
         t += 10)
        QTest::qWait(10);
    c.FormClose();
    EXPECT_TRUE(korvid::test::waitGone(photo::kConnecterClass, photo::kConnecterTitle));
    qunsetenv("KORVID_DRIVES");
}

} // namespace
} // namespace phototest
