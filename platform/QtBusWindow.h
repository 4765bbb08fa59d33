#pragma once

#include "MessageBus.h"

#include <QObject>

#include <memory>

class QSocketNotifier;

namespace korvid {

// A bus window served by the Qt event loop of the thread that creates it (a GUI program's main
// thread). Messages from other processes arrive through a QSocketNotifier and go to the window
// procedure; the program's own worker threads reach the same procedure with send(), and so do
// tests. A form keeps one as a member:
//
//     bus_ = new korvid::QtBusWindow(u"TFormMain"_s, u"korvidtunedrain"_s,
//                                    [this](quint32 m, quint64 w, qint64 l, const korvid::CopyData& d) {
//                                        return windowProc(m, w, l, d);
//                                    }, this);
//     if (!bus_->isRegistered()) log(bus_->errorString());
class QtBusWindow : public QObject {
    Q_OBJECT
public:
    QtBusWindow(const QString& className, const QString& title, WindowProc proc, QObject* parent = nullptr);
    ~QtBusWindow() override;

    bool isRegistered() const { return window_ != nullptr; }
    QString errorString() const { return error_; }
    WindowHandle handle() const; // 0 when not registered

    // Runs the window procedure on the window's thread and returns its result: directly when
    // called there, otherwise as a blocking queued call (the calling thread waits until the
    // window's thread has run it). Pointers passed in wParam or lParam stay valid for the call.
    // A worker must not call this while the window's thread waits for that worker.
    qint64 send(quint32 msg, quint64 wParam, qint64 lParam, const CopyData& payload = {});

Q_SIGNALS:
    // A WM_DESTROY has been handled; the window is no longer found by findWindow.
    void destroyRequested();

private:
    qint64 dispatchHere(quint32 msg, quint64 wParam, qint64 lParam, const CopyData& payload);

    std::unique_ptr<BusWindow> window_;
    QSocketNotifier* notifier_ = nullptr;
    QString error_;
};

} // namespace korvid
