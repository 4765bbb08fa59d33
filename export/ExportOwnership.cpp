#include "ExportOwnership.h"

#include "ExportChecker.h"

#include <QFile>

#include <fcntl.h>
#include <sys/sysmacros.h>

namespace korvid::exporting::detail {

namespace {

qint64 ns(const statx_timestamp& t) {
    return qint64(t.tv_sec) * 1000000000 + t.tv_nsec;
}

} // namespace

TargetState checkTarget(int destFd, const Done& record, QByteArray& buffer) {
    TargetState state;
    const Fd at = openBeneath(destFd, record.target);
    struct statx stx {};
    // One call for all the compares: on a run with nothing to do this is most of the work per file.
    if (at.fd < 0 ||
        ::statx(at.fd, "", AT_EMPTY_PATH | AT_SYMLINK_NOFOLLOW, STATX_BASIC_STATS | STATX_BTIME, &stx) != 0 ||
        !S_ISREG(stx.stx_mode) || qint64(stx.stx_size) != record.targetSize)
        return state;
    state.device = quint64(makedev(stx.stx_dev_major, stx.stx_dev_minor));
    state.inode = stx.stx_ino;
    const qint64 born = stx.stx_mask & STATX_BTIME ? ns(stx.stx_btime) : 0;
    state.now = record;
    state.now.targetModifiedNs = ns(stx.stx_mtime);
    state.now.device = state.device;
    state.now.inode = state.inode;
    state.now.birthNs = born;
    if (state.device == record.device && state.inode == record.inode &&
        state.now.targetModifiedNs == record.targetModifiedNs &&
        (record.birthNs == 0 || born == record.birthNs)) {
        state.own = true;
        return state;
    }
    // The same file read through the descriptor found, not through the name again.
    const Fd file(::open(QFile::encodeName(pathIn(at.fd).chopped(1)).constData(),
                         O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY));
    quint64 hash = 0;
    qint64 size = 0;
    state.own = file.fd >= 0 && hashFile(file.fd, buffer, hash, size) && size == record.targetSize &&
                hash == record.hash;
    state.renumbered = state.own;
    return state;
}

bool describeFile(int dirFd, const QByteArray& name, Done& d) {
    struct stat st {};
    if (::fstatat(dirFd, name.constData(), &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(st.st_mode))
        return false;
    d.targetSize = qint64(st.st_size);
    d.targetModifiedNs = mtimeNs(st);
    d.device = quint64(st.st_dev);
    d.inode = quint64(st.st_ino);
    d.birthNs = birthNs(dirFd, name.constData());
    return true;
}

} // namespace korvid::exporting::detail
