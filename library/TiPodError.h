#pragma once

#include <QString>

#include <stdexcept>

namespace korvid {

// The one error type the library throws: bad bytes, unreadable files, failed inflation.
class TiPodError : public std::runtime_error {
public:
    explicit TiPodError(const QString& message)
        : std::runtime_error(message.toStdString()), message_(message) {}
    const QString& message() const { return message_; }

private:
    QString message_;
};

} // namespace korvid
