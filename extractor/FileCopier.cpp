/*
 * Copies lists of drive byte ranges to the current end of an open output file. For each range,
 * copyRanges first checks that it lies within the drive. When the source has a descriptor, it
 * tries copy_file_range; otherwise it falls back to buffered read and write loops. Both paths call
 * progress after each piece. A refusal on the kernel's first call is remembered in a static flag,
 * so all later ranges go straight to the buffered path.
 */
#include "FileCopier.h"

#include "HfsError.h"

#include <cerrno>
#include <cstring>
#include <memory>
#include <stdexcept>
#include <unistd.h>

namespace extractor {

namespace {

// Big enough to keep the disk streaming, small enough for progress to move on a large file.
constexpr uint64_t kPiece = 8u << 20;

std::string writeError() {
    return std::string("write error: ") + std::strerror(errno);
}

// Returns false when the kernel cannot copy between these two files, before any byte moved.
bool kernelCopy(int in, uint64_t offset, uint64_t length, int out,
                const std::function<void(uint64_t)>& progress) {
    // Shared by every call in the process. Once set, it is never cleared.
    static bool unsupported = false;
    if (unsupported)
        return false;
    bool first = true;
    while (length > 0) {
        // The input offset is passed by pointer and rebuilt each pass from offset. The output
        // pointer is null, so the output file's own position advances and the data appends.
        loff_t from = loff_t(offset);
        const ssize_t n = ::copy_file_range(in, &from, out, nullptr, size_t(std::min(length, kPiece)), 0);
        if (n < 0 && errno == EINTR)
            continue;
        // Falls back only before any byte has moved, because the caller restarts the whole range
        // on the buffered path.
        if (n < 0 && first &&
            (errno == EINVAL || errno == EXDEV || errno == ENOSYS || errno == EOPNOTSUPP || errno == EBADF)) {
            unsupported = true;
            return false;
        }
        if (n < 0)
            throw std::runtime_error(writeError());
        // A return of 0 means the input ended, so the source stops inside this range.
        if (n == 0)
            throw HfsError("the drive ends at byte " + std::to_string(offset) + " inside a file");
        first = false;
        offset += uint64_t(n);
        length -= uint64_t(n);
        progress(uint64_t(n));
    }
    return true;
}

void writeAll(int out, const uint8_t* data, size_t length) {
    while (length > 0) {
        const ssize_t n = ::write(out, data, length);
        if (n < 0 && errno == EINTR)
            continue;
        // A write of zero bytes is thrown as an error too, rather than retried forever.
        if (n <= 0)
            throw std::runtime_error(writeError());
        data += n;
        length -= size_t(n);
    }
}

} // namespace

void copyRanges(const ByteSource& drive, const std::vector<DriveRange>& ranges, int out,
                const std::function<void(uint64_t)>& progress) {
    std::unique_ptr<uint8_t[]> buffer;
    for (const DriveRange& r : ranges) {
        if (!drive.contains(r.offset, r.length))
            throw HfsError("file data at byte " + std::to_string(r.offset) +
                           " lies past the end of the drive");
        if (drive.descriptor() >= 0 && kernelCopy(drive.descriptor(), r.offset, r.length, out, progress))
            continue;
        // The buffer is allocated once, and only when some range needs the buffered path.
        if (!buffer)
            buffer = std::make_unique<uint8_t[]>(kPiece);
        for (uint64_t done = 0; done < r.length;) {
            const size_t n = size_t(std::min(kPiece, r.length - done));
            drive.read(r.offset + done, buffer.get(), n);
            writeAll(out, buffer.get(), n);
            done += n;
            progress(n);
        }
    }
}

} // namespace extractor
