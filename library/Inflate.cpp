#include "Inflate.h"

#include "TiPodError.h"

#include <zlib.h>

#include <algorithm>

namespace korvid {

void inflateAppend(const char* data, qint64 size, QByteArray& out, qint64 limit) {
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
