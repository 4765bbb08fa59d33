#pragma once

#include <QByteArray>
#include <QString>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <vector>

namespace korvid {

// What the tables one load builds may take, in bytes: a small multiple of the database's own
// size. Objects are kept inside their chunks, so real databases stay far below it; it is the
// backstop that keeps any arrangement of lengths and offsets from growing memory faster than
// the input. Exceeding it is a TiPodError like any other bad byte.
class LoadBudget {
public:
    static constexpr qint64 kPerInputByte = 4;
    static constexpr qint64 kSlack = qint64(1) << 20;

    explicit LoadBudget(qint64 inputBytes) : left_(inputBytes * kPerInputByte + kSlack) {}
    void charge(qint64 bytes);
    qint64 left() const { return left_; }
    // A budget of `bytes` of what is left here, for work on another thread; this one is not
    // charged: the caller charges what the work kept once it is done.
    LoadBudget share(qint64 bytes) const {
        LoadBudget part(*this);
        part.left_ = std::clamp<qint64>(bytes, 0, left_);
        part.ranOut_ = false;
        return part;
    }
    // True once a charge was refused.
    bool ranOut() const { return ranOut_; }

private:
    qint64 left_;
    bool ranOut_ = false;
};

// Texts that recur across a database's entries (an album's artist, a genre, a file type),
// each built once and shared by every entry that holds it: fewer allocations for the load and
// less memory for the tables. Holds at most kMaxTexts texts; later new ones are simply built.
class SharedTexts {
public:
    QString text(const char* utf16le, qsizetype units);

private:
    static constexpr size_t kMaxTexts = size_t(1) << 15;
    void grow();
    struct Slot {
        size_t hash = 0;
        QString text;
    };
    std::vector<Slot> slots_;
    size_t used_ = 0;
};

class DatabaseFile;

// Little-endian cursor over a database, held in memory or read from its file a window at a time.
// The position may be set anywhere; every read checks that its bytes lie inside the data and
// throws TiPodError otherwise.
class ChunkReader {
public:
    explicit ChunkReader(const QByteArray& data, LoadBudget* budget = nullptr)
        : data_(data.constData()), size_(data.size()), windowEnd_(data.size()), budget_(budget) {}
    // Reads `file` as the parse moves on: only the bytes around the position are in memory.
    explicit ChunkReader(const DatabaseFile& file, LoadBudget* budget = nullptr);

    qint64 size() const { return size_; }
    qint64 position() const { return pos_; }
    void seek(qint64 pos) { pos_ = pos; }
    void skip(qint64 n) { pos_ += n; }

    int32_t readInt32() {
        const auto* p = reinterpret_cast<const unsigned char*>(take(4));
        return int32_t(uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24);
    }
    uint16_t readUInt16();
    // When the next four bytes are `tag`, steps over them and returns true; otherwise
    // (also at the end of the data) stays where it is and returns false.
    bool skipTag(const char (&tag)[5]);
    // Text reads are charged to the budget given at construction, if any.
    // n bytes as UTF-16LE; an odd last byte is read and dropped.
    QString readUtf16(qint64 n);
    QString readUtf8(qint64 n);
    // As readUtf16, but the text comes from `texts` when it holds the same one already.
    QString readSharedUtf16(qint64 n, class SharedTexts& texts);
    // As readUtf16 for a text nobody keeps: checked and charged, not built.
    void skipUtf16(qint64 n);
    QByteArray readBytes(qint64 n);

    // The first position in [from, to) where `tag` starts, or -1. Moves the position.
    qint64 find(const char (&tag)[5], qint64 from, qint64 to);

    // Throws unless n bytes from the position can be read.
    void require(qint64 n) const {
        if (n < 0 || pos_ < 0 || pos_ > size() || n > size() - pos_)
            throwReadError();
    }
    // Throws when a chunk's length would not move the walk forward.
    static void requireForward(int32_t length, qint64 at);
    // Charges memory that a parser builds from the data to the budget, if any.
    void charge(qint64 bytes) {
        if (budget_)
            budget_->charge(bytes);
    }

    // As requireForward, for a chunk that must also hold the `minimum` bytes its reader takes
    // from it: entries can then be no more than the bytes divided by `minimum`.
    static void requireLength(int32_t length, qint64 at, int minimum);
    // Throws unless the n bytes from `at` lie in the chunk [chunkStart, chunkEnd): an object stays
    // inside the chunk that holds it, so no two chunks can share, and copy, one region of the file.
    static void requireInside(qint64 chunkStart, qint64 chunkEnd, qint64 at, qint64 n);

private:
    const char* take(qint64 n) {
        require(n);
        if (pos_ < windowStart_ || n > windowEnd_ - pos_)
            fill(n);
        const char* p = data_ + (pos_ - windowStart_);
        pos_ += n;
        return p;
    }
    // Reads the file from the position on into the window, at least n bytes (which require()
    // has found inside the file).
    void fill(qint64 n);
    [[noreturn]] static void throwReadError();

    const char* data_; // the byte at windowStart_
    qint64 size_;      // of the whole database
    qint64 windowStart_ = 0;
    qint64 windowEnd_; // data_ holds [windowStart_, windowEnd_)
    const DatabaseFile* file_ = nullptr;
    std::unique_ptr<char[]> window_;
    qint64 windowCapacity_ = 0;
    LoadBudget* budget_;
    qint64 pos_ = 0;
};

} // namespace korvid
