/*
 * Serves a BusWindow from the Qt event loop of its thread. A QSocketNotifier on the bus's poll
 * descriptor calls handleReady, which passes incoming messages to the window procedure. send runs
 * that same procedure on the owning thread for callers on any thread.
 */
#include "QtBusWindow.h"

#include <QSocketNotifier>
#include <QThread>

namespace korvid {

QtBusWindow::QtBusWindow(const QString& className, const QString& title, WindowProc proc, QObject* parent)
    : QObject(parent) {
    // WM_DESTROY may be handled deep inside a send; the signal goes out from the event loop.
    auto withSignal = [this, proc = std::move(proc)](quint32 msg, quint64 wParam, qint64 lParam,
                                                     const CopyData& payload) -> qint64 {
        const qint64 result = proc ? proc(msg, wParam, lParam, payload) : 0;
        // destroyRequested is queued only after the procedure has handled WM_DESTROY, so receivers
        // run later from the event loop rather than inside the dispatch.
        if (msg == WM_DESTROY)
            QMetaObject::invokeMethod(this, &QtBusWindow::destroyRequested, Qt::QueuedConnection);
        return result;
    };
    window_ = BusWindow::create(className, title, std::move(withSignal), &error_);
    // Without a registered window no notifier is made, and handle and send return 0.
    if (!window_)
        return;
    notifier_ = new QSocketNotifier(window_->pollDescriptor(), QSocketNotifier::Read, this);
    connect(notifier_, &QSocketNotifier::activated, this, [this] { window_->handleReady(); });
}

QtBusWindow::~QtBusWindow() {
    delete notifier_; // before the descriptor it watches goes
    notifier_ = nullptr;
}

WindowHandle QtBusWindow::handle() const {
    return window_ ? window_->handle() : 0;
}

qint64 QtBusWindow::dispatchHere(quint32 msg, quint64 wParam, qint64 lParam, const CopyData& payload) {
    return window_ ? window_->dispatch(msg, wParam, lParam, payload) : 0;
}

qint64 QtBusWindow::send(quint32 msg, quint64 wParam, qint64 lParam, const CopyData& payload) {
    if (QThread::currentThread() == thread())
        return dispatchHere(msg, wParam, lParam, payload);
    qint64 result = 0;
    // The calling thread blocks until the lambda has run, so capturing its locals by reference
    // holds for the call.
    QMetaObject::invokeMethod(
        this, [&] { result = dispatchHere(msg, wParam, lParam, payload); }, Qt::BlockingQueuedConnection);
    return result;
}

} // namespace korvid
