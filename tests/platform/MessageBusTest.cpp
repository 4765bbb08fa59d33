#include "MessageBus.h"
#include "BusFrame.h"
#include "BusSocket.h"
#include "HelperProcess.h"
#include "QtBusWindow.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QThread>

#include <algorithm>
#include <functional>
#include <future>
#include <linux/sockios.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

using namespace korvid;
using namespace std::chrono_literals;
using test::HelperProcess;

namespace {

// The helper's messages (see helper/main.cpp).
constexpr quint32 kEcho = WM_USER + 1;
constexpr quint32 kCallBack = WM_USER + 2;
constexpr quint32 kSlow = WM_USER + 3;
constexpr quint32 kDie = WM_USER + 4;
constexpr quint32 kAnswer = WM_USER + 10;

struct Received {
    quint32 msg;
    quint64 wParam;
    qint64 lParam;
    CopyData payload;
};

// A window of the test process that records what it gets.
struct Recorder {
    std::vector<Received> got;
    std::unique_ptr<BusWindow> window;

    Recorder(const QString& cls, const QString& title) {
        QString error;
        window = BusWindow::create(
            cls, title,
            [this](quint32 m, quint64 w, qint64 l, const CopyData& d) -> qint64 {
                got.push_back({m, w, l, d});
                if (m == WM_COPYDATA)
                    return d.cbData();
                return m == kAnswer ? l + 1 : 0;
            },
            &error);
        EXPECT_TRUE(window) << error.toStdString();
    }
    bool pumpUntil(size_t count, int ms = 20000) {
        const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
        while (got.size() < count && std::chrono::steady_clock::now() < until)
            MessageBus::pump(50ms);
        return got.size() >= count;
    }
};

WindowHandle startServer(HelperProcess& helper) {
    const QByteArray ready = helper.valueOf("ready");
    EXPECT_FALSE(ready.isEmpty()) << "helper did not start";
    return ready.toULongLong();
}

QString text(const char* s) {
    return QString::fromLatin1(s);
}

} // namespace

TEST(MessageBus, FindsWindowsByClassAndTitle) {
    HelperProcess a({text("serve"), text("tunedrainconnecter"), text("tunedrainconnecter")});
    const WindowHandle ha = startServer(a);
    HelperProcess b({text("serve"), text("TFormMain"), text("korvid tune/drain 100%")});
    const WindowHandle hb = startServer(b);
    ASSERT_NE(ha, 0u);
    ASSERT_NE(ha, hb);
    EXPECT_EQ(MessageBus::findWindow(text("tunedrainconnecter"), text("tunedrainconnecter")), ha);
    EXPECT_EQ(MessageBus::findWindow(text("TFormMain"), text("korvid tune/drain 100%")), hb);
    EXPECT_EQ(MessageBus::findWindow(text("TFormMain"), text("tunedrainconnecter")), 0u);
    EXPECT_EQ(MessageBus::findWindow(text("tunedrainconnecter"), text("TUNEDRAINCONNECTER")), 0u);
    // a long title takes the hashed form of the socket name and is found all the same
    const QString longTitle(300, QLatin1Char('t'));
    HelperProcess c({text("serve"), text("TFormMain"), longTitle});
    EXPECT_EQ(MessageBus::findWindow(text("TFormMain"), longTitle), startServer(c));
    EXPECT_TRUE(MessageBus::isWindow(ha));
}

TEST(MessageBus, SeveralWindowsShareOneName) {
    HelperProcess first({text("serve"), text("picdrainconnecter"), text("picdrainconnecter")});
    const WindowHandle h1 = startServer(first);
    QThread::msleep(20); // distinct creation times
    HelperProcess second({text("serve"), text("picdrainconnecter"), text("picdrainconnecter")});
    const WindowHandle h2 = startServer(second);
    const QList<WindowHandle> all =
        MessageBus::findWindows(text("picdrainconnecter"), text("picdrainconnecter"));
    EXPECT_EQ(all, (QList<WindowHandle>{h2, h1})); // newest first
    EXPECT_EQ(MessageBus::findWindow(text("picdrainconnecter"), text("picdrainconnecter")), h2);
    // each answers for itself
    EXPECT_EQ(MessageBus::sendMessage(h1, kEcho, 0, 1).result, 1001);
    EXPECT_EQ(first.lineStartingWith("echo"), QByteArray("echo 1"));
    EXPECT_EQ(MessageBus::sendMessage(h2, kEcho, 0, 2).result, 1002);
    EXPECT_EQ(second.lineStartingWith("echo"), QByteArray("echo 2"));
}

