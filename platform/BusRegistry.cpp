// The bus's registry: the windows of this process, where every window's socket is, and the
// windows folder read to find windows by class and title.

#include "BusInternal.h"
#include "BusSocket.h"

#include <QFile>
#include <QHash>

#include <algorithm>
#include <cerrno>
#include <dirent.h>
#include <signal.h>
#include <sys/stat.h>

namespace korvid {

namespace bus {

namespace {

std::mutex& registryMutex() {
    static std::mutex m;
    return m;
}
std::vector<std::shared_ptr<WindowCore>>& registry() {
    static std::vector<std::shared_ptr<WindowCore>> windows;
    return windows;
}

} // namespace

void addWindow(const std::shared_ptr<WindowCore>& w) {
    std::lock_guard lock(registryMutex());
    registry().push_back(w);
    w->listed = true;
}

void dropWindow(const std::shared_ptr<WindowCore>& w) {
    std::lock_guard lock(registryMutex());
    std::erase(registry(), w);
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

namespace {

// Where each known window's socket is; filled by lookups.
std::mutex& pathsMutex() {
    static std::mutex m;
    return m;
}
QHash<WindowHandle, QByteArray>& knownPaths() {
    static QHash<WindowHandle, QByteArray> paths;
    return paths;
}

} // namespace

void forgetPath(WindowHandle handle) {
    std::lock_guard lock(pathsMutex());
    knownPaths().remove(handle);
}

void unlist(WindowCore& w) {
    if (!w.listed.exchange(false))
        return;
    ::unlink(w.socketPath.constData());
    forgetPath(w.handle);
}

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

namespace {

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

// The most recently created first, as a new window would be on top.
QList<WindowHandle> newestFirst(std::vector<Candidate> found) {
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
    return newestFirst(std::move(found));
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

} // namespace korvid
