#pragma once

#include <QByteArray>

namespace korvid {

// Inflates one zlib stream from `data` and appends it to `out`. The output grows
// geometrically, so highly compressed data costs time in proportion to what it inflates to.
// Throws TiPodError with zlib's message, or "database too large" beyond `limit` bytes.
void inflateAppend(const char* data, qint64 size, QByteArray& out, qint64 limit);

} // namespace korvid
