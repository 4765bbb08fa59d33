#include "SingleInstance.h"
#include "HelperProcess.h"

#include <gtest/gtest.h>

#include <QDeadlineTimer>
#include <QFileInfo>
#include <QThread>

#include <csignal>

using namespace korvid;
using test::HelperProcess;

namespace {

// The kernel may let a lock go a moment after it reports its holder's end, so a test that ends a
// holder waits for the lock; one that a live process kept (an inherited descriptor, say) never
// comes free within the wait.
bool lockFreesWithin(const QString& name, int ms) {
    QDeadlineTimer deadline(ms);
    while (!SingleInstance(name).acquired()) {
        if (deadline.hasExpired())
            return false;
        QThread::msleep(10);
    }
    return true;
}

} // namespace

TEST(SingleInstance, SecondProcessIsToldAlreadyRunning) {
    const QString name = QStringLiteral("Korvid iPod Copy");
    auto first = std::make_unique<HelperProcess>(QStringList{QStringLiteral("lock"), name});
    ASSERT_EQ(first->lineStartingWith(""), QByteArray("acquired"));

    HelperProcess second({QStringLiteral("lock"), name});
    EXPECT_EQ(second.lineStartingWith(""), QByteArray("already running"));
    EXPECT_EQ(second.finish(), 3);
    SingleInstance here(name);
    EXPECT_TRUE(here.alreadyRunning());
    EXPECT_FALSE(here.acquired());

    // another name is another lock
    HelperProcess other({QStringLiteral("lock"), QStringLiteral("Korvid iPod Copy/photos")});
    EXPECT_EQ(other.lineStartingWith(""), QByteArray("acquired"));

    // the lock goes with its process, however that ends
    first->process().kill();
    first->finish();
    first.reset();
    EXPECT_TRUE(lockFreesWithin(name, 5000));
    HelperProcess third({QStringLiteral("lock"), name});
    EXPECT_EQ(third.lineStartingWith(""), QByteArray("acquired"));
}

TEST(SingleInstance, ReleasedWithTheObjectAndNotInherited) {
    const QString name = QStringLiteral("inherit");
    {
        SingleInstance mine(name);
        ASSERT_TRUE(mine.acquired()) << mine.errorString().toStdString();
        EXPECT_TRUE(QFileInfo::exists(SingleInstance::lockFileName(name)));
    }
    // A holder starts a long-lived program and ends: the program must not keep the lock.
    HelperProcess holder(
        {QStringLiteral("lock"), name, QStringLiteral("--spawn-sleeper"), QStringLiteral("--exit")});
    const qint64 sleeper = holder.valueOf("sleeper").toLongLong();
    ASSERT_GT(sleeper, 0);
    EXPECT_EQ(holder.finish(), 0);
    EXPECT_TRUE(lockFreesWithin(name, 5000));
    ::kill(pid_t(sleeper), SIGKILL);
}
