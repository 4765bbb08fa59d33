/*
 * Checks the messages that the list and extract commands send to the music program's window,
 * captured by RecordingReport instead of real window messages. An extraction must send only
 * WM_COPYDATA messages carrying UTF-16 text: first the total "1000", then whole-percent steps that
 * add up to it, and last a completion reading "0" or "-1". checkExtractionSequence enforces that
 * shape. Other tests cover failures that send only the completion, a probe that posts
 * MSG_MacPlayerFound only for a real player, and ExtractionProgress used directly.
 */
#include "MacImageFixture.h"

#include "Commands.h"
#include "ExtractorReport.h"
#include "TestEnv.h"

#include <gtest/gtest.h>

#include <QDir>

#include <cstdio>
#include <numeric>

using namespace extractor;
using namespace korvid::test;

namespace {

// One captured message. posted tells a post from a send, and code and data carry the copy-data
// identifier and bytes; both stay zero and empty for posted messages.
struct Message {
    bool posted = false;
    uint32_t number = 0;
    uintptr_t wParam = 0;
    intptr_t lParam = 0;
    uintptr_t code = 0;
    QByteArray data;

    QString text() const { return copyDataTextOf(data); }
};

// Keeps what the extractor would send to the music window.
class RecordingReport : public ExtractorReport {
public:
    bool post(uint32_t message, uintptr_t wParam, intptr_t lParam) override {
        // Returning true reports delivery, so the commands carry on as if a window had received
        // the message.
        messages.push_back({true, message, wParam, lParam, 0, {}});
        return true;
    }
    bool send(uint32_t message, uintptr_t wParam, intptr_t lParam, const CopyData* data) override {
        messages.push_back(
            {false, message, wParam, lParam, data ? data->dwData : 0, data ? data->bytes : QByteArray()});
        return true;
    }
    std::vector<Message> messages;
};

// Checks the shape every extraction report has and returns the step values.
std::vector<int> checkExtractionSequence(const std::vector<Message>& m, bool ok) {
    std::vector<int> steps;
    // Even a failed run must send its completion, so an empty list is itself a failure.
    EXPECT_FALSE(m.empty());
    if (m.empty())
        return steps;
    for (const Message& x : m) {
        EXPECT_FALSE(x.posted);
        EXPECT_EQ(x.number, WM_COPYDATA);
        // The window compares the text with the connecter's statuses before it looks at the code.
        for (const char* status : {"1", "2", "3", "4", "6", "7"})
            EXPECT_NE(x.text(), QLatin1String(status));
        EXPECT_EQ(x.data.size(), 2 * x.text().size() + 2) << "UTF-16 text with its terminating zero";
        EXPECT_TRUE(x.data.endsWith(QByteArray(2, '\0')));
    }
    const Message& last = m.back();
    // The completion is always last; its text is "0" for success and "-1" for failure.
    EXPECT_EQ(last.code, uintptr_t(CODE_ExtractCompleted));
    EXPECT_EQ(last.text(), ok ? QStringLiteral("0") : QStringLiteral("-1"));
    // Every message between the first and the last is a step. Each step is a whole percent, a
    // multiple of 10 out of 1000, and the returned values are increments rather than running
    // totals. With a single message the loop does nothing.
    for (size_t i = 0; i + 1 < m.size(); ++i) {
        if (i == 0) {
            EXPECT_EQ(m[i].code, uintptr_t(CODE_ExtractTotal));
            EXPECT_EQ(m[i].text(), QStringLiteral("1000"));
            continue;
        }
        EXPECT_EQ(m[i].code, uintptr_t(CODE_ExtractStep));
        bool number = false;
        steps.push_back(m[i].text().toInt(&number));
        EXPECT_TRUE(number);
        EXPECT_EQ(steps.back() % 10, 0);
        EXPECT_GT(steps.back(), 0);
    }
    return steps;
}

class ExtractionReport : public ::testing::Test {
protected:
    static void SetUpTestSuite() { image_ = new QString(writeMacImage(MacSample{})); }
    static void TearDownTestSuite() { delete image_; }

