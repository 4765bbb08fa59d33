/*
 * Implements the read-only byte sources. FileSource opens a block device or a regular image file
 * with a POSIX descriptor. It takes the size from the device-size ioctl or from fstat, and refuses
 * any other kind of file. MemorySource serves reads from a QByteArray. Both reads check the range
 * with contains() first and throw HfsError naming the drive size when it runs past the end. The
 * vector overload of read allocates length bytes and fills them through the virtual read.
 */
#include "ByteSource.h"

#include "HfsError.h"

#include <QFile>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace extractor {

namespace {

std::string rangeText(uint64_t offset, size_t length) {
    return std::to_string(length) + " bytes at " + std::to_string(offset);
}

} // namespace

std::vector<uint8_t> ByteSource::read(uint64_t offset, size_t length) const {
    std::vector<uint8_t> bytes(length);
    read(offset, bytes.data(), length);
    return bytes;
}

FileSource::FileSource(const QString& path) {
    const QByteArray name = QFile::encodeName(path);
    // Reading must not even touch the access time where the system lets us avoid it.
    fd_ = ::open(name.constData(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NOATIME);
    // O_NOATIME fails with EPERM when the caller does not own the file; the retry drops only that
    // flag and keeps the read-only open.
    if (fd_ < 0 && errno == EPERM)
        fd_ = ::open(name.constData(), O_RDONLY | O_CLOEXEC | O_NOCTTY);
    if (fd_ < 0)
        throw HfsError(std::strerror(errno));
    struct stat st {};
    if (::fstat(fd_, &st) != 0) {
        // errno is saved first because close() may overwrite it before the message is built.
        const int e = errno;
        ::close(fd_);
        throw HfsError(std::strerror(e));
    }
    // A block device's st_size does not give its capacity, so the size comes from BLKGETSIZE64
    // instead.
    if (S_ISBLK(st.st_mode)) {
        uint64_t bytes = 0;
        if (::ioctl(fd_, BLKGETSIZE64, &bytes) != 0) {
            const int e = errno;
            ::close(fd_);
            throw HfsError(std::string("cannot read the device size: ") + std::strerror(e));
        }
        size_ = bytes;
        blockDevice_ = true;
    } else if (S_ISREG(st.st_mode)) {
        size_ = uint64_t(st.st_size);
    } else {
        ::close(fd_);
        throw HfsError("not a block device or an image file");
    }
}

FileSource::~FileSource() {
    if (fd_ >= 0)
        ::close(fd_);
}

void FileSource::read(uint64_t offset, void* buffer, size_t length) const {
    if (!contains(offset, length))
        throw HfsError("the drive ends before " + rangeText(offset, length) + " (it holds " +
                       std::to_string(size_) + " bytes)");
    auto* out = static_cast<char*>(buffer);
    size_t done = 0;
    // pread may return fewer bytes than asked, so the loop resumes at offset+done. For example,
    // asking 4096 and getting 1024 makes the next call ask 3072 at offset+1024.
    while (done < length) {
        const ssize_t n = ::pread(fd_, out + done, length - done, off_t(offset + done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            throw HfsError("read error at byte " + std::to_string(offset + done) + ": " +
                           std::strerror(errno));
        // A zero return means the source ended before the size taken at open; the loop would
        // otherwise spin forever.
        if (n == 0)
            throw HfsError("the drive ends before " + rangeText(offset, length));
        done += size_t(n);
    }
}

void MemorySource::read(uint64_t offset, void* buffer, size_t length) const {
    if (!contains(offset, length))
        throw HfsError("the drive ends before " + rangeText(offset, length) + " (it holds " +
                       std::to_string(size()) + " bytes)");
    // A zero-length read in range copies nothing.
    if (length)
        std::memcpy(buffer, bytes_.constData() + offset, length);
}

} // namespace extractor