TEST(MessageBus, SendBlocksUntilTheHandlerReturnsAndGivesItsResult) {
    HelperProcess server({text("serve"), text("C"), text("T")});
    const WindowHandle h = startServer(server);
    // the handler sleeps first: the result can only come from its end
    const SendResult slow = MessageBus::sendMessage(h, kSlow, 300, 0);
    ASSERT_TRUE(slow.ok());
    EXPECT_EQ(slow.result, 1);
    EXPECT_EQ(server.lineStartingWith("slow"), QByteArray("slow done"));
    const SendResult r = MessageBus::sendMessage(h, kEcho, 0, -5);
    EXPECT_EQ(r.status, SendResult::Status::Ok);
    EXPECT_EQ(r.result, 995);
    // from another process too
    HelperProcess sender(
        {text("send"), text("C"), text("T"), QString::number(kEcho), text("0"), text("123456789012")});
    EXPECT_EQ(sender.valueOf("result"), QByteArray::number(123456789012LL + 1000));
}

TEST(MessageBus, CopyDataBytesTravelExactly) {
    Recorder gui(text("TFormMain"), text("korvidtunedrain"));
    const QByteArray text1k = [] {
        QByteArray t;
        for (int i = 0; i < 1023; ++i)
            t += char('a' + i % 26);
        return t + '\0';
    }();
    const struct {
        quint64 dwData;
        QByteArray bytes;
    } cases[] = {
        {0, QByteArray("6\0\0\0", 4)}, // a music status: digit and three zero bytes
        {0, QByteArray("4\0", 2)},     // a photo status: digit and terminator
        {5, text1k},                   // a request text of 1 KB
        {102, QByteArray()},           // nothing at all
        {0xFFFFFFFFFFFFFFFFull, QByteArray("\xff\x00\x80", 3)},
    };
    for (const auto& c : cases) {
        gui.got.clear();
        HelperProcess sender({text("copydata"), text("TFormMain"), text("korvidtunedrain"),
                              QString::number(c.dwData), QString::fromLatin1(c.bytes.toHex()), text("77")});
        ASSERT_TRUE(gui.pumpUntil(1));
        EXPECT_EQ(sender.valueOf("result"), QByteArray::number(c.bytes.size()));
        const Received& r = gui.got.front();
        EXPECT_EQ(r.msg, WM_COPYDATA);
        EXPECT_EQ(r.wParam, 77u);
        EXPECT_EQ(r.payload.dwData, c.dwData);
        EXPECT_EQ(r.payload.cbData(), quint32(c.bytes.size()));
        EXPECT_EQ(r.payload.data, c.bytes);
    }
    // and the other way round
    HelperProcess server({text("serve"), text("tunedrainconnecter"), text("tunedrainconnecter")});
    const WindowHandle h = startServer(server);
    const SendResult r = MessageBus::sendCopyData(h, gui.window->handle(), {5, text1k});
    EXPECT_EQ(r.result, 1024);
    EXPECT_EQ(server.lineStartingWith("copydata"), "copydata w=" + QByteArray::number(gui.window->handle()) +
                                                       " dw=5 cb=1024 hex=" + text1k.toHex());
}

TEST(MessageBus, WaitingSenderHandlesMessagesSentToItsOwnWindow) {
    // We send to the helper; its handler sends back to our window before it answers. Our thread
    // is blocked in the send, and must still run our window's procedure.
    Recorder mine(text("TFormMain"), text("korvidtunedrain"));
    HelperProcess server({text("serve"), text("tunedrainconnecter"), text("tunedrainconnecter")});
    const WindowHandle h = startServer(server);
    const SendResult r = MessageBus::sendMessage(h, kCallBack, mine.window->handle(), 41, 20s);
    ASSERT_TRUE(r.ok()) << int(r.status);
    EXPECT_EQ(r.result, 43); // our answer 42, plus one
    ASSERT_EQ(mine.got.size(), 1u);
    EXPECT_EQ(mine.got[0].msg, kAnswer);
    EXPECT_EQ(mine.got[0].lParam, 41);
}

