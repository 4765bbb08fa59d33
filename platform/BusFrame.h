#pragma once

#include "WindowMessages.h"

#include <QByteArray>

namespace korvid {

// One unit on a bus connection. Layout, little-endian, 40 bytes then the payload:
//   0 u8 kind  1 u8 version (1)  2 u16 zero  4 u32 msg  8 u32 seq  12 u32 cbData
//   16 u64 wParam  24 i64 lParam (a reply: the result)  32 u64 dwData
// A sender numbers its sends (seq) and each reply names the send it answers.
struct BusFrame {
    enum Kind : quint8 { Send = 1, Post = 2, Reply = 3 };
    static constexpr int kHeaderSize = 40;
    static constexpr quint8 kVersion = 1;
    // Larger payloads are refused and the connection that carries one is closed.
    static constexpr quint32 kMaxPayload = 16 * 1024 * 1024;

    Kind kind = Send;
    quint32 msg = 0;
    quint32 seq = 0;
    quint64 wParam = 0;
    qint64 lParam = 0;
    quint64 dwData = 0;
    QByteArray payload;

    QByteArray encode() const;
    bool operator==(const BusFrame&) const = default;
};

// Cuts frames out of the bytes of one connection. Every header is checked before anything is
// taken from it: an unknown kind or version, a reserved field that is not zero, a payload on
// anything but a sent WM_COPYDATA (a post has none, nor does a reply), or a payload above
// kMaxPayload make the stream malformed for good (the connection is then closed). Memory held
// never exceeds one frame plus the last chunk appended.
class BusFrameDecoder {
public:
    enum class Result { Frame, NeedMore, Malformed };

    void append(const char* data, qsizetype size);
    Result next(BusFrame* frame);
    bool malformed() const { return malformed_; }
    bool empty() const { return buffer_.size() == offset_; }
    // Bytes kept for frames not yet taken out (what a receiver counts against its memory bound).
    qsizetype held() const { return buffer_.size(); }

private:
    QByteArray buffer_;
    qsizetype offset_ = 0;
    bool malformed_ = false;
};

} // namespace korvid
