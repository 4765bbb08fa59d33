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