    int run(const QStringList& args, RecordingReport& report) {
        // The command's console output is thrown away; only the report is examined.
        FILE* out = std::fopen("/dev/null", "w");
        const CommandLine c = parseCommandLine(args);
        EXPECT_TRUE(c.error.isEmpty()) << qPrintable(c.error);
        const int code =
            c.kind == CommandLine::Kind::List ? runList(c, out, report) : runExtract(c, out, report);
        std::fclose(out);
        return code;
    }

    static QString* image_;
};
QString* ExtractionReport::image_ = nullptr;

TEST_F(ExtractionReport, AnExtractionSendsTheTotalStepsToTheTotalAndTheCompletionLast) {
    RecordingReport report;
    const QString out = freshDir(QStringLiteral("out"));
    ASSERT_EQ(
        run({QStringLiteral("e"), *image_, QStringLiteral("-r"), QStringLiteral("-y"), QStringLiteral("-bd"),
             QStringLiteral("-o") + out, QStringLiteral("*iPod_Control\\Music\\*")},
            report),
        0);
    const std::vector<int> steps = checkExtractionSequence(report.messages, true);
    // Since steps are increments, they must add up to exactly the total.
    EXPECT_EQ(std::accumulate(steps.begin(), steps.end(), 0), 1000);
    EXPECT_GT(steps.size(), 3u) << "progress moves file by file";
}

TEST_F(ExtractionReport, AnEmptyFileStillBringsTheProgressToTheTotal) {
    const QString tree = freshDir(QStringLiteral("tree"));
    writeAll(tree + QStringLiteral("/empty"), QByteArray());
    const QString image = freshDir(QStringLiteral("img")) + QStringLiteral("/e.img");
    ASSERT_EQ(runTool(QStringLiteral("sample-player"), {QStringLiteral("mac"), QStringLiteral("--out"), image,
                                                        QStringLiteral("--tree"), tree}),
              0);
    RecordingReport report;
    // The one zero-byte file has no bytes to count, yet the run still sends a single step worth
    // the whole 1000.
    ASSERT_EQ(
        run({QStringLiteral("e"), image, QStringLiteral("-o") + freshDir(), QStringLiteral("empty")}, report),
        0);
    EXPECT_EQ(checkExtractionSequence(report.messages, true), std::vector<int>{1000});
}

TEST_F(ExtractionReport, AFailedExtractionStillEndsWithTheCompletion) {
    const QString broken = freshDir(QStringLiteral("broken")) + QStringLiteral("/cut.img");
    // Only the first MiB of the sample is kept, which is too short for its volume.
    writeAll(broken, readAll(*image_).left(1 << 20));
    const QString notAnImage = freshDir(QStringLiteral("broken")) + QStringLiteral("/text.img");
    writeAll(notAnImage, QByteArray(4096, 'x'));
    const QString out = freshDir(QStringLiteral("out"));
    // Five ways to fail: a cut image, a file that is no image, a missing file, a pattern that
    // matches nothing, and a physical drive that the empty drive list cannot provide.
    const QStringList failing[] = {
        {QStringLiteral("e"), broken, QStringLiteral("-o") + out, QStringLiteral("*")},
        {QStringLiteral("e"), notAnImage, QStringLiteral("-o") + out, QStringLiteral("*")},
        {QStringLiteral("e"), out + QStringLiteral("/missing.img"), QStringLiteral("-o") + out,
         QStringLiteral("*")},
        {QStringLiteral("e"), *image_, QStringLiteral("-o") + out, QStringLiteral("*no such file*")},
        {QStringLiteral("e"), QStringLiteral("\\\\.\\PhysicalDrive9"), QStringLiteral("-o") + out,
         QStringLiteral("*")},
    };
    for (const QStringList& args : failing) {
        RecordingReport report;
        qputenv("KORVID_PHYSICAL_DRIVES", "");
        EXPECT_EQ(run(args, report), 1) << qPrintable(args.join(QLatin1Char(' ')));
        qunsetenv("KORVID_PHYSICAL_DRIVES");
        // Each of these failures comes before the total, so the completion is the only message.
        ASSERT_EQ(report.messages.size(), 1u) << qPrintable(args.join(QLatin1Char(' ')));
        checkExtractionSequence(report.messages, false);
    }
    EXPECT_TRUE(QDir(out).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden).isEmpty())
        << "nothing half-written is left behind";
}

