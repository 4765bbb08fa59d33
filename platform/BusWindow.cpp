// A window on the bus: made, listed under its name, served by its thread, and let go.

#include "BusInternal.h"
#include "BusSocket.h"

#include <QFile>

#include <cerrno>
#include <dirent.h>
#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <sys/timerfd.h>

namespace korvid {

using namespace bus;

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

bool watch(int epoll, int fd) {
    epoll_event ev{};
    ev.events = EPOLLIN;
    ev.data.fd = fd;
    return ::epoll_ctl(epoll, EPOLL_CTL_ADD, fd, &ev) == 0;
}

// The window's listening socket, bound at `fresh`, and the descriptors its loops wait on.
bool openDescriptors(WindowCore& core, const QByteArray& fresh, QString* why) {
    core.listenFd = bus::listenAt(fresh, why);
    core.epollFd = ::epoll_create1(EPOLL_CLOEXEC);
    core.wakeFd = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    core.outerFd = ::epoll_create1(EPOLL_CLOEXEC);
    core.timerFd = ::timerfd_create(CLOCK_MONOTONIC, TFD_NONBLOCK | TFD_CLOEXEC);
    const bool ok =
        core.listenFd >= 0 && core.epollFd >= 0 && core.wakeFd >= 0 && core.outerFd >= 0 && core.timerFd >= 0;
    return ok && watch(core.epollFd, core.listenFd) && watch(core.epollFd, core.timerFd) &&
           watch(core.outerFd, core.epollFd) && watch(core.outerFd, core.wakeFd);
}

// Lists the window and gives its socket the name finders look for.
bool publish(const std::shared_ptr<WindowCore>& core, const QByteArray& fresh, QString* why) {
    addWindow(core);
    if (::rename(fresh.constData(), core->socketPath.constData()) == 0)
        return true;
    *why =
        QStringLiteral("cannot name %1: %2").arg(QFile::decodeName(core->socketPath), qt_error_string(errno));
    dropWindow(core);
    core->listed = false;
    return false;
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
    if (!openDescriptors(*core, fresh, &why) || !publish(core, fresh, &why)) {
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
    dropWindow(core_);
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
