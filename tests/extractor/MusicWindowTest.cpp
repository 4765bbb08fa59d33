// The extractor program reporting to a music window of this test process over the message bus.

#include "BusReport.h"
#include "ExtractorReport.h"
#include "MacImageFixture.h"
#include "QtBusWindow.h"
#include "TestEnv.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QEventLoop>
#include <QProcess>
#include <QTimer>

#include <functional>
#include <map>
#include <optional>

using namespace korvid::test;

namespace {

struct Received {
    quint32 msg = 0;
    quint64 wParam = 0;
    qint64 lParam = 0;
    korvid::CopyData payload;
};

// The data the music window reads: a NUL-terminated UTF-16 text, here in Qt's own encoding.
QByteArray utf16z(const QString& text) {
    return QByteArray(reinterpret_cast<const char*>(text.utf16()), (text.size() + 1) * 2);
}

Received copyData(quint64 code, const QString& text) {
    return {korvid::WM_COPYDATA, 0, 0, {code, utf16z(text)}};
}

void expectSame(const Received& got, const Received& want, size_t index) {
    EXPECT_EQ(got.msg, want.msg) << "message " << index;
    EXPECT_EQ(got.wParam, want.wParam) << "message " << index;
    EXPECT_EQ(got.lParam, want.lParam) << "message " << index;
    EXPECT_EQ(got.payload.dwData, want.payload.dwData) << "message " << index;
    EXPECT_EQ(got.payload.data.toHex(' '), want.payload.data.toHex(' ')) << "message " << index;
}

void expectMessages(const std::vector<Received>& got, const std::vector<Received>& want) {
    ASSERT_EQ(got.size(), want.size());
    for (size_t i = 0; i < got.size(); ++i)
        expectSame(got[i], want[i], i);
}

// The music window as the extractor looks for it.
class MusicWindow {
public:
    MusicWindow()
        : window_(QStringLiteral("TFormMain"), QStringLiteral("korvidtunedrain"),
                  [this](quint32 m, quint64 w, qint64 l, const korvid::CopyData& d) -> qint64 {
                      got.push_back({m, w, l, d});
                      if (onMessage)
                          onMessage(got.back());
                      return 0;
                  }) {
        EXPECT_TRUE(window_.isRegistered()) << qPrintable(window_.errorString());
    }

    std::vector<Received> got;
    // Runs inside the window's handler, as the music window's own reaction would.
    std::function<void(const Received&)> onMessage;

private:
    korvid::QtBusWindow window_;
};

void serveFor(int ms) {
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

// One run of the extractor program while the event loop serves the window.
class ExtractorRun {
public:
    ExtractorRun(const QStringList& args, const QString& workingFolder = QString(),
                 const std::optional<QString>& physicalDrives = std::nullopt) {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        if (physicalDrives)
            env.insert(QStringLiteral("KORVID_PHYSICAL_DRIVES"), *physicalDrives);
        process.setProcessEnvironment(env);
        if (!workingFolder.isEmpty())
            process.setWorkingDirectory(workingFolder);
        process.start(binDir() + QStringLiteral("/AppleMobileBackup"), args);
    }

    // Serves the window until the program has ended and `messages` have arrived (a posted one
    // may be taken in after the end), then a while longer, in which nothing more may come.
    // Returns the exit code, -1 when the program did not end by itself.
    int finish(const MusicWindow& window, size_t messages) {
        {
            QEventLoop loop;
            QObject::connect(&process, &QProcess::finished, &loop, &QEventLoop::quit);
            QTimer::singleShot(60000, &loop, &QEventLoop::quit);
            if (process.state() != QProcess::NotRunning)
                loop.exec();
        }
        if (process.state() != QProcess::NotRunning) {
            ADD_FAILURE() << "the extractor did not end";
            process.kill();
            process.waitForFinished();
            return -1;
        }
        for (int i = 0; i < 200 && window.got.size() < messages; ++i)
            serveFor(50);
        serveFor(200);
        out = QString::fromUtf8(process.readAllStandardOutput());
        err = QString::fromUtf8(process.readAllStandardError());
        return process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    }

    // The lines that show a person what went to the window.
    QStringList printedReports() const {
        QStringList r;
        for (const QString& line : out.split(QLatin1Char('\n')))
            if (line.startsWith(QLatin1String("report: ")))
                r << line.mid(8);
        return r;
    }

    QProcess process;
    QString out;
    QString err;
};

// Every file in the folder, hidden ones included, with its bytes.
std::map<QString, QByteArray> folderContents(const QString& folder) {
    std::map<QString, QByteArray> files;
    const QDir dir(folder);
    for (const QString& name : dir.entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden))
        files[name] = readAll(dir.filePath(name));
    return files;
}

class ExtractorOnTheBus : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        image_ = new QString(writeMacImage(MacSample{}));
        // Drive 1 holds no volume, drive 2 is too short for one, drive 3 is the player, drive 4
        // is not there, drives 5 and 6 are not listed.
        const QString drives = freshDir(QStringLiteral("drives"));
        writeAll(drives + QStringLiteral("/one.img"), QByteArray(1 << 20, '\0'));
        writeAll(drives + QStringLiteral("/two.img"), QByteArray("short"));
        drives_ = new QString(drives + QStringLiteral("/one.img:") + drives + QStringLiteral("/two.img:") +
                              *image_ + QStringLiteral(":") + drives + QStringLiteral("/gone.img"));
    }
    static void TearDownTestSuite() {
        delete image_;
        delete drives_;
    }

    static QString* image_;
    static QString* drives_;
};
QString* ExtractorOnTheBus::image_ = nullptr;
QString* ExtractorOnTheBus::drives_ = nullptr;