TEST_F(ExtractionReport, AFileThatCannotBeWrittenFailsTheRunAfterTheOthers) {
    RecordingReport report;
    const QString out = freshDir(QStringLiteral("out"));
    // A folder with the database's name blocks writing that file. The song matched by *F01* is
    // still written, and the run then returns 1.
    QDir().mkpath(out + QStringLiteral("/iTunesDB")); // a folder where the file should go
    EXPECT_EQ(run({QStringLiteral("e"), *image_, QStringLiteral("-y"), QStringLiteral("-o") + out,
                   QStringLiteral("*iTunesDB"), QStringLiteral("*F01*")},
                  report),
              1);
    checkExtractionSequence(report.messages, false);
    EXPECT_EQ(QDir(out).entryList(QDir::Files).size(), 1) << "the song was still extracted";
}

TEST_F(ExtractionReport, AProbePostsThePlayerFoundOnlyWhenTheDatabaseIsThere) {
    RecordingReport found;
    ASSERT_EQ(run({QStringLiteral("l"), *image_}, found), 0);
    ASSERT_EQ(found.messages.size(), 1u);
    EXPECT_TRUE(found.messages[0].posted) << "a sent message would deadlock with the waiting probe";
    EXPECT_EQ(found.messages[0].number, MSG_MacPlayerFound);
    EXPECT_EQ(found.messages[0].wParam, 0u);
    EXPECT_EQ(found.messages[0].lParam, 0);

    // The same tool is used, but the tree puts iTunesDB at the volume's root instead of under
    // iPod_Control/iTunes. The probe therefore succeeds without posting anything.
    const QString tree = freshDir(QStringLiteral("tree"));
    writeAll(tree + QStringLiteral("/iTunesDB"), "not where a player keeps it");
    const QString image = freshDir(QStringLiteral("img")) + QStringLiteral("/n.img");
    ASSERT_EQ(runTool(QStringLiteral("sample-player"), {QStringLiteral("mac"), QStringLiteral("--out"), image,
                                                        QStringLiteral("--tree"), tree}),
              0);
    RecordingReport none;
    EXPECT_EQ(run({QStringLiteral("l"), image}, none), 0);
    EXPECT_TRUE(none.messages.empty());

    const QString cut = freshDir(QStringLiteral("cut")) + QStringLiteral("/cut.img");
    // Cut at 3 MiB, the image makes the probe fail with exit code 1, and nothing is posted.
    writeAll(cut, readAll(*image_).left(3 << 20));
    RecordingReport damaged;
    EXPECT_EQ(run({QStringLiteral("l"), cut}, damaged), 1);
    EXPECT_TRUE(damaged.messages.empty());
}

TEST(ExtractionProgress, CompletesOnceWhicheverWayTheRunEnds) {
    RecordingReport report;
    {
        // finish is never called, so the completion sent when p goes out of scope reports failure.
        // That is why the sequence is checked with false and four messages are expected.
        ExtractionProgress p(report);
        // Progress is sent in whole percents of 1000. The first 5 stays below one percent, the
        // second makes 10, and 990 reaches the total, so the recorded steps are 10 and 990.
        p.begin(1000);
        p.advance(5);   // half a percent: nothing yet
        p.advance(5);   // one percent
        p.advance(990); // the rest
        p.advance(10);  // beyond the total changes nothing
    }
    ASSERT_EQ(report.messages.size(), 4u);
    EXPECT_EQ(checkExtractionSequence(report.messages, false), (std::vector<int>{10, 990}));

    RecordingReport twice;
    {
        ExtractionProgress p(twice);
        // The first finish decides the result. Its "0" is the only message, and neither the second
        // call nor the destructor sends another.
        p.finish(true);
        p.finish(false);
    }
    ASSERT_EQ(twice.messages.size(), 1u);
    EXPECT_EQ(twice.messages[0].text(), QStringLiteral("0"));
}

} // namespace
