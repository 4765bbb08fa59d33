/*
 * Detects drives and disks coming and going by comparing snapshots. Each snapshot is a set of text
 * keys for the visible mounts (or override folders) and the whole disks. rescan compares a new
 * snapshot with the last one, held in known_, which the constructor fills so that only later
 * changes are reported. The mount-table notifier and the timer call rescan directly; the kernel
 * socket reaches it through drainKernelEvents. Each change is emitted and also forwarded to the
 * window given to deliverTo.
 */
#include "DeviceMonitor.h"

#include "Drives.h"
#include "MountTable.h"
#include "QtBusWindow.h"

#include <QFile>
#include <QFileInfo>
#include <QSocketNotifier>
#include <QTimer>

#include <fcntl.h>
#include <linux/netlink.h>
#include <sys/socket.h>
#include <unistd.h>

namespace korvid {

namespace {

// Timer periods in milliseconds. The short one applies while an override must be polled; the long
// one is a backstop beside the notifiers.
constexpr int kOverrideInterval = 250;
constexpr int kDiskInterval = 2000;

int openKernelEvents() {
    // The socket is non-blocking, so the drain loop stops on an empty queue. A -1 result leaves
    // the disks to the timer alone.
    const int fd = ::socket(AF_NETLINK, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, NETLINK_KOBJECT_UEVENT);
    if (fd < 0)
        return -1;
    sockaddr_nl addr{};
    addr.nl_family = AF_NETLINK;
    addr.nl_groups = 1; // kernel events
    if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

} // namespace

DeviceMonitor::DeviceMonitor(QObject* parent) : QObject(parent) {
    drivesOverridden_ = qEnvironmentVariableIsSet("KORVID_DRIVES");
    disksOverridden_ = qEnvironmentVariableIsSet("KORVID_PHYSICAL_DRIVES");
    known_ = snapshot();

    if (!drivesOverridden_) {
        mountsFd_ = ::open("/proc/self/mounts", O_RDONLY | O_CLOEXEC);
        if (mountsFd_ >= 0) {
            // /proc/self/mounts reports a change through poll's priority condition rather than
            // through readability, hence the Exception type.
            mountsNotifier_ = new QSocketNotifier(mountsFd_, QSocketNotifier::Exception, this);
            connect(mountsNotifier_, &QSocketNotifier::activated, this, &DeviceMonitor::rescan);
        }
    }
    if (!disksOverridden_) {
        ueventFd_ = openKernelEvents();
        if (ueventFd_ >= 0) {
            ueventNotifier_ = new QSocketNotifier(ueventFd_, QSocketNotifier::Read, this);
            connect(ueventNotifier_, &QSocketNotifier::activated, this, &DeviceMonitor::drainKernelEvents);
        }
    }
    timer_ = new QTimer(this);
    timer_->setInterval(drivesOverridden_ || disksOverridden_ ? kOverrideInterval : kDiskInterval);
    connect(timer_, &QTimer::timeout, this, &DeviceMonitor::rescan);
    timer_->start();
}

DeviceMonitor::~DeviceMonitor() {
    // The notifiers are deleted before their descriptors are closed, so none watches a closed
    // descriptor.
    delete mountsNotifier_;
    delete ueventNotifier_;
    if (mountsFd_ >= 0)
        ::close(mountsFd_);
    if (ueventFd_ >= 0)
        ::close(ueventFd_);
}

void DeviceMonitor::deliverTo(QtBusWindow* window) {
    window_ = window;
}

QSet<QString> DeviceMonitor::snapshot() const {
    QSet<QString> items;
    if (drivesOverridden_) {
        for (const QString& dir : removableDrives())
            items.insert(QStringLiteral("drive:") + dir);
    } else {
        for (const MountEntry& m : readMountTable()) {
            // Keys carry major:minor as well as the mount point, so a different device mounted at
            // the same place still changes the set. A major of 0 counts only below the media
            // folders.
            if (m.major != 0 || m.mountPoint.startsWith(QLatin1String("/media/")) ||
                m.mountPoint.startsWith(QLatin1String("/run/media/")))
                items.insert(QStringLiteral("mount:%1:%2:%3").arg(m.major).arg(m.minor).arg(m.mountPoint));
        }
    }
    for (const QString& disk : physicalDrives())
        items.insert(QStringLiteral("disk:") + disk);
    return items;
}

void DeviceMonitor::drainKernelEvents() {
    char buf[8192];
    bool blockEvent = false;
    for (;;) {
        // Every queued message is read before rescanning, so a burst of events costs a single
        // rescan.
        const ssize_t n = ::recv(ueventFd_, buf, sizeof buf, MSG_DONTWAIT);
        if (n <= 0)
            break;
        // "add@/devices/.../block/sdb" and friends; details are read from sysfs by the rescan
        if (QByteArray::fromRawData(buf, int(n)).contains("/block/"))
            blockEvent = true;
    }
    if (blockEvent)
        rescan();
}

void DeviceMonitor::rescan() {
    const QSet<QString> now = snapshot();
    if (now == known_)
        return;
    const bool removed = !(known_ - now).isEmpty();
    const bool arrived = !(now - known_).isEmpty();
    known_ = now;
    // A slot on deviceChange, or the window, may delete this monitor. self is therefore checked
    // before any member, window_ included, is touched again.
    QPointer<DeviceMonitor> self(this);
    for (const auto& [happened, event] :
         {std::pair{removed, DBT_DEVICEREMOVECOMPLETE}, std::pair{arrived, DBT_DEVICEARRIVAL}}) {
        if (!happened || !self)
            continue;
        Q_EMIT deviceChange(event);
        if (self && window_)
            window_->send(WM_DEVICECHANGE, event, 0);
    }
}

} // namespace korvid
