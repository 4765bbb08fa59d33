#pragma once

// The chosen folder as the export run reaches into it: descriptors, folders and files opened
// without following links, the names the export writes, and the small file helpers the run's
// pieces share.

#include <QString>

#include <cerrno>
#include <utility>

#include <sys/stat.h>
#include <unistd.h>

namespace korvid::exporting::detail {

[[noreturn]] void fail(const QString& message);
QString systemError();
// "No space left" in any of its forms (the disk, or the user's quota).
inline bool isNoSpace(int error) {
    return error == ENOSPC || error == EDQUOT;
}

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

// False with errno set when the bytes could not all be written.
bool writeAll(int fd, const char* data, qint64 length);

bool isPlainRelative(const QString& path);

// A fresh name for a file being written: ".ipod-export-<random>.part".
QString newTempName();
// Whether `name` is one newTempName makes: only such files are ever deleted as leftovers.
bool isTempName(const QString& name);

// The folder of a target below dest, opened without following any link on the way; created
// when `create`. -1 with `error` set when a step is not a plain folder; `missing` tells a step
// that is not there (without `create`) from one in the way.
Fd openFolder(int destFd, const QString& relativeFolder, bool create, QString& error,
              bool* missing = nullptr);

// A path that reaches into an open folder whatever links its ancestors grow meanwhile; the
// suite's file helpers then work inside exactly that folder.
QString pathIn(int dirFd);

QString nameOf(const QString& relative);

// The entry `relative` (a target) names below `destFd`, reached without a link on the way or at
// the end, opened O_PATH (opening it reads or starts nothing); -1 when there is none such.
Fd openBeneath(int destFd, const QString& relative);

// Refuses a chosen folder that lies on the player or holds it, whatever links lead there: nothing
// is ever written to a player. `source` is what the source reads (a folder, or an image file).
void refuseOverlap(const QString& dest, const QString& source);

} // namespace korvid::exporting::detail
