#include "ChunkReader.h"

#include "FileIsReady.h"
#include "TiPodError.h"

#include <algorithm>
#include <cstring>
#include <string_view>

#include <QHashFunctions>
#include <QSysInfo>

#define XXH_INLINE_ALL // the hash of a few dozen bytes, inlined where it is used
#include <xxhash.h>

namespace korvid {

namespace {

QString fromUtf16le(const char* p, qsizetype units) {
    QString s(units, Qt::Uninitialized);
    if constexpr (QSysInfo::ByteOrder == QSysInfo::LittleEndian) {
        std::memcpy(s.data(), p, size_t(units) * 2);
    } else {
        auto* out = reinterpret_cast<char16_t*>(s.data());
        const auto* in = reinterpret_cast<const unsigned char*>(p);
        for (qsizetype i = 0; i < units; ++i)
            out[i] = char16_t(in[2 * i] | in[2 * i + 1] << 8);
    }
    return s;
}

bool sameUtf16le(const QString& s, const char* p, qsizetype units) {
    if (s.size() != units)
        return false;
    if constexpr (QSysInfo::ByteOrder == QSysInfo::LittleEndian)
        return std::memcmp(s.constData(), p, size_t(units) * 2) == 0;
    const auto* in = reinterpret_cast<const unsigned char*>(p);
    for (qsizetype i = 0; i < units; ++i)
        if (s[i].unicode() != (in[2 * i] | in[2 * i + 1] << 8))
            return false;
    return true;
}

} // namespace

void LoadBudget::charge(qint64 bytes) {
    if (bytes > left_) {
        ranOut_ = true;
        throw TiPodError(QStringLiteral("Database asks for more memory than its size allows"));
    }
    left_ -= bytes;
}

namespace {

// What one read from a database file brings in at least: the parse walks forward through a few
// hundred bytes per entry, so a window this size stays in the cache while it is worked through.
constexpr qint64 kWindowBytes = qint64(256) << 10;

} // namespace

ChunkReader::ChunkReader(const DatabaseFile& file, LoadBudget* budget)
    : data_(nullptr), size_(file.size()), windowEnd_(0), file_(&file), budget_(budget) {}

void ChunkReader::fill(qint64 n) {
    if (!file_) // a database in memory is one window; require() has kept n inside it
        throwReadError();
    const qint64 length = std::min(std::max(n, kWindowBytes), size_ - pos_);
    if (length > windowCapacity_) {
        window_.reset(new char[size_t(length)]);
        windowCapacity_ = length;
    }
    windowStart_ = windowEnd_ = 0; // nothing valid while the read may fail
    file_->read(pos_, window_.get(), length);
    data_ = window_.get();
    windowStart_ = pos_;
    windowEnd_ = pos_ + length;
}

qint64 ChunkReader::find(const char (&tag)[5], qint64 from, qint64 to) {
    to = std::min(to, size_);
    for (qint64 at = std::max<qint64>(from, 0); at <= to - 4;) {
        pos_ = at;
        const qint64 n = std::min(to - at, kWindowBytes);
        const std::string_view bytes(take(n), size_t(n));
        const size_t hit = bytes.find(std::string_view(tag, 4));
        if (hit != std::string_view::npos)
            return at + qint64(hit);
        at += n - 3; // a tag across the end is found in the next piece
    }
    return -1;
}

void ChunkReader::throwReadError() {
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

uint16_t ChunkReader::readUInt16() {
    const auto* p = reinterpret_cast<const unsigned char*>(take(2));
    return uint16_t(p[0] | p[1] << 8);
}

bool ChunkReader::skipTag(const char (&tag)[5]) {
    if (pos_ < 0 || pos_ > size() - 4)
        return false;
    const qint64 at = pos_;
    if (std::memcmp(take(4), tag, 4) != 0) {
        pos_ = at;
        return false;
    }
    return true;
}

QString ChunkReader::readUtf16(qint64 n) {
    const char* p = take(n);
    if (budget_)
        budget_->charge(n);
    return fromUtf16le(p, qsizetype(n / 2));
}

QString SharedTexts::text(const char* utf16le, qsizetype units) {
    if (units == 0)
        return fromUtf16le(utf16le, 0);
    if (slots_.empty())
        slots_.resize(256);
    // Seeded per process, as Qt's own hashes are, so a database cannot be made to collide.
    static const uint64_t seed = uint64_t(QHashSeed::globalSeed());
    const size_t hash = size_t(XXH3_64bits_withSeed(utf16le, size_t(units) * 2, seed));
    size_t mask = slots_.size() - 1;
    for (size_t i = hash & mask;; i = (i + 1) & mask) {
        Slot& slot = slots_[i];
        if (slot.text.isNull()) {
            QString made = fromUtf16le(utf16le, units);
            if (used_ < kMaxTexts) {
                slot = {hash, made};
                ++used_;
                if (2 * used_ > slots_.size()) // open addressing stays at most half full
                    grow();
            }
            return made;
        }
        if (slot.hash == hash && sameUtf16le(slot.text, utf16le, units))
            return slot.text;
    }
}

void SharedTexts::grow() {
    std::vector<Slot> old(slots_.size() * 2);
    old.swap(slots_);
    const size_t mask = slots_.size() - 1;
    for (Slot& s : old)
        if (!s.text.isNull()) {
            size_t i = s.hash & mask;
            while (!slots_[i].text.isNull())
                i = (i + 1) & mask;
            slots_[i] = std::move(s);
        }
}

QString ChunkReader::readSharedUtf16(qint64 n, SharedTexts& texts) {
    const char* p = take(n);
    if (budget_)
        budget_->charge(n);
    return texts.text(p, qsizetype(n / 2));
}

void ChunkReader::skipUtf16(qint64 n) {
    take(n);
    if (budget_)
        budget_->charge(n);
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