TEST(MessageBus, PostedMessagesArriveInOrder) {
    Recorder mine(text("TFormMain"), text("post order"));
    HelperProcess poster(
        {text("post"), text("TFormMain"), text("post order"), QString::number(0x0502), text("200")});
    EXPECT_EQ(poster.lineStartingWith("post"), QByteArray("posted"));
    EXPECT_EQ(poster.finish(), 0); // the poster did not wait for us
    ASSERT_TRUE(mine.pumpUntil(200));
    for (size_t i = 0; i < mine.got.size(); ++i) {
        EXPECT_EQ(mine.got[i].msg, 0x0502u);
        EXPECT_EQ(mine.got[i].wParam, i + 1);
    }
    // a post to a window of our own thread waits for the next pump
    EXPECT_TRUE(MessageBus::postMessage(mine.window->handle(), WM_USER + 7, 9, 0));
    EXPECT_EQ(mine.got.size(), 200u);
    MessageBus::pump();
    ASSERT_EQ(mine.got.size(), 201u);
    EXPECT_EQ(mine.got.back().wParam, 9u);
}

TEST(MessageBus, PostsWaitWhileTheOwnerIsInsideASend) {
    // A post that arrives while our thread waits in a send is held until we pump.
    Recorder mine(text("TFormMain"), text("held"));
    HelperProcess server({text("serve"), text("S"), text("S")});
    const WindowHandle h = startServer(server);
    HelperProcess poster({text("post"), text("TFormMain"), text("held"), text("1281"), text("1")});
    EXPECT_EQ(poster.lineStartingWith("post"), QByteArray("posted"));
    ASSERT_TRUE(MessageBus::sendMessage(h, kSlow, 200, 0).ok());
    EXPECT_TRUE(mine.got.empty());
    ASSERT_TRUE(mine.pumpUntil(1));
    EXPECT_EQ(mine.got[0].msg, 1281u);
}

TEST(MessageBus, DeadWindowFailsAtOnce) {
    auto server = std::make_unique<HelperProcess>(QStringList{text("serve"), text("Dead"), text("Dead")});
    const WindowHandle h = startServer(*server);
    ASSERT_EQ(MessageBus::sendMessage(h, kEcho, 0, 1).result, 1001); // a connection is now cached
    server->process().kill();                                        // no chance to clean up
    server->process().waitForFinished();
    const QString socket =
        bus::windowsFolder() + QString::fromLatin1(bus::socketName(h, text("Dead"), text("Dead")));
    EXPECT_TRUE(QFileInfo::exists(socket)); // it had no chance to remove its socket

    auto result =
        std::async(std::launch::async, [h] { return MessageBus::sendMessage(h, kEcho, 0, 1).status; });
    ASSERT_EQ(result.wait_for(10s), std::future_status::ready) << "a send to a dead window hangs";
    EXPECT_EQ(result.get(), SendResult::Status::NoWindow);
    EXPECT_EQ(MessageBus::sendMessage(h, kEcho, 0, 1).status, SendResult::Status::NoWindow);
    EXPECT_EQ(MessageBus::findWindow(text("Dead"), text("Dead")), 0u);
    EXPECT_FALSE(QFileInfo::exists(socket)); // tidied away
    EXPECT_FALSE(MessageBus::postMessage(h, kEcho, 0, 0));
    EXPECT_EQ(MessageBus::sendMessage(0, kEcho, 0, 0).status, SendResult::Status::NoWindow);
}

TEST(MessageBus, WindowThatDiesWhileHandlingFailsTheSend) {
    HelperProcess server({text("serve"), text("C"), text("T")});
    const WindowHandle h = startServer(server);
    auto result =
        std::async(std::launch::async, [h] { return MessageBus::sendMessage(h, kDie, 0, 0).status; });
    ASSERT_EQ(result.wait_for(10s), std::future_status::ready);
    EXPECT_EQ(result.get(), SendResult::Status::NoWindow);
    EXPECT_EQ(server.finish(), 3);
}

TEST(MessageBus, TimeOutGivesUpAndTheLateAnswerIsNotTakenForTheNext) {
    HelperProcess server({text("serve"), text("C"), text("T")});
    const WindowHandle h = startServer(server);
    EXPECT_EQ(MessageBus::sendMessage(h, kSlow, 1000, 0, 100ms).status, SendResult::Status::TimedOut);
    // the slow message is still handled; the answer to this one must be its own
    const SendResult r = MessageBus::sendMessage(h, kEcho, 0, 7, 20s);
    EXPECT_EQ(r.status, SendResult::Status::Ok);
    EXPECT_EQ(r.result, 1007);
}