QString physicalDrive(int n) {
    return QStringLiteral("\\\\.\\PhysicalDrive%1").arg(n);
}

TEST_F(ExtractorOnTheBus, TheProbeOfSixDrivesPostsOnlyForThePlayerOnDriveThree) {
    for (int n = 1; n <= 6; ++n) {
        MusicWindow window;
        ExtractorRun run({QStringLiteral("l"), physicalDrive(n)}, QString(), *drives_);
        // The music program waits for each probe without handling messages: the probe has to
        // end without the window, and the window takes its report afterwards.
        EXPECT_TRUE(run.process.waitForFinished(60000)) << n;
        const size_t expected = n == 3 ? 1 : 0;
        EXPECT_EQ(run.finish(window, expected), n == 3 ? 0 : 1) << n << qPrintable(run.err);
        if (n == 3) {
            expectMessages(window.got, {{0x0502, 0, 0, {}}});
            EXPECT_EQ(run.printedReports(),
                      QStringList{
                          QStringLiteral("post 0x0502 wParam=0 lParam=0 to TFormMain \"korvidtunedrain\"")});
            EXPECT_TRUE(run.out.startsWith(QStringLiteral("Drive: ") + *image_ + QLatin1Char('\n')))
                << "drive 3 is the third entry";
        } else {
            EXPECT_TRUE(window.got.empty()) << n;
            EXPECT_TRUE(run.err.startsWith(QLatin1String("ERROR: "))) << n << qPrintable(run.err);
        }
    }
}

TEST_F(ExtractorOnTheBus, TheDatabaseExtractionReportsCompletionOnceTheDatabaseIsComplete) {
    const QString installed = freshDir(QStringLiteral("installed"));
    MusicWindow window;
    std::map<QString, QByteArray> atCompletion;
    window.onMessage = [&](const Received& m) {
        if (m.msg == korvid::WM_COPYDATA && m.payload.dwData == 102)
            atCompletion = folderContents(installed); // what DealWithCOMPLETED would find
    };
    // The music program's command line, split by Windows rules: -o"./" arrives as -o./
    ExtractorRun run({QStringLiteral("e"), physicalDrive(3), QStringLiteral("-r"), QStringLiteral("-y"),
                      QStringLiteral("-bd"), QStringLiteral("-o./"),
                      QStringLiteral("*iPod_Control\\iTunes\\iTunesDB"),
                      QStringLiteral("*iPod_Control\\iTunes\\iTunesCDB")},
                     installed, *drives_);
    ASSERT_EQ(run.finish(window, 3), 0) << qPrintable(run.err);
    // One small file: the total, one step to it, the completion; texts with their terminator.
    expectMessages(window.got, {copyData(100, QStringLiteral("1000")), copyData(101, QStringLiteral("1000")),
                                copyData(102, QStringLiteral("0"))});
    EXPECT_EQ(window.got[0].payload.cbData(), 10u);
    EXPECT_EQ(window.got[2].payload.cbData(), 4u);
    const QByteArray database =
        MacSample{}.expectedFiles().at(QStringLiteral("iPod_Control/iTunes/iTunesDB")).bytes;
    EXPECT_EQ(atCompletion, (std::map<QString, QByteArray>{{QStringLiteral("iTunesDB"), database}}));
    EXPECT_EQ(run.printedReports().size(), 3);
}

