#include "BusFrame.h"

#include <QtEndian>

namespace korvid {

QByteArray BusFrame::encode() const {
    QByteArray out(kHeaderSize + payload.size(), Qt::Uninitialized);
    uchar* p = reinterpret_cast<uchar*>(out.data());
    p[0] = kind;
    p[1] = kVersion;
    qToLittleEndian<quint16>(0, p + 2);
    qToLittleEndian<quint32>(msg, p + 4);
    qToLittleEndian<quint32>(seq, p + 8);
    qToLittleEndian<quint32>(quint32(payload.size()), p + 12);
    qToLittleEndian<quint64>(wParam, p + 16);
    qToLittleEndian<qint64>(lParam, p + 24);
    qToLittleEndian<quint64>(dwData, p + 32);
    if (!payload.isEmpty())
        memcpy(p + kHeaderSize, payload.constData(), size_t(payload.size()));
    return out;
}

void BusFrameDecoder::append(const char* data, qsizetype size) {
    if (malformed_ || size <= 0)
        return;
    if (offset_ > 0 && offset_ >= buffer_.size() / 2) {
        buffer_.remove(0, offset_);
        offset_ = 0;
    }
    buffer_.append(data, size);
}

BusFrameDecoder::Result BusFrameDecoder::next(BusFrame* frame) {
    if (malformed_)
        return Result::Malformed;
    const qsizetype available = buffer_.size() - offset_;
    if (available < BusFrame::kHeaderSize)
        return Result::NeedMore;
    const uchar* p = reinterpret_cast<const uchar*>(buffer_.constData() + offset_);
    const quint8 kind = p[0];
    const quint32 msg = qFromLittleEndian<quint32>(p + 4);
    const quint32 cbData = qFromLittleEndian<quint32>(p + 12);
    const bool knownKind = kind == BusFrame::Send || kind == BusFrame::Post || kind == BusFrame::Reply;
    const bool payloadAllowed = kind == BusFrame::Send && msg == WM_COPYDATA;
    if (!knownKind || p[1] != BusFrame::kVersion || qFromLittleEndian<quint16>(p + 2) != 0 ||
        (cbData != 0 && !payloadAllowed) || cbData > BusFrame::kMaxPayload) {
        malformed_ = true;
        buffer_.clear();
        offset_ = 0;
        return Result::Malformed;
    }
    if (available - BusFrame::kHeaderSize < qsizetype(cbData))
        return Result::NeedMore;
    frame->kind = BusFrame::Kind(kind);
    frame->msg = msg;
    frame->seq = qFromLittleEndian<quint32>(p + 8);
    frame->wParam = qFromLittleEndian<quint64>(p + 16);
    frame->lParam = qFromLittleEndian<qint64>(p + 24);
    frame->dwData = qFromLittleEndian<quint64>(p + 32);
    frame->payload = QByteArray(reinterpret_cast<const char*>(p + BusFrame::kHeaderSize), cbData);
    offset_ += BusFrame::kHeaderSize + qsizetype(cbData);
    if (offset_ == buffer_.size()) {
        buffer_.clear();
        offset_ = 0;
    }
    return Result::Frame;
}

} // namespace korvid
