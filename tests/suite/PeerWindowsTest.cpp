// Finding, starting and ending a program's peers on the bus.

#include "PeerWindows.h"
#include "ProcessLauncher.h"
#include "WindowMessages.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace {

const QString kClass = QStringLiteral("suitetestpeer");

// A peer on its own thread that ends on WM_DESTROY, as the connecters do.
class Peer {
public:
    explicit Peer(const QString& title) {
        std::atomic<bool> ready = false;
        thread_ = std::thread([this, title, &ready] {
            auto window = korvid::BusWindow::create(
                kClass, title, [](quint32, quint64, qint64, const korvid::CopyData&) { return 0; });
            handle = window ? window->handle() : 0;
            ready = true;
            if (window)
                window->exec();
            ended = true;
        });
        while (!ready)
            std::this_thread::yield();
    }
    ~Peer() {
        if (!ended)
            korvid::MessageBus::postMessage(handle, korvid::WM_DESTROY, 0, 0);
        thread_.join();
    }
    korvid::WindowHandle handle = 0;
    std::atomic<bool> ended = false;

private:
    std::thread thread_;
};

TEST(PeerWindows, FindsTheLivePeerAndForgetsAGoneOne) {
    korvid::WindowHandle cached = 0;
    {
        Peer peer(QStringLiteral("one"));
        ASSERT_NE(peer.handle, 0u);
        EXPECT_EQ(suite::findOrStartWindow(cached, kClass, QStringLiteral("one"),
                                           QStringLiteral("no-such-program"), {}, korvid::SW_HIDE),
                  peer.handle);
        suite::destroyWindows(kClass, QStringLiteral("one"));
        for (int i = 0; i < 500 && !peer.ended; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        EXPECT_TRUE(peer.ended);
    }
    // Gone: the cached handle is dropped, the start fails and says why.
    QString error;
    EXPECT_EQ(suite::findOrStartWindow(cached, kClass, QStringLiteral("one"),
                                       QStringLiteral("no-such-program"), {}, korvid::SW_HIDE, &error),
              0u);
    EXPECT_EQ(cached, 0u);
    EXPECT_FALSE(error.isEmpty());
}

TEST(PeerWindows, DestroyEndsEveryPeerOfTheName) {
    Peer a(QStringLiteral("two"));
    Peer b(QStringLiteral("two"));
    suite::destroyWindows(kClass, QStringLiteral("two"));
    EXPECT_EQ(korvid::MessageBus::findWindow(kClass, QStringLiteral("two")), 0u);
}

} // namespace