TEST_F(ExtractorOnTheBus, EveryFailedRunEndsWithTheFailedCompletionOnly) {
    const QString out = freshDir(QStringLiteral("out"));
    const struct {
        QStringList args;
        int code;
    } cases[] = {
        {{QStringLiteral("e"), physicalDrive(4), QStringLiteral("-o") + out, QStringLiteral("*")},
         1}, // file gone
        {{QStringLiteral("e"), physicalDrive(7), QStringLiteral("-o") + out, QStringLiteral("*")},
         1}, // not listed
        {{QStringLiteral("e"), physicalDrive(1), QStringLiteral("-o") + out, QStringLiteral("*")},
         1}, // no volume
        {{QStringLiteral("e"), *image_, QStringLiteral("-o") + out, QStringLiteral("*no such file*")}, 1},
        {{QStringLiteral("e"), *image_, QStringLiteral("-q")}, 2}, // bad command line
    };
    for (const auto& c : cases) {
        MusicWindow window;
        ExtractorRun run(c.args, QString(), *drives_);
        EXPECT_EQ(run.finish(window, 1), c.code) << qPrintable(c.args.join(QLatin1Char(' ')));
        expectMessages(window.got, {copyData(102, QStringLiteral("-1"))});
        if (!window.got.empty()) {
            EXPECT_EQ(window.got[0].payload.cbData(), 6u);
        }
    }
    EXPECT_TRUE(folderContents(out).empty());
}

// The total first, steps of whole tens that add up to the total, the completion "0" last.
void expectWholeProgress(const std::vector<Received>& got) {
    ASSERT_GE(got.size(), 3u);
    expectSame(got.front(), copyData(100, QStringLiteral("1000")), 0);
    expectSame(got.back(), copyData(102, QStringLiteral("0")), got.size() - 1);
    int sum = 0;
    for (size_t i = 1; i + 1 < got.size(); ++i) {
        const Received& m = got[i];
        EXPECT_EQ(m.msg, korvid::WM_COPYDATA);
        EXPECT_EQ(m.payload.dwData, 101u) << i;
        const QString text = extractor::copyDataTextOf(m.payload.data);
        EXPECT_EQ(m.payload.data, utf16z(text)) << i;
        const int step = text.toInt();
        EXPECT_TRUE(step > 0 && step % 10 == 0) << qPrintable(text);
        sum += step;
    }
    EXPECT_EQ(sum, 1000);
    EXPECT_GT(got.size(), 5u) << "progress moves song by song";
}

// A window that stops answering, at three points of a run: its thread never comes back to the
// bus while the extractor runs, it is busy on the last step, or it shows the copy report modally
// inside the completion's handler. The extractor waits one time-out, then ends as it would
// have; what it sent reaches the window in order when the window serves again.
TEST_F(ExtractorOnTheBus, AWindowThatStopsAnsweringCostsOneTimeOutAndLosesNothing) {
    std::map<QString, QByteArray> songs;
    for (const auto& [path, file] : MacSample{}.expectedFiles())
        if (path.startsWith(QLatin1String("iPod_Control/Music/")))
            songs[path.section(QLatin1Char('/'), -1)] = file.bytes;
    ASSERT_EQ(songs.size(), size_t(MacSample{}.songs));

    enum class Stuck { WhileRunning, OnLastStep, OnCompletion };
    const int timeout = int(extractor::BusReport::kSendTimeout.count());
    for (const Stuck stuck : {Stuck::WhileRunning, Stuck::OnLastStep, Stuck::OnCompletion}) {
        SCOPED_TRACE(int(stuck));
        const QString target = freshDir(QStringLiteral("target"));
        MusicWindow window;
        ExtractorRun* running = nullptr;
        int progress = 0;
        bool endedWhileStuck = false;
        std::map<QString, QByteArray> atCompletion;
        window.onMessage = [&](const Received& m) {
            if (m.payload.dwData == 101)
                progress += extractor::copyDataTextOf(m.payload.data).toInt();
            if ((stuck == Stuck::OnLastStep && m.payload.dwData == 101 && progress == 1000) ||
                (stuck == Stuck::OnCompletion && m.payload.dwData == 102))
                endedWhileStuck = running->process.waitForFinished(4 * timeout);
            if (m.payload.dwData == 102)
                atCompletion = folderContents(target);
        };
        ExtractorRun run({QStringLiteral("e"), *image_, QStringLiteral("-r"), QStringLiteral("-y"),
                          QStringLiteral("-bd"), QStringLiteral("-o") + target,
                          QStringLiteral("*iPod_Control\\Music\\*")});
        running = &run;
        if (stuck == Stuck::WhileRunning) // no event loop here: nothing is read from the window's socket
            endedWhileStuck = run.process.waitForFinished(12 * timeout);
        ASSERT_EQ(run.finish(window, 0), 0) << qPrintable(run.err);
        for (int i = 0; i < 200 && (window.got.empty() || window.got.back().payload.dwData != 102); ++i)
            serveFor(50);
        EXPECT_TRUE(endedWhileStuck) << "the extractor waited for a window that did not answer";
        EXPECT_TRUE(run.err.contains(QLatin1String("did not answer"))) << qPrintable(run.err);
        EXPECT_EQ(atCompletion, songs) << "every song complete under its own name before the completion";
        expectWholeProgress(window.got);
    }
}

} // namespace
