#pragma once

#include <QByteArray>

#include <cstdint>

namespace sampleplayer {

// Big-endian stores into a buffer that already has room; the Mac volume writers' only way of
// putting numbers into bytes.
inline void putBe16(QByteArray& b, qsizetype at, uint16_t v) {
    b[at] = char(v >> 8);
    b[at + 1] = char(v);
}
inline void putBe32(QByteArray& b, qsizetype at, uint32_t v) {
    putBe16(b, at, uint16_t(v >> 16));
    putBe16(b, at + 2, uint16_t(v));
}
inline void putBe64(QByteArray& b, qsizetype at, uint64_t v) {
    putBe32(b, at, uint32_t(v >> 32));
    putBe32(b, at + 4, uint32_t(v));
}
inline void putLe16(QByteArray& b, qsizetype at, uint16_t v) {
    b[at] = char(v);
    b[at + 1] = char(v >> 8);
}
inline void putLe32(QByteArray& b, qsizetype at, uint32_t v) {
    putLe16(b, at, uint16_t(v));
    putLe16(b, at + 2, uint16_t(v >> 16));
}
inline void putLe64(QByteArray& b, qsizetype at, uint64_t v) {
    putLe32(b, at, uint32_t(v));
    putLe32(b, at + 4, uint32_t(v >> 32));
}

} // namespace sampleplayer
