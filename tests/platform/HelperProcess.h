#pragma once

// Runs platform-test-helper as a real second process and reads its report lines.

#include "TestEnv.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QProcess>

#include <functional>

namespace korvid::test {

class HelperProcess {
public:
    explicit HelperProcess(const QStringList& args) {
        process_.setProgram(binDir() + QStringLiteral("/platform-test-helper"));
        process_.setArguments(args);
        process_.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        process_.start();
        process_.waitForStarted();
    }
    ~HelperProcess() {
        if (process_.state() != QProcess::NotRunning) {
            process_.kill();
            process_.waitForFinished();
        }
    }

    // The next line of its output that starts with `prefix` (empty after `ms` without one).
    QByteArray lineStartingWith(const QByteArray& prefix, int ms = 20000) {
        QDeadlineTimer deadline(ms);
        for (;;) {
            while (process_.canReadLine()) {
                const QByteArray line = process_.readLine().trimmed();
                seen_ << line;
                if (line.startsWith(prefix))
                    return line;
            }
            if (deadline.hasExpired() ||
                (process_.state() == QProcess::NotRunning && !process_.canReadLine()))
                return {};
            process_.waitForReadyRead(
                int(std::max<qint64>(1, std::min<qint64>(deadline.remainingTime(), 200))));
        }
    }
    // The value after "prefix " of the next such line.
    QByteArray valueOf(const QByteArray& prefix, int ms = 20000) {
        const QByteArray line = lineStartingWith(prefix + ' ', ms);
        return line.mid(prefix.size() + 1);
    }
    int finish(int ms = 20000) {
        if (!process_.waitForFinished(ms))
            return -1;
        return process_.exitStatus() == QProcess::NormalExit ? process_.exitCode() : -2;
    }
    QProcess& process() { return process_; }
    const QList<QByteArray>& seen() const { return seen_; }

private:
    QProcess process_;
    QList<QByteArray> seen_;
};

// Lets the event loop run until `done` holds or `ms` pass.
inline bool spinUntil(const std::function<bool()>& done, int ms = 20000) {
    QDeadlineTimer deadline(ms);
    while (!done()) {
        if (deadline.hasExpired())
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    return true;
}

} // namespace korvid::test
