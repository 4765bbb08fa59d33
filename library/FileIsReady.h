#pragma once

#include <QByteArray>
#include <QString>

namespace korvid {

// True when the file exists, can be opened for reading and no other process holds it
// locked. Writers of the suite's shared files hold an exclusive flock while they write.
bool FileIsReady(const QString& path);

// Tests FileIsReady up to `tests` times, sleeping `pauseMs` after each failed test but the last.
bool waitForFile(const QString& path, int tests = 4, int pauseMs = 500);

// The whole file; throws TiPodError with the system's reason when it cannot be read.
QByteArray readWholeFile(const QString& path);

} // namespace korvid
