#include "SingleInstance.h"
#include "HelperProcess.h"

#include <gtest/gtest.h>

#include <QFileInfo>

#include <csignal>

using namespace korvid;
using test::HelperProcess;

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
    SingleInstance after(name);
    EXPECT_TRUE(after.acquired());
    ::kill(pid_t(sleeper), SIGKILL);
}