TEST(MessageBus, DestroyEndsTheLoopOfEveryWindowOfThatName) {
    // What a GUI program does at close: send WM_DESTROY while such a window exists.
    HelperProcess a({text("serve"), text("tunedrainconnecter"), text("tunedrainconnecter")});
    HelperProcess b({text("serve"), text("tunedrainconnecter"), text("tunedrainconnecter")});
    startServer(a);
    startServer(b);
    int rounds = 0;
    while (const WindowHandle h =
               MessageBus::findWindow(text("tunedrainconnecter"), text("tunedrainconnecter"))) {
        ASSERT_LT(++rounds, 10) << "the windows do not go";
        MessageBus::sendMessage(h, WM_DESTROY, 1, 1);
    }
    EXPECT_EQ(rounds, 2);
    EXPECT_EQ(a.lineStartingWith("destroyed"), QByteArray("destroyed"));
    EXPECT_EQ(b.lineStartingWith("destroyed"), QByteArray("destroyed"));
    EXPECT_EQ(a.finish(), 0);
    EXPECT_EQ(b.finish(), 0);
}

TEST(MessageBus, WindowOfTheCallingThreadIsCalledDirectly) {
    Recorder mine(text("Self"), text("Self"));
    EXPECT_EQ(MessageBus::sendMessage(mine.window->handle(), kAnswer, 0, 1).result, 2);
    EXPECT_EQ(mine.window->dispatch(kAnswer, 0, 5), 6);
    EXPECT_EQ(MessageBus::findWindow(text("Self"), text("Self")), mine.window->handle());
    mine.window->dispatch(WM_DESTROY, 0, 0);
    EXPECT_TRUE(mine.window->destroyRequested());
    EXPECT_EQ(MessageBus::findWindow(text("Self"), text("Self")), 0u); // no longer listed
    EXPECT_EQ(mine.window->exec(), 0);                                 // and its loop has nothing left to do
}

TEST(MessageBus, MalformedOrOversizedFramesCloseOnlyThatConnection) {
    Recorder mine(text("Robust"), text("Robust"));
    const QByteArray path = QFile::encodeName(bus::windowsFolder()) +
                            bus::socketName(mine.window->handle(), text("Robust"), text("Robust"));
    BusFrame big;
    big.msg = WM_COPYDATA;
    QByteArray oversized = big.encode();
    oversized[12] = char(0xFF); // cbData 0xFF..: beyond the limit
    oversized[13] = oversized[14] = oversized[15] = char(0xFF);
    BusFrame payloadOnPlain;
    payloadOnPlain.msg = kEcho;
    payloadOnPlain.payload = "x";
    QByteArray badPlain = payloadOnPlain.encode();
    BusFrame replyToWindow;
    replyToWindow.kind = BusFrame::Reply;
    BusFrame postWithPayload; // a post has no payload, so none may reach a window's queue
    postWithPayload.kind = BusFrame::Post;
    postWithPayload.msg = WM_COPYDATA;
    postWithPayload.payload = "x";
    const QByteArray garbage(64, 'G');
    for (const QByteArray& bytes :
         {oversized, badPlain, replyToWindow.encode(), postWithPayload.encode(), garbage}) {
        int err = 0;
        const int fd = bus::connectTo(path, &err);
        ASSERT_GE(fd, 0) << err;
        ASSERT_EQ(::send(fd, bytes.constData(), size_t(bytes.size()), MSG_NOSIGNAL), bytes.size());
        char c;
        ssize_t n = -1;
        for (int i = 0; i < 200 && n != 0; ++i) {
            MessageBus::pump(10ms);
            n = ::recv(fd, &c, 1, MSG_DONTWAIT);
        }
        EXPECT_EQ(n, 0) << "connection not closed";
        ::close(fd);
    }
    EXPECT_TRUE(mine.got.empty());
    // the window still serves everybody else
    HelperProcess sender(
        {text("send"), text("Robust"), text("Robust"), QString::number(kAnswer), text("0"), text("1")});
    auto answered = [&] {
        return !mine.got.empty();
    };
    while (!answered() && sender.process().state() != QProcess::NotRunning)
        MessageBus::pump(20ms);
    EXPECT_EQ(sender.valueOf("result"), QByteArray("2"));
}

