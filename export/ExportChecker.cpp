#include "ExportChecker.h"

#include "ExportTags.h"

#include <xxhash.h>

#include <cerrno>
#include <memory>

#include <fcntl.h>

namespace korvid::exporting::detail {

bool hashFile(int fd, char* buffer, qint64 bufferSize, quint64& hash, qint64& size) {
    std::unique_ptr<XXH3_state_t, decltype(&XXH3_freeState)> state(XXH3_createState(), XXH3_freeState);
    XXH3_64bits_reset(state.get());
    size = 0;
    for (;;) {
        const ssize_t n = ::pread(fd, buffer, size_t(bufferSize), off_t(size));
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return false;
        if (n == 0)
            break;
        XXH3_64bits_update(state.get(), buffer, size_t(n));
        size += n;
    }
    hash = XXH3_64bits_digest(state.get());
    return true;
}

bool hashFile(int fd, QByteArray& buffer, quint64& hash, qint64& size) {
    return hashFile(fd, buffer.data(), buffer.size(), hash, size);
}

Checker::Checker() {
    for (int i = 0; i < kThreads; ++i) {
        Scratch& scratch = scratch_.emplace_back();
        threads_.emplace_back([this, &scratch] { loop(scratch); });
    }
}

Checker::~Checker() {
    {
        std::lock_guard lock(mutex_);
        quit_ = true;
    }
    wake_.notify_all();
    for (std::thread& t : threads_)
        t.join();
}

void Checker::submit(Pending* p) {
    {
        std::lock_guard lock(mutex_);
        queue_.push_back(p);
    }
    wake_.notify_one();
}

void Checker::wait(const Pending* p) {
    std::unique_lock lock(mutex_);
    done_.wait(lock, [p] { return p->checked; });
}

bool Checker::isChecked(const Pending* p) {
    std::lock_guard lock(mutex_);
    return p->checked;
}

void Checker::loop(Scratch& scratch) {
    for (;;) {
        Pending* p = nullptr;
        {
            std::unique_lock lock(mutex_);
            wake_.wait(lock, [this] { return quit_ || !queue_.empty(); });
            if (queue_.empty())
                return;
            p = queue_.front();
            queue_.pop_front();
        }
        int code = 0;
        QString error = check(scratch, *p, code);
        if (error.isEmpty() && p->item->tags)
            error = tag(scratch, *p, code);
        {
            std::lock_guard lock(mutex_);
            p->error = std::move(error);
            p->errorCode = code;
            p->checked = true;
        }
        done_.notify_all();
    }
}

// Reads the bytes back from the disk, not from memory: that is what the check is for.
// Direct reads come from the disk without passing through (or evicting) the page cache;
// where the file system has none, the cached pages are dropped and read through it.
//
// A copy whose tags are written next is flushed once, after its tags: one flush of the disk's
// cache per file, not two. Until then its pages are only written out and waited for, which
// leaves them clean, so that both ways of reading back reach the disk, and which reports a
// write error or a full disk as a flush does.
QString Checker::check(Scratch& scratch, const Pending& p, int& errorCode) {
    const int written = p.item->tags ? ::sync_file_range(p.out.fd, 0, 0,
                                                         SYNC_FILE_RANGE_WAIT_BEFORE | SYNC_FILE_RANGE_WRITE |
                                                             SYNC_FILE_RANGE_WAIT_AFTER)
                                     : ::fdatasync(p.out.fd);
    if (written != 0) {
        errorCode = errno;
        return isNoSpace(errorCode) ? QStringLiteral("no space left on the disk")
                                    : QStringLiteral("write error: ") + systemError();
    }
    quint64 hash = 0;
    qint64 size = 0;
    bool read = false;
    if (scratch.direct.data) {
        const Fd direct(
            ::openat(p.dir.fd, p.tempName.constData(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_DIRECT));
        read = direct.fd >= 0 && hashFile(direct.fd, scratch.direct.data, kChunk, hash, size);
    }
    if (!read) {
        ::posix_fadvise(p.out.fd, 0, 0, POSIX_FADV_DONTNEED);
        const Fd back(::openat(p.dir.fd, p.tempName.constData(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
        if (back.fd < 0 || !hashFile(back.fd, scratch.buffered, hash, size)) {
            errorCode = errno;
            return QStringLiteral("cannot read the copy back: ") + systemError();
        }
    }
    if (size != p.expected || hash != p.sourceHash)
        return QStringLiteral("the copy read back differs from the player's file");
    return {};
}

// The copy was read back whole and found to be the player's bytes: now TagLib writes the counts
// into it and reads them back, and the record takes the bytes as they are then. A file TagLib
// cannot read stays the player's file, copied without tags.
QString Checker::tag(Scratch& scratch, Pending& p, int& errorCode) {
    const Fd file(::openat(p.dir.fd, p.tempName.constData(), O_RDWR | O_NOFOLLOW | O_CLOEXEC));
    if (file.fd < 0) {
        errorCode = errno;
        return QStringLiteral("cannot open the copy to write its tags: ") + systemError();
    }
    const TagResult r = writeSongTags(file.fd, *p.item->tags);
    // The copy's one flush, tagged or not (the check left it to this step).
    if (::fdatasync(file.fd) != 0) {
        errorCode = errno;
        return isNoSpace(errorCode) ? QStringLiteral("no space left on the disk")
                                    : QStringLiteral("write error: ") + systemError();
    }
    if (r.outcome == TagResult::NotTaggable) {
        p.note = QStringLiteral("copied without tags: ") + r.reason;
        return {};
    }
    quint64 hash = r.hash;
    qint64 size = r.size;
    if (!r.known && !hashFile(file.fd, scratch.buffered, hash, size)) {
        errorCode = errno;
        return isNoSpace(errorCode) ? QStringLiteral("no space left on the disk")
                                    : QStringLiteral("write error: ") + systemError();
    }
    if (r.outcome == TagResult::Failed) {
        if (size == p.expected && hash == p.sourceHash) {
            p.note = QStringLiteral("copied without tags: ") + r.reason;
            return {};
        }
        return QStringLiteral("the tags could not be written (%1); the copy is left out").arg(r.reason);
    }
    p.tagged = true;
    p.writtenHash = hash;
    p.writtenSize = size;
    return {};
}

} // namespace korvid::exporting::detail
