/*
 * Points a DeviceMonitor at folders named in KORVID_DRIVES and an image file named in
 * KORVID_PHYSICAL_DRIVES. It checks that each of these appearing or going away gives one
 * deviceChange with DBT_DEVICEARRIVAL or DBT_DEVICEREMOVECOMPLETE. It also checks that the same
 * codes reach a bus window's procedure as the wParam of WM_DEVICECHANGE. What exists at the start
 * raises no event.
 */
#include "DeviceMonitor.h"
#include "HelperProcess.h"
#include "QtBusWindow.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>

using namespace korvid;
using korvid::test::EnvGuard;

TEST(DeviceMonitor, ListedFoldersAndImagesComingAndGoing) {
    const QString base = test::freshDir(QStringLiteral("dock"));
    const QString player1 = base + QStringLiteral("/player1");
    const QString player2 = base + QStringLiteral("/player2");
    const QString image = base + QStringLiteral("/mac.img");
    QDir().mkpath(player1);
    // The list is colon-separated, and player2 does not exist yet, so only player1 is there at the
    // start.
    EnvGuard drives("KORVID_DRIVES", QFile::encodeName(player1 + QLatin1Char(':') + player2));
    EnvGuard disks("KORVID_PHYSICAL_DRIVES", QFile::encodeName(image));

    std::vector<quint64> toWindow;
    // The procedure records only the wParam of WM_DEVICECHANGE messages and ignores every other
    // message.
    QtBusWindow window(QStringLiteral("TFormMain"), QStringLiteral("korvidtunedrain"),
                       [&](quint32 msg, quint64 w, qint64, const CopyData&) -> qint64 {
                           if (msg == WM_DEVICECHANGE)
                               toWindow.push_back(w);
                           return 0;
                       });
    ASSERT_TRUE(window.isRegistered());
    DeviceMonitor monitor;
    monitor.deliverTo(&window);
    std::vector<quint64> events;
    QObject::connect(&monitor, &DeviceMonitor::deviceChange, [&](quint64 e) { events.push_back(e); });

    // what is there at the start is no event
    QCoreApplication::processEvents();
    // A forced look at the start state, which must match the baseline and so report nothing.
    monitor.rescan();
    EXPECT_TRUE(events.empty());

    QDir().mkpath(player2);
    // No rescan is called here, so the event has to come from the monitor noticing on its own.
    ASSERT_TRUE(test::spinUntil([&] { return events.size() == 1; }));
    EXPECT_EQ(events.back(), DBT_DEVICEARRIVAL);

    QDir(player1).removeRecursively();
    ASSERT_TRUE(test::spinUntil([&] { return events.size() == 2; }));
    EXPECT_EQ(events.back(), DBT_DEVICEREMOVECOMPLETE);

    QFile f(image);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.close();
    ASSERT_TRUE(test::spinUntil([&] { return events.size() == 3; }));
    EXPECT_EQ(events.back(), DBT_DEVICEARRIVAL);

    // one look that sees a removal and an arrival reports both, the removal first
    QFile::remove(image);
    QDir().mkpath(player1);
    // Both changes are made before this one rescan, and it reports them at once, so no waiting is
    // needed for the count to reach five.
    monitor.rescan();
    ASSERT_EQ(events.size(), 5u);
    EXPECT_EQ(events[3], DBT_DEVICEREMOVECOMPLETE);
    EXPECT_EQ(events[4], DBT_DEVICEARRIVAL);

    EXPECT_EQ(toWindow, events); // the window's procedure got the same, as WM_DEVICECHANGE
}
