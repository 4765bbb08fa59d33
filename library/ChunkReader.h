#pragma once

#include <QByteArray>
#include <QString>

#include <cstdint>

namespace korvid {

// Little-endian cursor over a database held in memory. The position may be set anywhere;
// every read checks that its bytes lie inside the data and throws TiPodError otherwise.
class ChunkReader {
public:
    explicit ChunkReader(const QByteArray& data) : data_(data) {}

    qint64 size() const { return data_.size(); }
    qint64 position() const { return pos_; }
    void seek(qint64 pos) { pos_ = pos; }
    void skip(qint64 n) { pos_ += n; }

    int32_t readInt32();
    uint16_t readUInt16();
    // When the next four bytes are `tag`, steps over them and returns true; otherwise
    // (also at the end of the data) stays where it is and returns false.
    bool skipTag(const char (&tag)[5]);
    // n bytes as UTF-16LE; an odd last byte is read and dropped.
    QString readUtf16(qint64 n);
    QString readUtf8(qint64 n);
    QByteArray readBytes(qint64 n);

    // Throws unless n bytes from the position can be read.
    void require(qint64 n) const;
    // Throws when a chunk's length would not move the walk forward.
    static void requireForward(int32_t length, qint64 at);

private:
    const char* take(qint64 n);

    const QByteArray& data_;
    qint64 pos_ = 0;
};

} // namespace korvid
