#pragma once

#include <QByteArray>

namespace korvid {

// A zlib stream inflates to at most this many times its own size, or kMinInflateBound bytes for a
// small one, before it is refused. Real databases stay near a tenth of it: iTunes-written ones
// inflate 9-13 times (zlib at its best), libgpod-written ones 13-16, the sample generator's
// repetitive tags 24, an empty database 24.
constexpr qint64 kMaxInflateRatio = 64;
constexpr qint64 kMinInflateBound = qint64(1) << 20;

// Inflates one zlib stream from `data` and appends it to `out`, never more than `limit` bytes
// nor more than the ratio above allows. Throws TiPodError with zlib's message, or "database too
// large" beyond either bound; `out` is then as it was.
void inflateAppend(const char* data, qint64 size, QByteArray& out, qint64 limit);

// The same through zlib's streaming inflate alone, whose output grows geometrically, so highly
// compressed data costs time in proportion to what it inflates to. For comparing with.
void inflateAppendStreaming(const char* data, qint64 size, QByteArray& out, qint64 limit);

} // namespace korvid
