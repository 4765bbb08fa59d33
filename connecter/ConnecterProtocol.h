#pragma once

// What passes between a connecter and its GUI program, for both pairs: statuses are a digit
// padded with zero bytes to a fixed size; requests are texts in WM_COPYDATA.

#include <QByteArray>
#include <QString>

#include <optional>

namespace korvid::connecter {

// The area a request text is converted into; the text and its terminator must fit.
constexpr qsizetype kRequestArea = 1000;

// One digit followed by zero bytes, `size` bytes in all (4 for the music pair, 2 for photos).
QByteArray statusBytes(char digit, int size);

// The UTF-16 text of a request (up to its terminator, never beyond the bytes that came) in the
// local 8-bit encoding, characters without an equivalent replaced. Empty when it has no
// terminator or does not fit the request area with it: a cut text would name another file.
std::optional<QByteArray> requestText(const QByteArray& utf16);

struct PathPair {
    QByteArray device;
    QByteArray local;
};

// Splits at the first `separator`. Empty when there is none or when either side is empty.
std::optional<PathPair> splitAt(const QByteArray& text, const QByteArray& separator);

} // namespace korvid::connecter