TEST(MessageBus, ProcessOfAnotherUserIsRefused) {
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root to start a process as another user (uid 65534)";
    HelperProcess server({text("serve"), text("Guarded"), text("Guarded")});
    const WindowHandle h = startServer(server);
    const QString folder = bus::windowsFolder();
    const QString path = folder + QString::fromLatin1(bus::socketName(h, text("Guarded"), text("Guarded")));
    // Open the way in, so that only the bus's own peer check stands between the other user and
    // the window.
    ASSERT_EQ(::chmod(QFile::encodeName(folder).constData(), 0711), 0);
    ASSERT_EQ(::chmod(QFile::encodeName(path).constData(), 0777), 0);

    HelperProcess stranger({text("raw-send"), path, text("--uid"), text("65534")});
    EXPECT_EQ(stranger.lineStartingWith(""), QByteArray("closed"));
    HelperProcess sameUser({text("raw-send"), path});
    EXPECT_EQ(sameUser.lineStartingWith(""), QByteArray("reply 1005"));
    ::chmod(QFile::encodeName(folder).constData(), 0700);
    EXPECT_EQ(server.lineStartingWith("echo"), QByteArray("echo 5")); // only the second got through
    EXPECT_EQ(MessageBus::sendMessage(h, WM_DESTROY, 0, 0).status, SendResult::Status::Ok);
    server.finish();
    EXPECT_EQ(std::count_if(server.seen().begin(), server.seen().end(),
                            [](const QByteArray& l) { return l.startsWith("echo"); }),
              1);
}

TEST(QtBusWindow, ReceivesThroughTheEventLoopAndFromWorkerThreads) {
    std::vector<Received> got;
    std::vector<QThread*> threads;
    QtBusWindow window(text("TFormMain"), text("korvidpicdrain"),
                       [&](quint32 m, quint64 w, qint64 l, const CopyData& d) -> qint64 {
                           got.push_back({m, w, l, d});
                           threads.push_back(QThread::currentThread());
                           return l * 2;
                       });
    ASSERT_TRUE(window.isRegistered()) << window.errorString().toStdString();

    HelperProcess sender({text("copydata"), text("TFormMain"), text("korvidpicdrain"), text("0"),
                          QString::fromLatin1(QByteArray("filelist1#2#7#", 15).toHex())});
    ASSERT_TRUE(test::spinUntil([&] { return !got.empty(); }));
    EXPECT_EQ(got[0].payload.data, QByteArray("filelist1#2#7#", 15));
    EXPECT_EQ(sender.valueOf("result"), QByteArray("0"));

    // a worker thread's synchronous message runs on the window's thread, pointers and all
    const char16_t* note = u"Copying...";
    qint64 workerResult = 0;
    QThread* worker =
        QThread::create([&] { workerResult = window.send(WM_USER + 0x12, quintptr(note), 21); });
    worker->start();
    ASSERT_TRUE(test::spinUntil([&] { return worker->isFinished(); }));
    worker->wait();
    delete worker;
    EXPECT_EQ(workerResult, 42);
    EXPECT_EQ(got.back().msg, WM_USER + 0x12);
    EXPECT_EQ(reinterpret_cast<const char16_t*>(got.back().wParam), note);
    for (QThread* t : threads)
        EXPECT_EQ(t, QThread::currentThread());

    // a WM_DESTROY is reported
    bool destroyed = false;
    QObject::connect(&window, &QtBusWindow::destroyRequested, [&] { destroyed = true; });
    HelperProcess closer({text("send"), text("TFormMain"), text("korvidpicdrain"),
                          QString::number(WM_DESTROY), text("1"), text("1")});
    ASSERT_TRUE(test::spinUntil([&] { return destroyed; }));
    EXPECT_EQ(closer.valueOf("result"), QByteArray("2"));
}

TEST(QtBusWindow, PostHeldDuringASendArrivesAfterwards) {
    // The window's thread is inside a send when the post comes; the event loop must deliver it
    // once the send is over, without anything else arriving to wake it.
    std::vector<quint32> got;
    QtBusWindow window(text("TFormMain"), text("held post"),
                       [&](quint32 m, quint64, qint64, const CopyData&) -> qint64 {
                           got.push_back(m);
                           return 0;
                       });
    HelperProcess server({text("serve"), text("S"), text("S")});
    const WindowHandle h = startServer(server);
    HelperProcess poster({text("post"), text("TFormMain"), text("held post"), text("1282"), text("1")});
    EXPECT_EQ(poster.lineStartingWith("post"), QByteArray("posted"));
    ASSERT_TRUE(MessageBus::sendMessage(h, kSlow, 100, 0).ok()); // takes the post in, holds it
    EXPECT_TRUE(got.empty());
    ASSERT_TRUE(test::spinUntil([&] { return !got.empty(); }, 5000));
    EXPECT_EQ(got, std::vector<quint32>{1282});
}

