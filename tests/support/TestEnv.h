#pragma once

#include "QtPrinters.h"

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

} // namespace korvid::test
