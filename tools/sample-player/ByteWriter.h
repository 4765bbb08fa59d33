#pragma once

#include <QByteArray>
#include <QString>

#include <cstdint>

namespace sampleplayer {

// Appends little-endian values to a byte buffer and patches lengths afterwards.
class ByteWriter {
public:
    qsizetype size() const { return bytes_.size(); }
    const QByteArray& bytes() const { return bytes_; }
    QByteArray take() { return std::move(bytes_); }

    void tag(const char (&t)[5]) { bytes_.append(t, 4); }
    void u8(uint8_t v) { bytes_.append(char(v)); }
    void u16(uint16_t v) {
        u8(uint8_t(v));
        u8(uint8_t(v >> 8));
    }
    void u32(uint32_t v) {
        u16(uint16_t(v));
        u16(uint16_t(v >> 16));
    }
    void i32(int32_t v) { u32(uint32_t(v)); }
    void u64(uint64_t v) {
        u32(uint32_t(v));
        u32(uint32_t(v >> 32));
    }
    void zeros(qsizetype n) { bytes_.append(n, '\0'); }
    void raw(const QByteArray& b) { bytes_.append(b); }
    void utf16(const QString& s) {
        for (QChar c : s)
            u16(c.unicode());
    }
    // Pads with zeros up to `length` bytes counted from `start`.
    void padTo(qsizetype start, qsizetype length) {
        if (size() < start + length)
            zeros(start + length - size());
    }
    void patch32(qsizetype at, uint32_t v) {
        for (int i = 0; i < 4; ++i)
            bytes_[at + i] = char(v >> (8 * i));
    }

private:
    QByteArray bytes_;
};

} // namespace sampleplayer
