#include "ConnecterProtocol.h"

namespace korvid::connecter {

QByteArray statusBytes(char digit, int size) {
    QByteArray bytes(qMax(size, 1), '\0');
    bytes[0] = digit;
    return bytes;
}

std::optional<QByteArray> requestText(const QByteArray& utf16) {
    const qsizetype units = utf16.size() / 2;
    const auto* u = reinterpret_cast<const char16_t*>(utf16.constData());
    qsizetype n = 0;
    // A text longer than the area can hold is refused without converting all of it.
    while (n < units && u[n] != 0 && n < kRequestArea)
        ++n;
    // Every unit takes a byte at least, so n == kRequestArea leaves no room for the terminator;
    // a text without its terminator may have been cut on the way.
    if (n == kRequestArea || n == units)
        return std::nullopt;
    QByteArray text = QString::fromUtf16(u, n).toLocal8Bit();
    if (text.size() + 1 > kRequestArea)
        return std::nullopt;
    return text;
}

std::optional<PathPair> splitAt(const QByteArray& text, const QByteArray& separator) {
    const qsizetype at = text.indexOf(separator);
    if (at <= 0 || at + separator.size() >= text.size())
        return std::nullopt;
    return PathPair{text.left(at), text.mid(at + separator.size())};
}

} // namespace korvid::connecter

namespace korvid::connecter {

namespace {

// "After the first character": a delimiter at the very start does not count.
qsizetype findAfterFirst(const QByteArray& text, const QByteArray& delimiter) {
    return text.size() > 1 ? text.indexOf(delimiter, 1) : -1;
}

// Plain decimal digits, at most what a signed 32-bit number holds.
std::optional<qint64> decimal(const QByteArray& digits) {
    if (digits.isEmpty() || digits.size() > 10)
        return std::nullopt;
    qint64 value = 0;
    for (char c : digits) {
        if (c < '0' || c > '9')
            return std::nullopt;
        value = value * 10 + (c - '0');
    }
    if (value > 0x7FFFFFFF)
        return std::nullopt;
    return value;
}

} // namespace

PhotoRequest parsePhotoRequest(const QByteArray& data) {
    const qsizetype end = data.indexOf('\0');
    const QByteArray text = end < 0 ? data : data.left(end);
    PhotoRequest r;
    const qsizetype camera = findAfterFirst(text, kCameraDelimiter);
    const qsizetype slice = camera < 0 ? findAfterFirst(text, kSliceDelimiter) : -1;
    if (camera < 0 && slice < 0)
        return r;
    r.kind = PhotoRequest::Kind::Malformed;
    if (end < 0)
        return r; // cut on the way: the local path may be another file's
    if (camera >= 0) {
        r.device = text.left(camera);
        r.local = text.mid(camera + kCameraDelimiter.size());
    } else {
        r.local = text.mid(slice + kSliceDelimiter.size());
        const QByteArray head = text.left(slice);
        const qsizetype sizeAt = head.indexOf(kSizeDelimiter);
        if (sizeAt < 0)
            return r;
        const QByteArray front = head.left(sizeAt);
        const qsizetype offsetAt = front.indexOf(kOffsetDelimiter);
        if (offsetAt < 0)
            return r;
        const auto offset = decimal(front.mid(offsetAt + kOffsetDelimiter.size()));
        const auto size = decimal(head.mid(sizeAt + kSizeDelimiter.size()));
        if (!offset || !size)
            return r;
        r.device = front.left(offsetAt);
        r.offset = *offset;
        r.size = *size;
    }
    r.local.replace('\\', '/');
    if (r.device.isEmpty() || !r.local.startsWith('/'))
        return r;
    r.kind = camera >= 0 ? PhotoRequest::Kind::Camera : PhotoRequest::Kind::Slice;
    return r;
}

} // namespace korvid::connecter
