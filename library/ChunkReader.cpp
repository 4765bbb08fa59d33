#include "ChunkReader.h"

#include "TiPodError.h"

#include <algorithm>
#include <cstring>

namespace korvid {

void LoadBudget::charge(qint64 bytes) {
    if (bytes > left_)
        throw TiPodError(QStringLiteral("Database asks for more memory than its size allows"));
    left_ -= bytes;
}

void ChunkReader::require(qint64 n) const {
    if (n < 0 || pos_ < 0 || pos_ > size() || n > size() - pos_)
        throw TiPodError(QStringLiteral("Stream read error"));
}

void ChunkReader::requireForward(int32_t length, qint64 at) {
    if (length < 1)
        throw TiPodError(QStringLiteral("Bad chunk length %1 at offset %2").arg(length).arg(at));
}

void ChunkReader::requireLength(int32_t length, qint64 at, int minimum) {
    if (length < std::max(minimum, 1))
        throw TiPodError(QStringLiteral("Bad chunk length %1 at offset %2").arg(length).arg(at));
}

void ChunkReader::requireInside(qint64 chunkStart, qint64 chunkEnd, qint64 at, qint64 n) {
    if (n < 0 || at < chunkStart || at > chunkEnd || n > chunkEnd - at)
        throw TiPodError(QStringLiteral("Object outside its chunk at offset %1").arg(at));
}

const char* ChunkReader::take(qint64 n) {
    require(n);
    const char* p = data_.constData() + pos_;
    pos_ += n;
    return p;
}

int32_t ChunkReader::readInt32() {
    const auto* p = reinterpret_cast<const unsigned char*>(take(4));
    return int32_t(uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24);
}

uint16_t ChunkReader::readUInt16() {
    const auto* p = reinterpret_cast<const unsigned char*>(take(2));
    return uint16_t(p[0] | p[1] << 8);
}

bool ChunkReader::skipTag(const char (&tag)[5]) {
    if (pos_ < 0 || pos_ > size() - 4 || std::memcmp(data_.constData() + pos_, tag, 4) != 0)
        return false;
    pos_ += 4;
    return true;
}

QString ChunkReader::readUtf16(qint64 n) {
    const char* p = take(n);
    if (budget_)
        budget_->charge(n);
    QString s(qsizetype(n / 2), Qt::Uninitialized);
    auto* out = reinterpret_cast<char16_t*>(s.data());
    const auto* in = reinterpret_cast<const unsigned char*>(p);
    for (qint64 i = 0; i < n / 2; ++i)
        out[i] = char16_t(in[2 * i] | in[2 * i + 1] << 8);
    return s;
}

QString ChunkReader::readUtf8(qint64 n) {
    const char* p = take(n);
    if (budget_)
        budget_->charge(2 * n); // at most one UTF-16 unit per byte
    return QString::fromUtf8(p, n);
}

QByteArray ChunkReader::readBytes(qint64 n) {
    const char* p = take(n);
    return QByteArray(p, n);
}

} // namespace korvid
