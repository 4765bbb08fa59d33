#pragma once

#include <QString>

#include <new>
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

// Runs `body`; any other exception it throws (std::bad_alloc above all) leaves as a TiPodError,
// so that every failure of a load reaches the caller, and the user, the same way.
template <class Body> decltype(auto) asTiPodError(Body&& body) {
    try {
        return body();
    } catch (const TiPodError&) {
        throw;
    } catch (const std::bad_alloc&) {
        throw TiPodError(QStringLiteral("Not enough memory to read the database"));
    } catch (const std::exception& e) {
        throw TiPodError(QString::fromLocal8Bit(e.what()));
    } catch (...) {
        throw TiPodError(QStringLiteral("Unexpected error while reading the database"));
    }
}

} // namespace korvid
