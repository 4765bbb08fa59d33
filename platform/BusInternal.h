#pragma once

// Private to the message bus's own files: BusRegistry (this process's windows, where every
// window's socket is, finding windows), BusReceiver (a window's connections, its procedure and
// the waits that serve it), BusSender (a thread's connections to windows) and BusWindow.
// Programs use MessageBus.h.

#include "BusFrame.h"
#include "MessageBus.h"

#include <QByteArray>
#include <QString>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <pthread.h>
#include <sys/types.h>
#include <thread>
#include <unistd.h>
#include <unordered_map>
#include <vector>

namespace korvid::bus {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

constexpr size_t kReadChunk = 65536;

class Deadline {
public:
    explicit Deadline(milliseconds timeout) {
        if (timeout != MessageBus::kNoTimeout)
            at_ = Clock::now() + std::max(timeout, milliseconds(0));
    }
    bool passed() const { return at_ && Clock::now() >= *at_; }
    // For poll(): -1 without a time-out, else the milliseconds left, rounded up.
    int pollTimeout() const {
        if (!at_)
            return -1;
        const auto left = std::chrono::ceil<milliseconds>(*at_ - Clock::now()).count();
        return int(std::clamp<long long>(left, 0, 60000));
    }

private:
    std::optional<Clock::time_point> at_;
};

inline char* readBuffer() {
    // Bytes are copied into a decoder before anything can run, so nested calls may share it.
    thread_local std::vector<char> buffer(kReadChunk);
    return buffer.data();
}

// Descriptors are closed from destructors, the cached connections' ones at thread exit too. A
// thread a device library ends by cancelling it would act on the cancel inside close(), which
// unwinds out of a destructor and ends the process; the close is never a cancellation point.
inline void closeFd(int& fd) {
    if (fd >= 0) {
        int cancelState = 0;
        ::pthread_setcancelstate(PTHREAD_CANCEL_DISABLE, &cancelState);
        ::close(fd);
        ::pthread_setcancelstate(cancelState, nullptr);
    }
    fd = -1;
}

// One accepted connection of a window.
struct Incoming {
    int fd = -1;
    BusFrameDecoder decoder;
    bool senderGone = false; // the sender closed its end: no replies, but its frames count
    Clock::time_point lastByte = Clock::now();
    qsizetype counted = 0; // decoder bytes included in the window's `buffered`
    ~Incoming() { closeFd(fd); }
};

// What a post carries: never a payload.
struct PostedMessage {
    quint32 msg = 0;
    quint64 wParam = 0;
    qint64 lParam = 0;
};

struct WindowCore {
    WindowHandle handle = 0;
    QString className;
    QString title;
    QByteArray socketPath;
    std::thread::id owner;
    WindowProc proc;
    int listenFd = -1;
    int epollFd = -1; // the listening socket and the connections: what a waiting send watches
    int wakeFd = -1;  // written when posted messages wait in `posted`
    int outerFd = -1; // epollFd and wakeFd together: what a loop watches
    int timerFd = -1; // in epollFd: fires when a connection may have stalled halfway
    bool wakePending = false;
    std::unordered_map<int, std::shared_ptr<Incoming>> incoming;
    qsizetype buffered = 0; // bytes the decoders of `incoming` hold
    std::optional<Clock::time_point> sweepAt;
    std::deque<PostedMessage> posted;
    // read by finders on other threads of the process
    std::atomic<bool> listed{false};
    std::atomic<bool> destroyRequested{false};
    std::atomic<bool> closed{false};

    void closeAll() {
        closed = true;
        for (auto& [fd, conn] : incoming)
            closeFd(conn->fd);
        incoming.clear();
        closeFd(listenFd);
        closeFd(wakeFd);
        closeFd(epollFd);
        closeFd(outerFd);
        closeFd(timerFd);
    }
    ~WindowCore() { closeAll(); }
};

// --- BusRegistry.cpp ------------------------------------------------------------------------

// Lists a window of this process (it counts as live from then on), and takes it off the list.
void addWindow(const std::shared_ptr<WindowCore>& w);
void dropWindow(const std::shared_ptr<WindowCore>& w);
// The calling thread's windows that are not closed.
std::vector<std::shared_ptr<WindowCore>> ownWindows();
std::shared_ptr<WindowCore> localWindow(WindowHandle handle);
// Takes a window's socket out of the folder: finders no longer see it.
void unlist(WindowCore& w);
void forgetPath(WindowHandle handle);
// The socket of a window: remembered, or looked up in the windows folder.
QByteArray pathOf(WindowHandle handle);
void removeDead(WindowHandle handle, const QByteArray& path);

inline pid_t pidOf(WindowHandle handle) {
    return pid_t(handle >> 32);
}

// --- BusReceiver.cpp ------------------------------------------------------------------------

qint64 dispatch(const std::shared_ptr<WindowCore>& w, quint32 msg, quint64 wParam, qint64 lParam,
                const CopyData& payload);
bool queuePost(WindowCore& w, const BusFrame& frame);
// Handles what has arrived for one window, waiting up to `waitMs` (-1: no limit) for it.
int serve(const std::shared_ptr<WindowCore>& w, bool withPosted, int waitMs = 0);
short waitFor(int fd, short events, const Deadline& deadline, bool withPosted = false);

} // namespace korvid::bus
