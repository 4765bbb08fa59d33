// The bus's sender: each sending thread's connections to windows, writing a frame, and waiting
// for its reply while the thread's own windows are served.

#include "BusInternal.h"
#include "BusSocket.h"

#include <cerrno>
#include <poll.h>
#include <sys/socket.h>

namespace korvid {

namespace bus {

namespace {

constexpr milliseconds kPostTimeout{10000};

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

} // namespace
} // namespace bus

using namespace bus;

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

} // namespace korvid