TEST(MessageBus, SendsOfASenderThatGaveUpAndLeftAreStillHandled) {
    std::vector<quint32> got;
    QString error;
    auto window = BusWindow::create(
        text("GoneSender"), text("T"),
        [&](quint32 m, quint64, qint64, const CopyData&) -> qint64 {
            got.push_back(m);
            if (m == WM_USER + 50)
                std::this_thread::sleep_for(300ms); // the sender stops waiting meanwhile
            return 0;
        },
        &error);
    ASSERT_TRUE(window) << error.toStdString();
    const WindowHandle h = window->handle();
    std::thread sender([h] {
        EXPECT_EQ(MessageBus::sendMessage(h, WM_USER + 50, 0, 0, 50ms).status, SendResult::Status::TimedOut);
        EXPECT_EQ(MessageBus::sendMessage(h, WM_USER + 51, 0, 0, 50ms).status, SendResult::Status::TimedOut);
    }); // the thread ends and its connection with it, before the first reply can be written
    sender.join();
    const auto until = std::chrono::steady_clock::now() + 10s;
    while (got.size() < 2 && std::chrono::steady_clock::now() < until)
        MessageBus::pump(50ms);
    EXPECT_EQ(got, (std::vector<quint32>{WM_USER + 50, WM_USER + 51}));
}

TEST(MessageBus, OnePumpTakesInWhatANewConnectionAlreadyCarries) {
    Recorder r(text("PostAndGo"), text("T"));
    const WindowHandle h = r.window->handle();
    std::thread sender([h] { EXPECT_TRUE(MessageBus::postMessage(h, WM_USER + 60, 1, 2)); });
    sender.join(); // posted, and the sender is gone
    EXPECT_EQ(MessageBus::pump(), 1);
    ASSERT_EQ(r.got.size(), 1u);
    EXPECT_EQ(r.got[0].msg, WM_USER + 60);
}

namespace {

// A connection to a window's socket that speaks raw bytes, as a broken or hostile peer would.
struct RawPeer {
    int fd = -1;
    explicit RawPeer(WindowHandle h, const QString& cls, const QString& title) {
        int err = 0;
        fd = bus::connectTo(QFile::encodeName(bus::windowsFolder()) + bus::socketName(h, cls, title), &err);
        EXPECT_GE(fd, 0) << err;
    }
    ~RawPeer() {
        if (fd >= 0)
            ::close(fd);
    }
    // Writes all of `bytes` while this thread pumps, then pumps until the window has read them.
    void feed(const QByteArray& bytes) {
        qsizetype done = 0;
        const auto until = std::chrono::steady_clock::now() + 60s;
        int unread = 1;
        while ((done < bytes.size() || unread > 0) && std::chrono::steady_clock::now() < until) {
            if (done < bytes.size()) {
                const ssize_t n = ::send(fd, bytes.constData() + done, size_t(bytes.size() - done),
                                         MSG_NOSIGNAL | MSG_DONTWAIT);
                if (n > 0)
                    done += n;
            }
            MessageBus::pump(done < bytes.size() ? 0ms : 10ms);
            if (::ioctl(fd, SIOCOUTQ, &unread) != 0)
                unread = 0;
        }
        EXPECT_EQ(done, bytes.size());
    }
    // True when the window has closed its end (EOF), false while it keeps the connection.
    bool closedByWindow() const {
        char c;
        return ::recv(fd, &c, 1, MSG_DONTWAIT) == 0;
    }
};

} // namespace

