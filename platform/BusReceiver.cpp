#include "MessageBus.h"

#include "BusFrame.h"
#include "BusSocket.h"

#include <QDebug>
#include <QFile>
#include <QHash>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <deque>
#include <dirent.h>
#include <mutex>
#include <optional>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/timerfd.h>
#include <thread>
#include <unistd.h>
#include <unordered_map>
#include <vector>

namespace korvid {

namespace bus {

namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

// A window takes at most this many posted messages into its queue before it has handled them;
// further posts are dropped, as a full message queue drops them. A post carries no payload, so
// this also bounds the queue's bytes.
constexpr size_t kMaxPosted = 10000;
constexpr int kMaxConnections = 1024;
// A connection that holds part of a frame and brings no byte for this long is dropped: a sender
// writes a frame in one go, so only a stuck or hostile peer stops halfway.
constexpr milliseconds kStallLimit{5000};
// The bytes a window holds for frames still arriving, across all its connections. Room for four
// frames of the largest size; beyond it the connection that has waited longest for its next
// byte is dropped.
constexpr qsizetype kMaxBuffered = 4 * qsizetype(BusFrame::kMaxPayload + BusFrame::kHeaderSize);
constexpr milliseconds kPostTimeout{10000};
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

char* readBuffer() {
    // Bytes are copied into a decoder before anything can run, so nested calls may share it.
    thread_local std::vector<char> buffer(kReadChunk);
    return buffer.data();
}

// Descriptors are closed from destructors, the cached connections' ones at thread exit too. A
// thread a device library ends by cancelling it would act on the cancel inside close(), which
// unwinds out of a destructor and ends the process; the close is never a cancellation point.
void closeFd(int& fd) {
    if (fd >= 0) {
        int cancelState = 0;
        ::pthread_setcancelstate(PTHREAD_CANCEL_DISABLE, &cancelState);
        ::close(fd);
        ::pthread_setcancelstate(cancelState, nullptr);
    }
    fd = -1;
}

} // namespace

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

// One connection of a sending thread to a window.
struct Outgoing {
    int fd = -1;
    BusFrameDecoder decoder;
    quint32 nextSeq = 1;
    std::vector<quint32> awaiting;               // sends on this connection still waiting, innermost last
    std::unordered_map<quint32, qint64> replies; // arrived for a send that has not looked yet
    bool closed() const { return fd < 0; }
    ~Outgoing() { closeFd(fd); }
};

namespace {

// --- the windows of this process -----------------------------------------------------------

std::mutex& registryMutex() {
    static std::mutex m;
    return m;
}
std::vector<std::shared_ptr<WindowCore>>& registry() {
    static std::vector<std::shared_ptr<WindowCore>> windows;
    return windows;
}

std::vector<std::shared_ptr<WindowCore>> ownWindows() {
    std::vector<std::shared_ptr<WindowCore>> out;
    const auto me = std::this_thread::get_id();
    std::lock_guard lock(registryMutex());
    for (const auto& w : registry()) {
        if (w->owner == me && !w->closed)
            out.push_back(w);
    }
    return out;
}

std::shared_ptr<WindowCore> localWindow(WindowHandle handle) {
    std::lock_guard lock(registryMutex());
    for (const auto& w : registry()) {
        if (w->handle == handle && !w->closed)
            return w;
    }
    return nullptr;
}

// Where each known window's socket is; filled by lookups.
std::mutex& pathsMutex() {
    static std::mutex m;
    return m;
}
QHash<WindowHandle, QByteArray>& knownPaths() {
    static QHash<WindowHandle, QByteArray> paths;
    return paths;
}

void forgetPath(WindowHandle handle) {
    std::lock_guard lock(pathsMutex());
    knownPaths().remove(handle);
}

pid_t pidOf(WindowHandle handle) {
    return pid_t(handle >> 32);
}

// --- receiving ------------------------------------------------------------------------------

void unlist(WindowCore& w) {
    if (!w.listed.exchange(false))
        return;
    ::unlink(w.socketPath.constData());
    forgetPath(w.handle);
}

qint64 dispatch(const std::shared_ptr<WindowCore>& w, quint32 msg, quint64 wParam, qint64 lParam,
                const CopyData& payload) {
    if (w->closed || !w->proc)
        return 0;
    qint64 result = 0;
    try {
        result = w->proc(msg, wParam, lParam, payload);
    } catch (const std::exception& e) {
        qWarning("window %s: procedure failed on message 0x%x: %s", qPrintable(w->className), msg, e.what());
    } catch (...) {
        qWarning("window %s: procedure failed on message 0x%x", qPrintable(w->className), msg);
    }
    if (msg == WM_DESTROY && !w->closed) {
        w->destroyRequested = true;
        unlist(*w);
    }
    return result;
}

// Posted messages are handled by the thread's loop, never inside a send that waits; the wake
// descriptor makes the loop look even when the message was taken in during such a wait.
bool queuePost(WindowCore& w, const BusFrame& frame) {
    if (w.posted.size() >= kMaxPosted)
        return false;
    w.posted.push_back({frame.msg, frame.wParam, frame.lParam});
    if (!w.wakePending) {
        ::eventfd_write(w.wakeFd, 1);
        w.wakePending = true;
    }
    return true;
}

void closeIncoming(WindowCore& w, Incoming& c) {
    if (c.fd < 0)
        return;
    if (w.epollFd >= 0)
        ::epoll_ctl(w.epollFd, EPOLL_CTL_DEL, c.fd, nullptr);
    w.buffered -= c.counted;
    c.counted = 0;
    const int fd = c.fd;
    closeFd(c.fd);
    w.incoming.erase(fd); // may end `c`: last
}

// Keeps the window's count of held bytes in step with one connection's decoder.
void account(WindowCore& w, Incoming& c) {
    if (c.fd < 0)
        return;
    const qsizetype held = c.decoder.held();
    w.buffered += held - c.counted;
    c.counted = held;
}

// Closes the connection other than `keep` that holds part of a frame and has gone longest
// without a byte; false when there is none.
bool dropStalest(WindowCore& w, const Incoming* keep) {
    Incoming* stalest = nullptr;
    for (const auto& [fd, c] : w.incoming)
        if (c.get() != keep && c->counted > 0 && (!stalest || c->lastByte < stalest->lastByte))
            stalest = c.get();
    if (stalest)
        closeIncoming(w, *stalest);
    return stalest != nullptr;
}

// Makes room for `bytes` more below kMaxBuffered.
void makeRoom(WindowCore& w, const Incoming& keep, qsizetype bytes) {
    while (w.buffered + bytes > kMaxBuffered && dropStalest(w, &keep)) {
    }
}

void armSweep(WindowCore& w, std::optional<Clock::time_point> at) {
    itimerspec due{};
    if (at) {
        const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(at->time_since_epoch()).count();
        due.it_value.tv_sec = time_t(ns / 1000000000);
        due.it_value.tv_nsec = long(std::max<long long>(ns % 1000000000, 1));
    }
    // steady_clock is CLOCK_MONOTONIC
    ::timerfd_settime(w.timerFd, TFD_TIMER_ABSTIME, &due, nullptr);
    w.sweepAt = at;
}

// Accepts every waiting connection; returns the new ones.
std::vector<std::shared_ptr<Incoming>> acceptAll(WindowCore& w) {
    std::vector<std::shared_ptr<Incoming>> accepted;
    for (;;) {
        const int fd = ::accept4(w.listenFd, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
        if (fd < 0) {
            if (errno == EINTR)
                continue;
            return accepted;
        }
        // A full window makes room by dropping a peer stuck halfway through a frame; connections
        // between frames belong to senders that keep them, and are left alone.
        if (bus::peerUid(fd) != long(::geteuid()) ||
            (int(w.incoming.size()) >= kMaxConnections && !dropStalest(w, nullptr))) {
            ::close(fd);
            continue;
        }
        epoll_event ev{};
        ev.events = EPOLLIN;
        ev.data.fd = fd;
        if (::epoll_ctl(w.epollFd, EPOLL_CTL_ADD, fd, &ev) != 0) {
            ::close(fd);
            continue;
        }
        auto conn = std::make_shared<Incoming>();
        conn->fd = fd;
        w.incoming[fd] = conn;
        accepted.push_back(std::move(conn));
    }
}

void reply(WindowCore& w, Incoming& c, quint32 seq, qint64 result) {
    if (c.fd < 0 || c.senderGone)
        return;
    BusFrame frame;
    frame.kind = BusFrame::Reply;
    frame.seq = seq;
    frame.lParam = result;
    const QByteArray bytes = frame.encode();
    ssize_t n;
    do
        n = ::send(c.fd, bytes.constData(), size_t(bytes.size()), MSG_NOSIGNAL | MSG_DONTWAIT);
    while (n < 0 && errno == EINTR);
    if (n == bytes.size())
        return;
    // A sender that gave up waiting and went away still meant the messages it had sent: the
    // ones already on their way are handled, only their replies go nowhere.
    if (n < 0 && (errno == EPIPE || errno == ECONNRESET)) {
        c.senderGone = true;
        return;
    }
    // A sender always reads its replies; one whose buffer is full of them is not a sender.
    closeIncoming(w, c);
}

// Takes the frames that have arrived on one connection, one at a time, so that a handler that
// pumps sees the next ones in order.
int handleFrames(const std::shared_ptr<WindowCore>& w, const std::shared_ptr<Incoming>& c) {
    int handled = 0;
    BusFrame frame;
    while (c->fd >= 0 && !w->closed) {
        const auto r = c->decoder.next(&frame);
        account(*w, *c);
        if (r == BusFrameDecoder::Result::NeedMore)
            break;
        if (r == BusFrameDecoder::Result::Malformed || frame.kind == BusFrame::Reply) {
            closeIncoming(*w, *c);
            break;
        }
        if (frame.kind == BusFrame::Post) {
            queuePost(*w, frame);
            continue;
        }
        const qint64 result =
            dispatch(w, frame.msg, frame.wParam, frame.lParam, {frame.dwData, frame.payload});
        ++handled;
        reply(*w, *c, frame.seq, result);
    }
    return handled;
}

int readIncoming(const std::shared_ptr<WindowCore>& w, const std::shared_ptr<Incoming>& c) {
    ssize_t n;
    do
        n = ::recv(c->fd, readBuffer(), kReadChunk, MSG_DONTWAIT);
    while (n < 0 && errno == EINTR);
    const bool ended = n == 0 || (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK);
    if (n > 0) {
        c->lastByte = Clock::now();
        makeRoom(*w, *c, n);
        c->decoder.append(readBuffer(), n);
        account(*w, *c);
    }
    const int handled = handleFrames(w, c);
    if (ended)
        closeIncoming(*w, *c);
    else if (c->fd >= 0 && !c->decoder.empty() && !w->sweepAt && !w->closed)
        armSweep(*w, c->lastByte + kStallLimit);
    return handled;
}

// Drops the connections that have held part of a frame for kStallLimit without a byte, and sets
// the timer for the next one that may.
int sweepStalled(const std::shared_ptr<WindowCore>& w) {
    int handled = 0;
    std::vector<std::shared_ptr<Incoming>> due;
    std::optional<Clock::time_point> next;
    auto later = [&](const Incoming& c) {
        const auto at = c.lastByte + kStallLimit;
        if (!next || at < *next)
            next = at;
    };
    const auto now = Clock::now();
    for (const auto& [fd, c] : w->incoming) {
        if (c->decoder.empty())
            continue;
        if (c->lastByte + kStallLimit <= now)
            due.push_back(c);
        else
            later(*c);
    }
    for (const std::shared_ptr<Incoming>& c : due) {
        if (w->closed)
            return handled;
        // While this thread was busy elsewhere the peer may have gone on writing: what waits in
        // the socket counts as its byte in time.
        if (c->fd >= 0)
            handled += readIncoming(w, c);
        if (c->fd >= 0 && !c->decoder.empty()) {
            if (c->lastByte + kStallLimit <= Clock::now())
                closeIncoming(*w, *c);
            else
                later(*c);
        }
    }
    if (!w->closed)
        armSweep(*w, next);
    return handled;
}

int handlePosted(const std::shared_ptr<WindowCore>& w) {
    int handled = 0;
    if (w->wakePending) {
        eventfd_t value;
        ::eventfd_read(w->wakeFd, &value);
        w->wakePending = false;
    }
    while (!w->posted.empty() && !w->closed) {
        const PostedMessage m = w->posted.front();
        w->posted.pop_front();
        dispatch(w, m.msg, m.wParam, m.lParam, {});
        ++handled;
    }
    return handled;
}

// Handles what has arrived for one window, waiting up to `waitMs` (-1: no limit) for it.
int serve(const std::shared_ptr<WindowCore>& w, bool withPosted, int waitMs = 0) {
    int handled = withPosted ? handlePosted(w) : 0;
    if (w->closed)
        return handled;
    epoll_event events[32];
    int n;
    do
        n = ::epoll_wait(w->epollFd, events, 32, handled > 0 ? 0 : waitMs);
    while (n < 0 && errno == EINTR);
    bool sweep = false;
    for (int i = 0; i < n && !w->closed; ++i) {
        const int fd = events[i].data.fd;
        if (fd == w->timerFd) {
            quint64 expirations;
            [[maybe_unused]] const ssize_t r = ::read(fd, &expirations, sizeof expirations);
            sweep = true;
        } else if (fd == w->listenFd) {
            // What a new connection already carries has arrived too: a sender that posted and
            // ended must not wait for another round.
            for (const std::shared_ptr<Incoming>& conn : acceptAll(*w))
                if (!w->closed && conn->fd >= 0)
                    handled += readIncoming(w, conn);
        } else if (auto it = w->incoming.find(fd); it != w->incoming.end()) {
            const std::shared_ptr<Incoming> conn = it->second;
            handled += readIncoming(w, conn);
        }
    }
    if (sweep && !w->closed)
        handled += sweepStalled(w);
    if (withPosted)
        handled += handlePosted(w);
    return handled;
}

// Waits until `fd` (when >= 0) shows `events` or the deadline passes, handling messages sent
// to the calling thread's windows meanwhile. Returns the events seen on fd.
short waitFor(int fd, short events, const Deadline& deadline, bool withPosted = false) {
    const auto windows = ownWindows();
    std::vector<pollfd> fds;
    if (fd >= 0)
        fds.push_back({fd, events, 0});
    for (const auto& w : windows)
        fds.push_back({w->epollFd, POLLIN, 0});
    if (fds.empty()) {
        const int t = deadline.pollTimeout();
        if (t != 0)
            ::poll(nullptr, 0, t);
        return 0;
    }
    const int rc = ::poll(fds.data(), fds.size(), deadline.pollTimeout());
    if (rc <= 0)
        return 0;
    const size_t first = fd >= 0 ? 1 : 0;
    for (size_t i = first; i < fds.size(); ++i) {
        if (fds[i].revents != 0)
            serve(windows[i - first], withPosted);
    }
    return fd >= 0 ? fds[0].revents : 0;
}

// --- sending --------------------------------------------------------------------------------

std::unordered_map<WindowHandle, std::shared_ptr<Outgoing>>& outgoing() {
    thread_local std::unordered_map<WindowHandle, std::shared_ptr<Outgoing>> connections;
    return connections;
}

void closeOutgoing(WindowHandle handle, Outgoing& conn) {
    closeFd(conn.fd);
    auto& all = outgoing();
    auto it = all.find(handle);
    if (it != all.end() && it->second.get() == &conn)
        all.erase(it);
}

// The socket of a window: remembered, or looked up in the windows folder.
QByteArray pathOf(WindowHandle handle) {
    {
        std::lock_guard lock(pathsMutex());
        auto it = knownPaths().constFind(handle);
        if (it != knownPaths().constEnd())
            return it.value();
    }
    const QString folder = bus::windowsFolder();
    if (folder.isEmpty())
        return {};
    const QByteArray dirPath = QFile::encodeName(folder);
    DIR* dir = ::opendir(dirPath.constData());
    if (!dir)
        return {};
    const QByteArray prefix = bus::hexHandle(handle) + '-';
    QByteArray found;
    while (dirent* e = ::readdir(dir)) {
        if (QByteArray::fromRawData(e->d_name, int(strlen(e->d_name))).startsWith(prefix)) {
            found = dirPath + e->d_name;
            break;
        }
    }
    ::closedir(dir);
    if (!found.isEmpty()) {
        std::lock_guard lock(pathsMutex());
        knownPaths().insert(handle, found);
    }
    return found;
}

// Removes the socket of a window whose process has ended.
void removeDead(WindowHandle handle, const QByteArray& path) {
    ::unlink(path.constData());
    forgetPath(handle);
}

std::shared_ptr<Outgoing> connectionTo(WindowHandle handle, const Deadline& deadline,
                                       SendResult::Status* status) {
    auto& all = outgoing();
    if (auto it = all.find(handle); it != all.end()) {
        if (!it->second->closed())
            return it->second;
        all.erase(it);
    }
    for (;;) {
        const QByteArray path = pathOf(handle);
        if (path.isEmpty()) {
            *status = SendResult::Status::NoWindow;
            return nullptr;
        }
        int err = 0;
        const int fd = bus::connectTo(path, &err);
        if (fd >= 0) {
            if (bus::peerUid(fd) != long(::geteuid())) {
                ::close(fd);
                *status = SendResult::Status::Refused;
                return nullptr;
            }
            auto conn = std::make_shared<Outgoing>();
            conn->fd = fd;
            all[handle] = conn;
            return conn;
        }
        if (err == EAGAIN && !deadline.passed()) { // its backlog is full: it is alive but busy
            waitFor(-1, 0, Deadline(milliseconds(5)));
            continue;
        }
        if (err == EAGAIN) {
            *status = SendResult::Status::TimedOut;
            return nullptr;
        }
        if (err == ECONNREFUSED)
            removeDead(handle, path);
        else
            forgetPath(handle);
        *status = SendResult::Status::NoWindow;
        return nullptr;
    }
}

SendResult::Status writeFrame(WindowHandle handle, const std::shared_ptr<Outgoing>& conn,
                              const QByteArray& bytes, const Deadline& deadline) {
    qsizetype done = 0;
    while (done < bytes.size()) {
        if (conn->closed())
            return SendResult::Status::NoWindow;
        const ssize_t n = ::send(conn->fd, bytes.constData() + done, size_t(bytes.size() - done),
                                 MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n > 0) {
            done += n;
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            if (deadline.passed()) {
                if (done > 0) // half a frame would garble everything after it
                    closeOutgoing(handle, *conn);
                return SendResult::Status::TimedOut;
            }
            waitFor(conn->fd, POLLOUT, deadline);
            continue;
        }
        closeOutgoing(handle, *conn);
        return SendResult::Status::NoWindow;
    }
    return SendResult::Status::Ok;
}

void readReplies(WindowHandle handle, const std::shared_ptr<Outgoing>& conn) {
    ssize_t n;
    do
        n = ::recv(conn->fd, readBuffer(), kReadChunk, MSG_DONTWAIT);
    while (n < 0 && errno == EINTR);
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
        return;
    if (n <= 0) {
        closeOutgoing(handle, *conn);
        return;
    }
    conn->decoder.append(readBuffer(), n);
    BusFrame frame;
    for (;;) {
        const auto r = conn->decoder.next(&frame);
        if (r == BusFrameDecoder::Result::NeedMore)
            return;
        if (r == BusFrameDecoder::Result::Malformed || frame.kind != BusFrame::Reply) {
            closeOutgoing(handle, *conn);
            return;
        }
        // A reply nobody waits for any more (its send timed out) is dropped.
        if (std::find(conn->awaiting.begin(), conn->awaiting.end(), frame.seq) != conn->awaiting.end())
            conn->replies[frame.seq] = frame.lParam;
    }
}

SendResult waitReply(WindowHandle handle, const std::shared_ptr<Outgoing>& conn, quint32 seq,
                     const Deadline& deadline) {
    for (;;) {
        if (auto it = conn->replies.find(seq); it != conn->replies.end()) {
            const qint64 result = it->second;
            conn->replies.erase(it);
            return {SendResult::Status::Ok, result};
        }
        if (conn->closed())
            return {SendResult::Status::NoWindow, 0};
        if (deadline.passed())
            return {SendResult::Status::TimedOut, 0};
        if (waitFor(conn->fd, POLLIN, deadline) != 0 && !conn->closed())
            readReplies(handle, conn);
    }
}

SendResult deliver(WindowHandle target, BusFrame frame, milliseconds timeout) {
    if (target == 0)
        return {SendResult::Status::NoWindow, 0};
    if (auto w = localWindow(target); w && w->owner == std::this_thread::get_id()) {
        if (frame.kind == BusFrame::Post)
            return {queuePost(*w, frame) ? SendResult::Status::Ok : SendResult::Status::Failed, 0};
        return {SendResult::Status::Ok,
                dispatch(w, frame.msg, frame.wParam, frame.lParam, {frame.dwData, frame.payload})};
    }
    const Deadline deadline(timeout);
    SendResult::Status status = SendResult::Status::Failed;
    const std::shared_ptr<Outgoing> conn = connectionTo(target, deadline, &status);
    if (!conn)
        return {status, 0};
    frame.seq = conn->nextSeq++;
    if (conn->nextSeq == 0)
        conn->nextSeq = 1;
    const bool isSend = frame.kind == BusFrame::Send;
    if (isSend)
        conn->awaiting.push_back(frame.seq);
    status = writeFrame(target, conn, frame.encode(), deadline);
    SendResult result{status, 0};
    if (status == SendResult::Status::Ok && isSend)
        result = waitReply(target, conn, frame.seq, deadline);
    if (isSend)
        std::erase(conn->awaiting, frame.seq);
    return result;
}

// --- finding --------------------------------------------------------------------------------

bool processGone(pid_t pid) {
    return pid <= 0 || (::kill(pid, 0) != 0 && errno == ESRCH);
}

// A socket file is live when something listens on it. A window of this process is live while
// it is listed, which also settles files an earlier process with our pid left behind.
bool isLive(WindowHandle handle, const QByteArray& path) {
    if (pidOf(handle) == ::getpid()) {
        const auto w = localWindow(handle);
        return w && w->listed;
    }
    if (processGone(pidOf(handle)))
        return false;
    int err = 0;
    const int fd = bus::connectTo(path, &err);
    if (fd >= 0) {
        ::close(fd);
        return true;
    }
    return err == EAGAIN;
}

struct Candidate {
    WindowHandle handle;
    struct timespec created;
};

} // namespace
} // namespace bus

using namespace bus;

QList<WindowHandle> MessageBus::findWindows(const QString& className, const QString& title) {
    const QString folder = bus::windowsFolder();
    if (folder.isEmpty())
        return {};
    const QByteArray dirPath = QFile::encodeName(folder);
    const QByteArray wanted = '-' + bus::identity(className, title);
    DIR* dir = ::opendir(dirPath.constData());
    if (!dir)
        return {};
    std::vector<Candidate> found;
    while (dirent* e = ::readdir(dir)) {
        const QByteArray name(e->d_name);
        const WindowHandle handle = bus::handleOfName(name);
        if (handle == 0)
            continue;
        const QByteArray path = dirPath + name;
        if (name.size() != 16 + wanted.size() || !name.endsWith(wanted)) {
            // somebody else's entry: only tidied when its process is gone
            if (pidOf(handle) != ::getpid() && processGone(pidOf(handle)))
                removeDead(handle, path);
            continue;
        }
        if (!isLive(handle, path)) {
            if (pidOf(handle) != ::getpid() || !localWindow(handle))
                removeDead(handle, path);
            continue;
        }
        struct stat st {};
        if (::lstat(path.constData(), &st) != 0)
            continue;
        found.push_back({handle, st.st_mtim});
        std::lock_guard lock(pathsMutex());
        knownPaths().insert(handle, path);
    }
    ::closedir(dir);
    std::sort(found.begin(), found.end(), [](const Candidate& a, const Candidate& b) {
        if (a.created.tv_sec != b.created.tv_sec)
            return a.created.tv_sec > b.created.tv_sec;
        if (a.created.tv_nsec != b.created.tv_nsec)
            return a.created.tv_nsec > b.created.tv_nsec;
        return a.handle > b.handle;
    });
    QList<WindowHandle> out;
    for (const Candidate& c : found)
        out << c.handle;
    return out;
}

WindowHandle MessageBus::findWindow(const QString& className, const QString& title) {
    const QList<WindowHandle> all = findWindows(className, title);
    return all.isEmpty() ? 0 : all.first();
}

bool MessageBus::isWindow(WindowHandle window) {
    if (window == 0)
        return false;
    const QByteArray path = pathOf(window);
    return !path.isEmpty() && isLive(window, path);
}

SendResult MessageBus::sendMessage(WindowHandle window, quint32 msg, quint64 wParam, qint64 lParam,
                                   std::chrono::milliseconds timeout) {
    BusFrame frame;
    frame.kind = BusFrame::Send;
    frame.msg = msg;
    frame.wParam = wParam;
    frame.lParam = lParam;
    return deliver(window, std::move(frame), timeout);
}

SendResult MessageBus::sendCopyData(WindowHandle window, quint64 wParam, const CopyData& data,
                                    std::chrono::milliseconds timeout) {
    if (quint64(data.data.size()) > BusFrame::kMaxPayload)
        return {SendResult::Status::Failed, 0};
    BusFrame frame;
    frame.kind = BusFrame::Send;
    frame.msg = WM_COPYDATA;
    frame.wParam = wParam;
    frame.dwData = data.dwData;
    frame.payload = data.data;
    return deliver(window, std::move(frame), timeout);
}

bool MessageBus::postMessage(WindowHandle window, quint32 msg, quint64 wParam, qint64 lParam) {
    BusFrame frame;
    frame.kind = BusFrame::Post;
    frame.msg = msg;
    frame.wParam = wParam;
    frame.lParam = lParam;
    return deliver(window, std::move(frame), kPostTimeout).ok();
}

int MessageBus::pump(std::chrono::milliseconds wait) {
    const auto windows = ownWindows();
    if (windows.size() == 1) // the common case, and the loop of every headless program: one wait
        return serve(windows.front(), true, Deadline(wait).pollTimeout());
    int handled = 0;
    for (const auto& w : windows)
        handled += serve(w, true);
    if (handled == 0 && wait.count() != 0 && !windows.empty()) {
        waitFor(-1, 0, Deadline(wait), true);
        for (const auto& w : ownWindows())
            handled += serve(w, true);
    }
    return handled;
}

// --- BusWindow ------------------------------------------------------------------------------

namespace {

std::atomic<quint32> lastSerial{0};

// Files named with our pid belong to an earlier process that had it; cleared before our first
// window so that its handles can never be confused with ours.
void clearEarlierProcess(const QByteArray& dirPath) {
    static std::once_flag once;
    std::call_once(once, [&] {
        const QByteArray prefix = bus::hexHandle(WindowHandle(::getpid()) << 32).left(8);
        DIR* dir = ::opendir(dirPath.constData());
        if (!dir)
            return;
        while (dirent* e = ::readdir(dir)) {
            if (QByteArray(e->d_name).startsWith(prefix))
                ::unlink((dirPath + e->d_name).constData());
        }
        ::closedir(dir);
    });
}

} // namespace

std::unique_ptr<BusWindow> BusWindow::create(const QString& className, const QString& title, WindowProc proc,
                                             QString* error) {
    QString why;
    const QString folder = bus::windowsFolder(&why);
    if (folder.isEmpty()) {
        if (error)
            *error = QStringLiteral("no folder for windows: %1").arg(why);
        return nullptr;
    }
    const QByteArray dirPath = QFile::encodeName(folder);
    clearEarlierProcess(dirPath);

    auto core = std::make_shared<WindowCore>();
    core->handle = (WindowHandle(::getpid()) << 32) | ++lastSerial;
    core->className = className;
    core->title = title;
    core->owner = std::this_thread::get_id();
    core->proc = std::move(proc);
    core->socketPath = dirPath + bus::socketName(core->handle, className, title);

    // Bound under a name nobody looks for, and renamed once it listens, so that a finder never
    // meets a socket that refuses because it is not listening yet.
    const QByteArray fresh = dirPath + bus::hexHandle(core->handle) + ".new";
    core->listenFd = bus::listenAt(fresh, &why);
    core->epollFd = ::epoll_create1(EPOLL_CLOEXEC);
    core->wakeFd = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    core->outerFd = ::epoll_create1(EPOLL_CLOEXEC);
    core->timerFd = ::timerfd_create(CLOCK_MONOTONIC, TFD_NONBLOCK | TFD_CLOEXEC);
    bool ok = core->listenFd >= 0 && core->epollFd >= 0 && core->wakeFd >= 0 && core->outerFd >= 0 &&
              core->timerFd >= 0;
    auto watch = [](int epoll, int fd) {
        epoll_event ev{};
        ev.events = EPOLLIN;
        ev.data.fd = fd;
        return ::epoll_ctl(epoll, EPOLL_CTL_ADD, fd, &ev) == 0;
    };
    ok = ok && watch(core->epollFd, core->listenFd) && watch(core->epollFd, core->timerFd) &&
         watch(core->outerFd, core->epollFd) && watch(core->outerFd, core->wakeFd);
    if (ok) {
        std::lock_guard lock(registryMutex());
        registry().push_back(core);
        core->listed = true;
    }
    if (ok && ::rename(fresh.constData(), core->socketPath.constData()) != 0) {
        why = QStringLiteral("cannot name %1: %2")
                  .arg(QFile::decodeName(core->socketPath), qt_error_string(errno));
        std::lock_guard lock(registryMutex());
        std::erase(registry(), core);
        core->listed = false;
        ok = false;
    }
    if (!ok) {
        ::unlink(fresh.constData());
        if (error)
            *error =
                why.isEmpty() ? QStringLiteral("cannot create window: %1").arg(qt_error_string(errno)) : why;
        return nullptr;
    }
    return std::unique_ptr<BusWindow>(new BusWindow(std::move(core)));
}

BusWindow::BusWindow(std::shared_ptr<bus::WindowCore> core) : core_(std::move(core)) {}

BusWindow::~BusWindow() {
    {
        std::lock_guard lock(registryMutex());
        std::erase(registry(), core_);
    }
    unlist(*core_);
    core_->closeAll(); // handlers further up this thread's stack see `closed` and stop
}

WindowHandle BusWindow::handle() const {
    return core_->handle;
}

QString BusWindow::className() const {
    return core_->className;
}

QString BusWindow::title() const {
    return core_->title;
}

int BusWindow::exec() {
    const auto core = core_;
    while (!core->destroyRequested && !core->closed)
        MessageBus::pump(MessageBus::kNoTimeout);
    return 0;
}

bool BusWindow::destroyRequested() const {
    return core_->destroyRequested;
}

qint64 BusWindow::dispatch(quint32 msg, quint64 wParam, qint64 lParam, const CopyData& payload) {
    const auto core = core_;
    return bus::dispatch(core, msg, wParam, lParam, payload);
}

int BusWindow::pollDescriptor() const {
    return core_->outerFd;
}

int BusWindow::handleReady() {
    const auto core = core_;
    return serve(core, true);
}

} // namespace korvid
