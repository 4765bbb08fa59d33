#pragma once

// The chosen folder as the export run reaches into it: descriptors, folders opened step by step
// without following links, and the small file helpers the run's pieces share.

#include <QString>

#include <utility>

#include <sys/stat.h>
#include <unistd.h>

namespace korvid::exporting::detail {

[[noreturn]] void fail(const QString& message);
QString systemError();

struct Fd {
    int fd = -1;
    Fd() = default;
    explicit Fd(int value) : fd(value) {}
    Fd(Fd&& o) noexcept : fd(std::exchange(o.fd, -1)) {}
    Fd& operator=(Fd&& o) noexcept {
        std::swap(fd, o.fd);
        return *this;
    }
    ~Fd() {
        if (fd >= 0)
            ::close(fd);
    }
};

inline qint64 mtimeNs(const struct stat& st) {
    return qint64(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
}

// When the file `name` in `dirFd` came to be. A file deleted and made anew can get the inode
// number of the old one back; it cannot get its birth time. 0 where the file system has none.
qint64 birthNs(int dirFd, const char* name);

bool writeAll(int fd, const char* data, qint64 length);

bool isPlainRelative(const QString& path);

// The folder of a target below dest, opened without following any link on the way; created
// when `create`. -1 with `error` set when a step is not a plain folder.
Fd openFolder(int destFd, const QString& relativeFolder, bool create, QString& error);

// A path that reaches into an open folder whatever links its ancestors grow meanwhile; the
// suite's file helpers then work inside exactly that folder.
QString pathIn(int dirFd);

QString nameOf(const QString& relative);

// Refuses a chosen folder on the player itself: nothing is ever written to a player.
void refuseInsideSource(const QString& dest, const QString& source);

} // namespace korvid::exporting::detail