TEST(MessageBus, PeersThatStopHalfwayAreDroppedWhileOthersAreServed) {
    Recorder mine(text("Stall"), text("Stall"));
    const WindowHandle h = mine.window->handle();
    BusFrame plain;
    plain.msg = kAnswer;
    BusFrame copy;
    copy.msg = WM_COPYDATA;
    copy.payload = QByteArray(1000, 'p');
    const struct {
        const char* name;
        QByteArray bytes;
    } cases[] = {
        {"mid-header", plain.encode().left(BusFrame::kHeaderSize / 2)},
        {"mid-payload", copy.encode().left(BusFrame::kHeaderSize + 10)},
    };
    std::vector<std::unique_ptr<RawPeer>> peers;
    for (const auto& c : cases) {
        peers.push_back(std::make_unique<RawPeer>(h, text("Stall"), text("Stall")));
        peers.back()->feed(c.bytes);
    }
    // the window goes on serving everybody else
    HelperProcess sender(
        {text("send"), text("Stall"), text("Stall"), QString::number(kAnswer), text("0"), text("41")});
    ASSERT_TRUE(mine.pumpUntil(1));
    EXPECT_EQ(sender.valueOf("result"), QByteArray("42"));
    for (size_t i = 0; i < peers.size(); ++i)
        EXPECT_FALSE(peers[i]->closedByWindow())
            << cases[i].name << ": a sender may be in the middle of a frame";
    // nothing else arrives: the window's own timer must end them
    const auto until = std::chrono::steady_clock::now() + 30s;
    auto allClosed = [&] {
        return std::all_of(peers.begin(), peers.end(), [](const auto& p) { return p->closedByWindow(); });
    };
    while (!allClosed() && std::chrono::steady_clock::now() < until)
        MessageBus::pump(1s);
    for (size_t i = 0; i < peers.size(); ++i)
        EXPECT_TRUE(peers[i]->closedByWindow()) << cases[i].name;
    EXPECT_EQ(mine.got.size(), 1u);
}

TEST(MessageBus, AWindowFullOfHalfFramesStillTakesSenders) {
    // Every connection slot is held by a peer stuck halfway through a header.
    rlimit files{};
    ::getrlimit(RLIMIT_NOFILE, &files);
    files.rlim_cur = std::max<rlim_t>(files.rlim_cur, std::min<rlim_t>(files.rlim_max, 4096));
    ::setrlimit(RLIMIT_NOFILE, &files);
    if (files.rlim_cur < 2200)
        GTEST_SKIP() << "needs 2200 open files, the limit is " << files.rlim_cur;
    Recorder mine(text("Crowd"), text("Crowd"));
    const WindowHandle h = mine.window->handle();
    BusFrame plain;
    plain.msg = kAnswer;
    const QByteArray half = plain.encode().left(BusFrame::kHeaderSize / 2);
    std::vector<std::unique_ptr<RawPeer>> peers;
    for (int i = 0; i < 1024; ++i) {
        peers.push_back(std::make_unique<RawPeer>(h, text("Crowd"), text("Crowd")));
        peers.back()->feed(half);
    }
    HelperProcess sender({text("send"), text("Crowd"), text("Crowd"), QString::number(kAnswer), text("0"),
                          text("41"), text("20000")});
    ASSERT_TRUE(mine.pumpUntil(1));
    EXPECT_EQ(sender.valueOf("result"), QByteArray("42"));
    EXPECT_TRUE(peers.front()->closedByWindow()) << "the peer stuck longest should have made room";
    EXPECT_FALSE(peers.back()->closedByWindow());
}

TEST(MessageBus, BytesHeldForUnfinishedFramesAreBounded) {
    // Peers that each start a frame of the largest size and stop one byte short: the window
    // keeps four such frames at most, dropping the peer that has waited longest.
    Recorder mine(text("Hoard"), text("Hoard"));
    const WindowHandle h = mine.window->handle();
    BusFrame big;
    big.msg = WM_COPYDATA;
    big.payload = QByteArray(qsizetype(BusFrame::kMaxPayload), 'b');
    const QByteArray frame = big.encode();
    const QByteArray allButLast = frame.left(frame.size() - 1);
    std::vector<std::unique_ptr<RawPeer>> peers;
    for (int i = 0; i < 4; ++i) {
        peers.push_back(std::make_unique<RawPeer>(h, text("Hoard"), text("Hoard")));
        peers.back()->feed(allButLast);
    }
    for (const auto& p : peers)
        EXPECT_FALSE(p->closedByWindow());
    peers.push_back(std::make_unique<RawPeer>(h, text("Hoard"), text("Hoard")));
    peers.back()->feed(frame.left(BusFrame::kHeaderSize + 100));
    EXPECT_TRUE(peers[0]->closedByWindow()) << "the oldest unfinished frame should have made room";
    for (size_t i = 1; i < peers.size(); ++i)
        EXPECT_FALSE(peers[i]->closedByWindow()) << i;
    // the frames kept are whole: one more byte completes one
    peers[1]->feed(frame.right(1));
    ASSERT_TRUE(mine.pumpUntil(1));
    EXPECT_EQ(mine.got[0].payload.data, big.payload);
}

