// A small program the platform tests start as a real second (or third) process: it owns bus
// windows, sends to them, holds named locks and reports how it was started.

#include "BusFrame.h"
#include "BusSocket.h"
#include "Folders.h"
#include "MessageBus.h"
#include "ProcessLauncher.h"
#include "SingleInstance.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

using namespace korvid;

namespace {

// Messages the serving window understands (the tests use the same numbers).
constexpr quint32 kEcho = WM_USER + 1;     // returns lParam + 1000
constexpr quint32 kCallBack = WM_USER + 2; // sends kAnswer(lParam) to window wParam, returns its result + 1
constexpr quint32 kSlow = WM_USER + 3;     // sleeps wParam ms, returns 1
constexpr quint32 kDie = WM_USER + 4;      // ends the process without answering
constexpr quint32 kAnswer = WM_USER + 10;

void say(const QByteArray& line) {
    std::fputs(line.constData(), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

const char* statusName(SendResult::Status s) {
    switch (s) {
    case SendResult::Status::Ok:
        return "ok";
    case SendResult::Status::NoWindow:
        return "nowindow";
    case SendResult::Status::TimedOut:
        return "timedout";
    case SendResult::Status::Refused:
        return "refused";
    case SendResult::Status::Failed:
        return "failed";
    }
    return "?";
}

void sayResult(const SendResult& r) {
    if (r.ok())
        say("result " + QByteArray::number(r.result));
    else
        say(QByteArray("status ") + statusName(r.status));
}

int serve(const QStringList& a) {
    QString error;
    auto window = BusWindow::create(
        a.value(0), a.value(1),
        [](quint32 msg, quint64 w, qint64 l, const CopyData& d) -> qint64 {
            switch (msg) {
            case kEcho:
                say("echo " + QByteArray::number(l));
                return l + 1000;
            case WM_COPYDATA:
                say("copydata w=" + QByteArray::number(w) + " dw=" + QByteArray::number(d.dwData) +
                    " cb=" + QByteArray::number(d.cbData()) + " hex=" + d.data.toHex());
                return d.cbData();
            case kCallBack: {
                const SendResult r = MessageBus::sendMessage(w, kAnswer, 0, l);
                return r.ok() ? r.result + 1 : -1;
            }
            case kSlow:
                std::this_thread::sleep_for(std::chrono::milliseconds(w));
                say("slow done");
                return 1;
            case kDie:
                ::_exit(3);
            case WM_DESTROY:
                say("destroy");
                return 0;
            default:
                say("message " + QByteArray::number(msg) + " " + QByteArray::number(w));
                return 0;
            }
        },
        &error);
    if (!window) {
        say("error " + error.toUtf8());
        return 1;
    }
    say("ready " + QByteArray::number(window->handle()));
    const int code = window->exec();
    say("destroyed");
    return code;
}

WindowHandle target(const QStringList& a) {
    return MessageBus::findWindow(a.value(0), a.value(1));
}

int send(const QStringList& a) {
    const auto timeout =
        a.size() > 5 ? std::chrono::milliseconds(a.at(5).toLongLong()) : MessageBus::kNoTimeout;
    sayResult(MessageBus::sendMessage(target(a), a.value(2).toUInt(), a.value(3).toULongLong(),
                                      a.value(4).toLongLong(), timeout));
    return 0;
}

int copyData(const QStringList& a) {
    const CopyData data{a.value(2).toULongLong(), QByteArray::fromHex(a.value(3).toLatin1())};
    sayResult(MessageBus::sendCopyData(target(a), a.value(4).toULongLong(), data));
    return 0;
}

int post(const QStringList& a) {
    const WindowHandle to = target(a);
    const int count = a.value(3).toInt();
    for (int i = 1; i <= count; ++i) {
        if (!MessageBus::postMessage(to, a.value(2).toUInt(), quint64(i), 0)) {
            say("post failed");
            return 1;
        }
    }
    say("posted");
    return 0;
}

int lock(const QStringList& a) {
    SingleInstance instance(a.value(0));
    if (instance.alreadyRunning()) {
        say("already running");
        return 3;
    }
    if (!instance.acquired()) {
        say("failed " + instance.errorString().toUtf8());
        return 1;
    }
    if (a.contains(QStringLiteral("--spawn-sleeper"))) {
        StartResult started =
            startSibling(QStringLiteral("platform-test-helper"), QStringLiteral("sleep 30"), {}, SW_HIDE);
        say("sleeper " + QByteArray::number(started.process.pid()));
    }
    say("acquired");
    if (a.contains(QStringLiteral("--exit")))
        return 0;
    char c;
    while (::read(0, &c, 1) > 0) { // held until the test closes our input
    }
    return 0;
}

// Speaks to a window's socket directly, as a process of another user would.
int rawSend(const QStringList& a) {
    const QByteArray path = QFile::encodeName(a.value(0));
    const int uidAt = int(a.indexOf(QStringLiteral("--uid")));
    // the folder is opened while we may still enter it
    const int dirFd =
        ::open(path.left(path.lastIndexOf('/') + 1).constData(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    if (uidAt >= 0) {
        const uid_t uid = a.value(uidAt + 1).toUInt();
        if (::setgroups(0, nullptr) != 0 || ::setgid(uid) != 0 || ::setuid(uid) != 0) {
            say("setuid failed");
            return 1;
        }
    }
    int err = 0;
    const QByteArray viaFd = "/proc/self/fd/" + QByteArray::number(dirFd) + path.mid(path.lastIndexOf('/'));
    const int fd = bus::connectTo(dirFd >= 0 ? viaFd : path, &err);
    if (fd < 0) {
        say("connect failed " + QByteArray::number(err));
        return 1;
    }
    BusFrame frame;
    frame.kind = BusFrame::Send;
    frame.msg = kEcho;
    frame.seq = 1;
    frame.lParam = 5;
    const QByteArray bytes = frame.encode();
    if (::send(fd, bytes.constData(), size_t(bytes.size()), MSG_NOSIGNAL) != bytes.size()) {
        say("closed");
        return 0;
    }
    pollfd p{fd, POLLIN, 0};
    ::poll(&p, 1, 10000);
    char buf[64];
    const ssize_t n = ::recv(fd, buf, sizeof buf, 0);
    if (n <= 0) {
        say("closed");
        return 0;
    }
    BusFrameDecoder decoder;
    decoder.append(buf, n);
    BusFrame answer;
    if (decoder.next(&answer) == BusFrameDecoder::Result::Frame)
        say("reply " + QByteArray::number(answer.lParam));
    else
        say("garbage");
    return 0;
}

int args(const QStringList& a) {
    QJsonObject o;
    o[QStringLiteral("args")] = QJsonArray::fromStringList(a);
    o[QStringLiteral("cwd")] = QDir::currentPath();
    o[QStringLiteral("show")] = startupShowCommand();
    QFile out(qEnvironmentVariable("KORVID_HELPER_OUT"));
    if (!out.open(QIODevice::WriteOnly))
        return 1;
    out.write(QJsonDocument(o).toJson());
    return 7;
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    QStringList a = app.arguments().mid(1);
    const QString command = a.isEmpty() ? QString() : a.takeFirst();
    if (command == QLatin1String("serve"))
        return serve(a);
    if (command == QLatin1String("send"))
        return send(a);
    if (command == QLatin1String("copydata"))
        return copyData(a);
    if (command == QLatin1String("post"))
        return post(a);
    if (command == QLatin1String("lock"))
        return lock(a);
    if (command == QLatin1String("raw-send"))
        return rawSend(a);
    if (command == QLatin1String("args"))
        return args(a);
    if (command == QLatin1String("sleep")) {
        std::this_thread::sleep_for(std::chrono::seconds(a.value(0).toInt()));
        return 0;
    }
    std::fprintf(stderr,
                 "usage: platform-test-helper serve|send|copydata|post|lock|raw-send|args|sleep ...\n");
    return 2;
}
