#include "MusicProtocol.h"
#include "TCopyThread.h"
#include "TestEnv.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMutex>

#include <unistd.h>

using namespace music;

namespace {

struct Report {
    quint32 msg;
    quint64 wParam;
    QString text;
};

QByteArray pattern(qint64 size, int seed) {
    QByteArray b(size, Qt::Uninitialized);
    for (qint64 i = 0; i < size; ++i)
        b[i] = char((i * 7 + seed * 13 + (i >> 10)) & 0xFF);
    return b;
}

QByteArray readAll(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

struct Job {
    QString player = korvid::test::freshDir(QStringLiteral("src"));
    QString target = korvid::test::freshDir(QStringLiteral("dst"));
    QStringList input, output, names;
    QVector<Report> reports;
    QMutex lock;
    std::function<void(TCopyThread&, const Report&)> hook;
    std::function<void(TCopyThread&)> beforeStart;
    TCopyThread::FreeSpace freeSpace;

    // A source of `size` bytes (-1: missing) to be written as `name`.
    void add(const QString& name, qint64 size) {
        const QString source =
            player + QLatin1Char('/') + QString::number(input.size()) + QStringLiteral(".mp3");
        if (size >= 0) {
            QFile f(source);
            EXPECT_TRUE(f.open(QIODevice::WriteOnly));
            f.write(pattern(size, int(input.size())));
        }
        input << source;
        output << target + QLatin1Char('/') + name + QStringLiteral(".mp3");
        names << name;
    }

    void run() {
        TCopyThread* self = nullptr;
        TCopyThread thread(
            [&](quint32 msg, quint64 wParam, const QString& text) {
                Report r{msg, wParam, text};
                {
                    QMutexLocker l(&lock);
                    reports << r;
                }
                if (hook)
                    hook(*self, r);
            },
            freeSpace);
        self = &thread;
        thread.SetInputPath(&input);
        thread.SetOutputPath(&output);
        thread.SetFileNames(&names);
        if (beforeStart)
            beforeStart(thread);
        thread.start();
        ASSERT_TRUE(thread.wait(60000));
        currentFile = thread.CurrentFile();
        currentComplete = thread.CurrentFileComplete();
    }

    QStringList texts() const {
        QStringList t;
        for (const Report& r : reports)
            if (r.msg == WM_SHOW_TEXT)
                t << r.text;
        return t;
    }
    qint64 progressSum() const {
        qint64 sum = 0;
        for (const Report& r : reports)
            if (r.msg == WM_PROGRESS_STEP)
                sum += qint64(r.wParam);
        return sum;
    }
    quint64 finish() const { return reports.isEmpty() ? 0 : reports.last().wParam; }

    QString currentFile;
    bool currentComplete = false;
};

TEST(CopyThread, CopiesWhatIsThereAndMarksWhatIsNot) {
    Job job;
    job.add(QStringLiteral("One"), 5000000);
    job.add(QStringLiteral("Two"), -1);
    job.add(QStringLiteral("Three"), 1234);
    job.run();

    EXPECT_EQ(job.output, (QStringList{job.target + QStringLiteral("/One.mp3"),
                                       QStringLiteral(" This song not found in your iPod"),
                                       job.target + QStringLiteral("/Three.mp3")}));
    EXPECT_EQ(readAll(job.output[0]), pattern(5000000, 0));
    EXPECT_EQ(readAll(job.output[2]), pattern(1234, 2));
    EXPECT_EQ(job.texts(), (QStringList{QStringLiteral("Copying 1 of 3 files "),
                                        QStringLiteral("Copying 3 of 3 files ")}));
    EXPECT_EQ(job.progressSum(), 450); // the whole job fills the bar once
    EXPECT_EQ(job.reports.last().msg, WM_PROGRESS_FINISH);
    EXPECT_EQ(job.finish(), 1u);
}

TEST(CopyThread, StopDuringTheSecondOfFourFiles) {
    Job job;
    for (const char* name : {"A", "B", "C", "D"})
        job.add(QString::fromLatin1(name), 4 * TCopyThread::kBlockSize + 17);
    job.hook = [&](TCopyThread& t, const Report& r) {
        if (r.msg == WM_PROGRESS_STEP && job.texts().size() == 2)
            t.SetForceTerminate(true); // a block of the second file has been written
    };
    job.run();

    EXPECT_EQ(job.output[0], job.target + QStringLiteral("/A.mp3"));
    EXPECT_EQ(job.output.mid(1),
              (QStringList{QStringLiteral(" Copy Terminated."), QStringLiteral(" Copy terminated."),
                           QStringLiteral(" Copy terminated.")}));
    EXPECT_EQ(job.finish(), 2u);
    EXPECT_EQ(job.currentFile, job.target + QStringLiteral("/B.mp3"));
    EXPECT_FALSE(job.currentComplete); // the window deletes it
    EXPECT_EQ(readAll(job.output[0]), pattern(4 * TCopyThread::kBlockSize + 17, 0));
    EXPECT_FALSE(QFileInfo::exists(job.target + QStringLiteral("/C.mp3")));
}

TEST(CopyThread, FileLargerThanTheFreeSpaceIsLeftEmptyAndTheRestGoesOn) {
    Job job;
    job.add(QStringLiteral("Small"), 1000);
    job.add(QStringLiteral("Big"), 100000);
    job.add(QStringLiteral("Small"), 2000); // same title: written as Small(1)
    job.freeSpace = [](const QString&) {
        return qint64(50000);
    };
    job.run();

    EXPECT_EQ(job.output, (QStringList{job.target + QStringLiteral("/Small.mp3"),
                                       QStringLiteral(" Diskspace is not enough, please recopy the file."),
                                       job.target + QStringLiteral("/Small(1).mp3")}));
    EXPECT_EQ(QFileInfo(job.target + QStringLiteral("/Big.mp3")).size(), 0);
    EXPECT_EQ(readAll(job.output[2]), pattern(2000, 2));
    EXPECT_EQ(job.progressSum(), 450);
    EXPECT_EQ(job.finish(), 1u);
}

TEST(CopyThread, AStopAskedForBeforeTheThreadRunsIsKept) {
    Job job;
    job.add(QStringLiteral("One"), 1000);
    job.add(QStringLiteral("Two"), 2000);
    job.beforeStart = [](TCopyThread& t) {
        t.SetForceTerminate(true);
    };
    job.run();

    EXPECT_EQ(job.output,
              (QStringList{QStringLiteral(" Copy terminated."), QStringLiteral(" Copy terminated.")}));
    EXPECT_EQ(job.finish(), 2u);
    EXPECT_TRUE(QDir(job.target).isEmpty());
}

// Targets that are taken, or that are not one plain name, are never written through: a link
// lying in wait, a name cut short at a NUL, a way out of the folder.
TEST(CopyThread, ATargetIsCreatedNewOrNotAtAll) {
    Job job;
    const QString base = korvid::test::freshDir(QStringLiteral("escape"));
    job.target = base + QStringLiteral("/dst");
    const QString outside = base + QStringLiteral("/outside");
    ASSERT_TRUE(QDir().mkpath(job.target) && QDir().mkpath(outside));
    const QString victim = outside + QStringLiteral("/victim");
    ASSERT_EQ(::symlink(QFile::encodeName(victim).constData(),
                        QFile::encodeName(job.target + QStringLiteral("/Link.mp3")).constData()),
              0);
    {
        QFile keep(job.target + QStringLiteral("/Keep.mp3"));
        ASSERT_TRUE(keep.open(QIODevice::WriteOnly));
        keep.write("precious");
    }
    const struct {
        QString planned, result;
    } cases[] = {
        {job.target + QStringLiteral("/Link.mp3"), job.target + QStringLiteral("/Link(1).mp3")},
        {job.target + QStringLiteral("/Keep.mp3") + QChar(0) + QStringLiteral("x.mp3"),
         QStringLiteral(" Copy failed: Invalid argument")},
        {job.target + QStringLiteral("/../Escaped.mp3"), QStringLiteral(" Copy failed: Invalid argument")},
        {job.target + QStringLiteral("/"), QStringLiteral(" Copy failed: Invalid argument")},
    };
    for (const auto& c : cases) {
        job.add(QStringLiteral("x"), 3000);
        job.output.last() = c.planned;
    }
    job.run();

    for (int i = 0; i < int(std::size(cases)); ++i)
        EXPECT_EQ(job.output[i], cases[i].result) << i;
    EXPECT_EQ(readAll(job.target + QStringLiteral("/Link(1).mp3")), pattern(3000, 0));
    EXPECT_FALSE(QFileInfo::exists(victim));
    EXPECT_EQ(readAll(job.target + QStringLiteral("/Keep.mp3")), QByteArray("precious"));
    const auto entries = [](const QString& dir) {
        return QDir(dir).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    };
    EXPECT_EQ(entries(base), (QStringList{QStringLiteral("dst"), QStringLiteral("outside")}));
    EXPECT_TRUE(entries(outside).isEmpty());
    EXPECT_EQ(entries(job.target), (QStringList{QStringLiteral("Keep.mp3"), QStringLiteral("Link(1).mp3"),
                                                QStringLiteral("Link.mp3")}));
}

TEST(CopyThread, AShortWriteIsAFailureAndLeavesNoTruncatedFile) {
    const QString dir = korvid::test::freshDir(QStringLiteral("short"));
    QFile big(dir + QStringLiteral("/big.mp3")), small(dir + QStringLiteral("/small.mp3"));
    ASSERT_TRUE(big.open(QIODevice::WriteOnly) && small.open(QIODevice::WriteOnly));
    big.write(pattern(300000, 1));
    small.write(pattern(50000, 2));
    big.close();
    small.close();
    QByteArray out, err;
    const int code = korvid::test::runTool(QStringLiteral("copy-job-runner"),
                                           {QStringLiteral("--fsize"), QStringLiteral("100000"),
                                            big.fileName(), dir + QStringLiteral("/Big copy.mp3"),
                                            small.fileName(), dir + QStringLiteral("/Small copy.mp3")},
                                           &out, &err);
    ASSERT_EQ(code, 0) << err.toStdString();
    const QStringList lines = QString::fromUtf8(out).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    ASSERT_EQ(lines.size(), 3);
    EXPECT_TRUE(lines[0].startsWith(QStringLiteral(" Copy failed: "))) << lines[0].toStdString();
    EXPECT_FALSE(QFileInfo::exists(dir + QStringLiteral("/Big copy.mp3")));
    EXPECT_EQ(lines[1], dir + QStringLiteral("/Small copy.mp3"));
    EXPECT_EQ(readAll(lines[1]), pattern(50000, 2));
    EXPECT_EQ(lines[2], QStringLiteral("finish=1"));
}

} // namespace
