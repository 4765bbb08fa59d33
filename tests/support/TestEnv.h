#pragma once

#include "QtPrinters.h"

#include <QByteArray>
#include <QString>

namespace korvid::test {

// Folder of databases from real players, or empty when it is not on this machine.
QString realSamplesDir();

// Folder of the built programs (sample-player, ipod-dbdump, ...).
QString binDir();

// A fresh temporary folder that lives until the test program ends.
QString freshDir(const QString& name = QStringLiteral("t"));

// Runs a built program with arguments; returns its exit code and fills stdout/stderr.
int runTool(const QString& program, const QStringList& args, QByteArray* out = nullptr,
            QByteArray* err = nullptr, int timeoutMs = 120000);

// Sets an environment variable (a null value unsets it) for as long as it lives, then puts
// the old value back.
class EnvGuard {
public:
    EnvGuard(const char* name, const QByteArray& value)
        : name_(name), had_(qEnvironmentVariableIsSet(name)), old_(qgetenv(name)) {
        if (value.isNull())
            qunsetenv(name);
        else
            qputenv(name, value);
    }
    ~EnvGuard() {
        if (had_)
            qputenv(name_, old_);
        else
            qunsetenv(name_);
    }
    EnvGuard(const EnvGuard&) = delete;
    EnvGuard& operator=(const EnvGuard&) = delete;

private:
    const char* name_;
    bool had_;
    QByteArray old_;
};

} // namespace korvid::test
