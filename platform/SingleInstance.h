#pragma once

#include <QString>

namespace korvid {

// A named lock held for the life of the object: one holder per user session, the stand-in for a
// named mutex. The lock is an flock on <runtime folder>/<name>.lock; it is released when the
// object is destroyed or the process ends however it ends, and programs started by the holder
// do not inherit it.
//
//     korvid::SingleInstance instance(QStringLiteral("Korvid iPod Copy"));
//     if (instance.alreadyRunning()) { ...tell the running one...; return 0; }
//     if (!instance.acquired()) return 0; // no lock could be made at all
class SingleInstance {
public:
    enum class State { Acquired, AlreadyRunning, Failed };

    explicit SingleInstance(const QString& name);
    ~SingleInstance();
    SingleInstance(const SingleInstance&) = delete;
    SingleInstance& operator=(const SingleInstance&) = delete;

    State state() const { return state_; }
    bool acquired() const { return state_ == State::Acquired; }
    bool alreadyRunning() const { return state_ == State::AlreadyRunning; }
    QString errorString() const { return error_; } // why the state is Failed

    // The lock file used for `name` ('/' and NUL in the name become '_').
    static QString lockFileName(const QString& name);

private:
    int fd_ = -1;
    State state_ = State::Failed;
    QString error_;
};

} // namespace korvid