TEST(MessageBus, SendsToAStuckPeerGiveUpAtTheirTimeOut) {
    // The peer's process lives and keeps its socket, but answers nothing (stopped).
    HelperProcess server({text("serve"), text("Stuck"), text("Stuck")});
    const WindowHandle h = startServer(server);
    ASSERT_EQ(MessageBus::sendMessage(h, kEcho, 0, 1, 20s).result, 1001);
    const pid_t pid = pid_t(server.process().processId());
    ASSERT_EQ(::kill(pid, SIGSTOP), 0);
    const struct {
        const char* name;
        std::function<SendResult()> send;
    } cases[] = {
        {"a message",
         [h] {
             return MessageBus::sendMessage(h, kEcho, 0, 2, 300ms);
         }},
        // more than the socket takes: the send waits to write, not for an answer
        {"copy data",
         [h] {
             return MessageBus::sendCopyData(h, 0, {1, QByteArray(8 << 20, 'c')}, 300ms);
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto start = std::chrono::steady_clock::now();
        auto result = std::async(std::launch::async, c.send);
        ASSERT_EQ(result.wait_for(20s), std::future_status::ready) << "the send hangs";
        EXPECT_EQ(result.get().status, SendResult::Status::TimedOut);
        EXPECT_GE(std::chrono::steady_clock::now() - start, 300ms) << "gave up before its time-out";
    }
    // the same from a thread whose connection is already open
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(MessageBus::sendMessage(h, kEcho, 0, 3, 300ms).status, SendResult::Status::TimedOut);
    EXPECT_GE(std::chrono::steady_clock::now() - start, 300ms);
    // once it goes on, it answers the next send with that send's own answer
    ASSERT_EQ(::kill(pid, SIGCONT), 0);
    const SendResult r = MessageBus::sendMessage(h, kEcho, 0, 4, 20s);
    EXPECT_EQ(r.status, SendResult::Status::Ok);
    EXPECT_EQ(r.result, 1004);
}

TEST(MessageBus, TimedSendsFromAPumpedProcedureServeTheirOwnWindow) {
    // A connecter's procedure, run by pump(), sends with a time-out to a window that calls back
    // into it before answering; one callback outlasts its send's time-out.
    HelperProcess server({text("serve"), text("Back"), text("Back")});
    const WindowHandle h = startServer(server);
    constexpr quint32 kGo = WM_USER + 70;
    std::vector<SendResult> results;
    std::vector<qint64> answered;
    WindowHandle self = 0;
    QString error;
    auto window = BusWindow::create(
        text("Caller"), text("Caller"),
        [&](quint32 m, quint64 w, qint64 l, const CopyData&) -> qint64 {
            if (m == kGo)
                results.push_back(
                    MessageBus::sendMessage(h, kCallBack, self, l, std::chrono::milliseconds(w)));
            if (m != kAnswer)
                return 0;
            answered.push_back(l);
            if (l == 2)
                std::this_thread::sleep_for(600ms);
            return l + 1;
        },
        &error);
    ASSERT_TRUE(window) << error.toStdString();
    self = window->handle();
    for (const auto& [timeoutMs, value] : {std::pair{20000, 1}, {200, 2}, {20000, 3}})
        ASSERT_TRUE(MessageBus::postMessage(self, kGo, quint64(timeoutMs), value));
    const auto until = std::chrono::steady_clock::now() + 30s;
    while (results.size() < 3 && std::chrono::steady_clock::now() < until)
        MessageBus::pump(50ms);
    ASSERT_EQ(results.size(), 3u);
    EXPECT_EQ(results[0].status, SendResult::Status::Ok);
    EXPECT_EQ(results[0].result, 3); // our answer 2, plus one
    EXPECT_EQ(results[1].status, SendResult::Status::TimedOut);
    EXPECT_EQ(results[2].status, SendResult::Status::Ok);
    EXPECT_EQ(results[2].result, 5); // not the late answer of the second (4)
    EXPECT_EQ(answered, (std::vector<qint64>{1, 2, 3}));
}
