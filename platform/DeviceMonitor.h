#pragma once

#include "WindowMessages.h"

#include <QObject>
#include <QPointer>
#include <QSet>
#include <QString>

class QSocketNotifier;
class QTimer;

namespace korvid {

class QtBusWindow;

// Watches for drives and disks coming and going, the stand-in for the system's device
// notifications: a mount of a block device (or below /media, /run/media) or a whole-disk block
// device appearing gives DBT_DEVICEARRIVAL (0x8000), one disappearing DBT_DEVICEREMOVECOMPLETE
// (0x8004). One look at the system gives at most one of each, the removal first.
//
// With KORVID_DRIVES set, its folders take the place of the mounts: a listed folder appearing
// or vanishing counts; with KORVID_PHYSICAL_DRIVES set, its image files take the place of the
// disks. (Those are checked four times a second; the mount table is watched with poll on
// /proc/self/mounts, disks through kernel device events and a look every two seconds.)
//
//     auto* monitor = new korvid::DeviceMonitor(this);
//     monitor->deliverTo(busWindow); // WM_DEVICECHANGE into the window's procedure
//
// Lives on a thread with an event loop (the GUI thread); starts watching when constructed.
class DeviceMonitor : public QObject {
    Q_OBJECT
public:
    explicit DeviceMonitor(QObject* parent = nullptr);
    ~DeviceMonitor() override;

    // Each event also goes to `window` as WM_DEVICECHANGE with the event in wParam.
    void deliverTo(QtBusWindow* window);

    // Looks at the system now (the watchers call it; tests may too).
    void rescan();

Q_SIGNALS:
    void deviceChange(quint64 event);

private:
    QSet<QString> snapshot() const;
    void drainKernelEvents();

    bool drivesOverridden_ = false;
    bool disksOverridden_ = false;
    QSet<QString> known_;
    int mountsFd_ = -1;
    int ueventFd_ = -1;
    QSocketNotifier* mountsNotifier_ = nullptr;
    QSocketNotifier* ueventNotifier_ = nullptr;
    QTimer* timer_ = nullptr;
    QPointer<QtBusWindow> window_;
};

} // namespace korvid
