/*
 * Tests for starting a helper program by bare name through startSibling, and for waiting on and
 * reaping the ProcessHandle it returns. The helper's "args" command writes a JSON report of its
 * arguments, working folder and show command to the file named by KORVID_HELPER_OUT, and these
 * tests expect it to exit with 7. startedWith sets that variable before each start, so it must run
 * before startSibling. The other tests cover the names and folders startSibling refuses, timed and
 * untimed waits, exit codes, and what happens to a child when its handle is dropped.
 */
#include "Folders.h"
#include "HelperProcess.h"
#include "ProcessLauncher.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QThread>

#include <csignal>

using namespace korvid;
using namespace std::chrono_literals;

namespace {

const QString kHelper = QStringLiteral("platform-test-helper");

// Starts the helper's "args" report and returns what it saw.
QJsonObject startedWith(const QString& parameters, const QString& folder, int show) {
    const QString out = test::freshDir(QStringLiteral("args")) + QStringLiteral("/out.json");
    // The helper reads this variable at start, so it has to be set before startSibling for the
    // report to land in this file.
    qputenv("KORVID_HELPER_OUT", QFile::encodeName(out));
    StartResult started = startSibling(kHelper, QStringLiteral("args ") + parameters, folder, show);
    EXPECT_TRUE(started) << started.error.toStdString();
    EXPECT_EQ(started.process.wait(), 7);
    QFile f(out);
    EXPECT_TRUE(f.open(QIODevice::ReadOnly));
    return QJsonDocument::fromJson(f.readAll()).object();
}

} // namespace

TEST(StartSibling, PassesArgumentsFolderAndShowCommand) {
    const QString folder = test::freshDir(QStringLiteral("work dir"));
    const QJsonObject seen =
        startedWith(QStringLiteral("ShellExecute \"a b\" c\\\"d \"e\\\\\" *"), folder, SW_HIDE);
    // Expected split without a shell: the quoted "a b" stays one argument, \" gives a literal
    // quote, and in "e\\" the doubled backslash gives one backslash before the closing quote.
    EXPECT_EQ(seen[QStringLiteral("args")].toVariant().toStringList(),
              (QStringList{QStringLiteral("ShellExecute"), QStringLiteral("a b"), QStringLiteral("c\"d"),
                           QStringLiteral("e\\"), QStringLiteral("*")})); // no shell: the * stays
    EXPECT_EQ(seen[QStringLiteral("cwd")].toString(), QDir(folder).canonicalPath());
    EXPECT_EQ(seen[QStringLiteral("show")].toInt(), 0);
}

TEST(StartSibling, EmptyFolderMeansTheDataFolder) {
    const QJsonObject seen = startedWith(QString(), QString(), SW_SHOWNORMAL);
    EXPECT_EQ(seen[QStringLiteral("args")].toArray().size(), 0);
    // The reported folder has no trailing slash while dataFolder() ends with one, so one is
    // appended before comparing.
    EXPECT_EQ(seen[QStringLiteral("cwd")].toString() + QLatin1Char('/'), dataFolder());
    EXPECT_EQ(seen[QStringLiteral("show")].toInt(), 1);
}

TEST(StartSibling, ShowCommandIsTheDefaultWhenStartedOtherwise) {
    const QString out = test::freshDir() + QStringLiteral("/out.json");
    qputenv("KORVID_HELPER_OUT", QFile::encodeName(out));
    // Started by runTool instead of startSibling, so no show command is passed and the helper
    // reports SW_SHOWDEFAULT.
    EXPECT_EQ(test::runTool(kHelper, {QStringLiteral("args")}), 7);
    QFile f(out);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(QJsonDocument::fromJson(f.readAll()).object()[QStringLiteral("show")].toInt(),
              int(SW_SHOWDEFAULT));
}

TEST(StartSibling, RefusesWhatItCannotStart) {
    for (const QString& name :
         {QStringLiteral(""), QStringLiteral("../bin/platform-test-helper"), QStringLiteral("a/b"),
          QStringLiteral(".."), QStringLiteral("no-such-program")}) {
        const StartResult r = startSibling(name, QString(), QString(), SW_HIDE);
        EXPECT_FALSE(r) << name.toStdString();
        EXPECT_FALSE(r.error.isEmpty());
        EXPECT_FALSE(r.process.isValid());
    }
    const StartResult r =
        startSibling(kHelper, QStringLiteral("args"), QStringLiteral("/no/such/folder"), SW_HIDE);
    EXPECT_FALSE(r);
    // A start that fails over the working folder names that folder in its error.
    EXPECT_TRUE(r.error.contains(QStringLiteral("/no/such/folder")));
}

TEST(ProcessHandle, WaitsWithAndWithoutTimeLimit) {
    StartResult r = startSibling(kHelper, QStringLiteral("sleep 30"), QString(), SW_HIDE);
    ASSERT_TRUE(r);
    int code = 0;
    EXPECT_FALSE(r.process.waitFor(50ms, &code));
    EXPECT_TRUE(r.process.isValid());
    ::kill(r.process.pid(), SIGKILL);
    EXPECT_TRUE(r.process.waitFor(20s, &code));
    // A child killed by a signal reports 128 plus the signal number, so 137 for SIGKILL's 9, and
    // the reaped handle is no longer valid.
    EXPECT_EQ(code, 128 + SIGKILL);
    EXPECT_FALSE(r.process.isValid());
    EXPECT_EQ(r.process.wait(), -1); // nothing left to wait for

    StartResult usage = startSibling(kHelper, QStringLiteral("unknown-command"), QString(), SW_HIDE);
    ASSERT_TRUE(usage);
    EXPECT_EQ(usage.process.wait(), 2);
}

TEST(ProcessHandle, DroppedHandleLeavesNoZombie) {
    pid_t pid = 0;
    {
        StartResult r = startSibling(kHelper, QStringLiteral("sleep 0"), QString(), SW_HIDE);
        ASSERT_TRUE(r);
        pid = r.process.pid();
    }
    // an unreaped child would stay visible to kill() as a zombie
    EXPECT_TRUE(test::spinUntil([pid] { return ::kill(pid, 0) != 0; }));
}
