// The bus's receiver: a window's connections and the frames they bring, its procedure, its
// posted messages, the sweep of peers stalled halfway through a frame, and the waits in which a
// thread serves its own windows.

#include "BusInternal.h"
#include "BusSocket.h"

#include <QDebug>

#include <cerrno>
#include <poll.h>
#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <sys/timerfd.h>

namespace korvid {

namespace bus {

namespace {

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

} // namespace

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

namespace {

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

} // namespace

int serve(const std::shared_ptr<WindowCore>& w, bool withPosted, int waitMs) {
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
short waitFor(int fd, short events, const Deadline& deadline, bool withPosted) {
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

} // namespace bus

using namespace bus;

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

} // namespace korvid
