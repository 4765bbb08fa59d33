#pragma once

// The suite's programs find each other as windows, by class name and title, and exchange
// numbered messages with them. A window is a Unix stream socket in <runtime folder>/windows/
// (mode 0700); a connection from a process of another user is refused.
//
// A headless program (a connecter):
//
//     auto window = korvid::BusWindow::create(u"tunedrainconnecter"_s, u"tunedrainconnecter"_s,
//                                             windowProcedure, &error);
//     if (!window) return 0;
//     ...
//     return window->exec();          // until a WM_DESTROY has been handled
//
// and between the chunks of a long transfer, so that a stop or a close gets through:
//
//     korvid::MessageBus::pump();
//
// A GUI program gives its main window a QtBusWindow (QtBusWindow.h), which receives through the
// Qt event loop. Anyone sends:
//
//     WindowHandle gui = MessageBus::findWindow(u"TFormMain"_s, u"korvidtunedrain"_s);
//     MessageBus::sendCopyData(gui, window->handle(), {0, QByteArray("6\0\0\0", 4)});
//
// Threads: a window belongs to the thread that creates it, and only that thread runs its
// procedure. While a thread waits in sendMessage or sendCopyData, messages *sent* to its own
// windows are handled (so two programs can send to each other at the same time without
// deadlock); messages *posted* to them wait until the thread pumps or returns to its loop.

#include "WindowMessages.h"

#include <QList>
#include <QString>

#include <chrono>
#include <memory>

namespace korvid {

struct SendResult {
    enum class Status {
        Ok,
        NoWindow, // no such window, or it went away before it answered
        TimedOut, // it did not answer within the time-out
        Refused,  // the window belongs to another user
        Failed,   // anything else (no runtime folder, a payload above the limit)
    };
    Status status = Status::Failed;
    qint64 result = 0; // the procedure's result when Ok

    bool ok() const { return status == Status::Ok; }
    explicit operator bool() const { return ok(); }
};

class MessageBus {
public:
    static constexpr std::chrono::milliseconds kNoTimeout = std::chrono::milliseconds::max();

    // A live window with this class and title (exact texts), the most recently created one
    // when there are several; 0 when there is none. Entries left by ended processes are
    // removed on the way.
    static WindowHandle findWindow(const QString& className, const QString& title);
    // All of them, newest first.
    static QList<WindowHandle> findWindows(const QString& className, const QString& title);
    static bool isWindow(WindowHandle window);

    // Delivers a message and waits until the window's procedure has returned, giving its result.
    // Fails at once when the window is not there or goes away meanwhile; with a time-out, gives
    // up when there is no answer by then (the message may still be handled later). A send to a
    // window of the calling thread calls its procedure directly.
    static SendResult sendMessage(WindowHandle window, quint32 msg, quint64 wParam, qint64 lParam,
                                  std::chrono::milliseconds timeout = kNoTimeout);
    // WM_COPYDATA: `wParam` is by custom the sender's own window (0 when it has none).
    static SendResult sendCopyData(WindowHandle window, quint64 wParam, const CopyData& data,
                                   std::chrono::milliseconds timeout = kNoTimeout);
    // Queues a message and returns without waiting for it to be handled. False when the window
    // is not there (or has not taken anything from its queue for 10 seconds).
    static bool postMessage(WindowHandle window, quint32 msg, quint64 wParam, qint64 lParam);

    // Handles what has arrived for the calling thread's windows, posted messages included;
    // waits up to `wait` when nothing has. Returns the number of messages handled.
    static int pump(std::chrono::milliseconds wait = std::chrono::milliseconds(0));
};

namespace bus {
struct WindowCore;
}

// A window on the bus, registered while the object lives. Create it on the thread that is to
// run its procedure, and destroy it there (not from inside its own procedure).
class BusWindow {
public:
    // Registers a window; nullptr with the reason in *error when it cannot be.
    static std::unique_ptr<BusWindow> create(const QString& className, const QString& title, WindowProc proc,
                                             QString* error = nullptr);
    ~BusWindow();
    BusWindow(const BusWindow&) = delete;
    BusWindow& operator=(const BusWindow&) = delete;

    WindowHandle handle() const;
    QString className() const;
    QString title() const;

    // The message loop of a headless program: handles messages until a WM_DESTROY has been
    // handled (by whatever route), then returns 0.
    int exec();

    // True once a WM_DESTROY has been handled. From then on the window is no longer found by
    // findWindow; messages already on their way are still handled while the thread pumps.
    bool destroyRequested() const;

    // Calls the procedure now, on the owning thread (what a send from that thread does).
    qint64 dispatch(quint32 msg, quint64 wParam, qint64 lParam, const CopyData& payload = {});

    // For event-loop adapters: a descriptor that is readable while messages wait, and the call
    // that handles them (posted ones included). QtBusWindow uses these.
    int pollDescriptor() const;
    int handleReady();

private:
    explicit BusWindow(std::shared_ptr<bus::WindowCore> core);
    std::shared_ptr<bus::WindowCore> core_;
};

} // namespace korvid
