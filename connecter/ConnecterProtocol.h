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

// Statuses both pairs send beside their own, about a touch that is plugged but not served yet.
constexpr char kWaitingForTrust = '8';  // it waits for the user to tap Trust
constexpr char kWaitingForUnlock = '9'; // it refuses a session until it is unlocked
constexpr char kUnreachable = '5';      // the system cannot open it (an old device: see the README)
// A text status sent before a request's (or an arrival's) end: why its file failed, in words.
inline const QByteArray kFailedPrefix = QByteArrayLiteral("failed:");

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

namespace korvid::connecter {

// A request of the photo pair: an 8-bit text whose delimiters tell its kind.
inline const QByteArray kCameraDelimiter = QByteArrayLiteral("&^###$$");
inline const QByteArray kOffsetDelimiter = QByteArrayLiteral("&^%()*&%%");
inline const QByteArray kSizeDelimiter = QByteArrayLiteral("@^%**@!**");
inline const QByteArray kSliceDelimiter = QByteArrayLiteral("!@#$%^&");

struct PhotoRequest {
    enum class Kind {
        Ignored,   // no delimiter after the first character: no answer
        Malformed, // a request, but its fields cannot be served: answered without work
        Camera,    // a whole file, tried with the usual extensions
        Slice,     // `size` bytes from `offset`
    };
    Kind kind = Kind::Ignored;
    QByteArray device;
    QByteArray local; // backslashes already turned into "/"
    qint64 offset = 0;
    qint64 size = 0;
};

// Reads the request in `data` up to its terminator and never past the bytes that came. A text
// without terminator, a slice without its offset and size delimiters, numbers that are not plain
// decimal digits within 32 bits, an empty side or a local path that is not absolute: Malformed.
PhotoRequest parsePhotoRequest(const QByteArray& data);

} // namespace korvid::connecter
