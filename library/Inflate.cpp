#include "Inflate.h"

#include "FileIsReady.h"
#include "TiPodError.h"

#include <libdeflate.h>
#include <zlib.h>

#include <algorithm>
#include <memory>

namespace korvid {

namespace {

// What the stream may inflate to: `limit`, cut to the ratio's bound.
qint64 boundFor(qint64 size, qint64 limit) {
    return std::min(limit, std::max(kMinInflateBound, std::max<qint64>(size, 0) * kMaxInflateRatio));
}

} // namespace

void inflateAppend(const char* data, qint64 size, QByteArray& out, qint64 limit) {
    const qint64 base = out.size();
    const qint64 room = std::max<qint64>(boundFor(size, limit), 0);
    // One call into a buffer as large as the stream may become; only the pages it writes are
    // ever touched.
    out.resize(base + room);
    adviseLargePages(out.data() + base, room);
    const std::unique_ptr<libdeflate_decompressor, decltype(&libdeflate_free_decompressor)> inflater(
        libdeflate_alloc_decompressor(), libdeflate_free_decompressor);
    if (!inflater) {
        out.resize(base);
        throw TiPodError(QString::fromLatin1(zError(Z_MEM_ERROR)));
    }
    size_t used = 0, produced = 0;
    const libdeflate_result result =
        libdeflate_zlib_decompress_ex(inflater.get(), data, size_t(std::max<qint64>(size, 0)),
                                      out.data() + base, size_t(room), &used, &produced);
    if (result == LIBDEFLATE_SUCCESS) {
        out.resize(base + qint64(produced));
        out.squeeze();
        return;
    }
    out.resize(base);
    out.squeeze();
    if (result == LIBDEFLATE_INSUFFICIENT_SPACE)
        throw TiPodError(QStringLiteral("database too large"));
    // A damaged stream: zlib's inflate, bounded the same, says what is wrong with it (and has
    // the last word on whether it is wrong at all).
    inflateAppendStreaming(data, size, out, room);
}

void inflateAppendStreaming(const char* data, qint64 size, QByteArray& out, qint64 limit) {
    z_stream z{};
    if (inflateInit(&z) != Z_OK)
        throw TiPodError(QString::fromLatin1(zError(Z_MEM_ERROR)));
    const qint64 base = out.size();
    // Four times the input is a fair first guess, but never more than may be produced at all.
    qint64 capacity =
        std::min(std::max<qint64>(4096, (size + 255) / 256 * 256 * 4), std::max<qint64>(limit, 1));
    qint64 consumed = 0;
    qint64 produced = 0;
    auto fail = [&](const QString& message) {
        inflateEnd(&z);
        out.resize(base);
        throw TiPodError(message);
    };
    for (;;) {
        if (produced == capacity) {
            if (capacity >= limit)
                fail(QStringLiteral("database too large"));
            capacity = std::min(capacity * 2, limit);
        }
        out.resize(base + capacity);
        // zlib counts in 32 bits; at most 1 GiB of either side goes into one call.
        const qint64 inChunk = std::min<qint64>(size - consumed, 1 << 30);
        const qint64 outChunk = std::min<qint64>(capacity - produced, 1 << 30);
        z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data + consumed));
        z.avail_in = uInt(inChunk);
        z.next_out = reinterpret_cast<Bytef*>(out.data() + base + produced);
        z.avail_out = uInt(outChunk);
        const int code = inflate(&z, Z_NO_FLUSH);
        consumed += inChunk - z.avail_in;
        produced += outChunk - z.avail_out;
        if (code == Z_STREAM_END)
            break;
        const bool outputFull = produced == capacity;
        if (code == Z_OK || (code == Z_BUF_ERROR && outputFull))
            continue;
        // Z_BUF_ERROR with room left means the stream ended before its end mark.
        fail(QString::fromLatin1(z.msg ? z.msg : zError(code)));
    }
    inflateEnd(&z);
    out.resize(base + produced);
}

} // namespace korvid
