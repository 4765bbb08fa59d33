#pragma once

#include <QByteArray>
#include <QString>

namespace korvid {

// Whole-file reads refuse more than this. Music and photo databases of the largest players are
// some tens of megabytes; the cap only stops a huge or endless file from taking all memory.
constexpr qint64 kMaxWholeFileBytes = qint64(1) << 30;

// True when the path names a regular file that can be opened for reading and no other process
// holds it locked. Writers of the suite's shared files hold an exclusive flock while they
// write. Never blocks: a FIFO or device named like a database is simply not ready.
bool FileIsReady(const QString& path);

// Tests FileIsReady up to `tests` times, sleeping `pauseMs` after each failed test but the last.
bool waitForFile(const QString& path, int tests = 4, int pauseMs = 500);

// Opens a regular file for reading without blocking; a FIFO, device or folder is refused.
// Returns the descriptor (the caller closes it), or -1 with errno set.
int openRegularFile(const QString& path);

// The whole file; throws TiPodError with the system's reason when it cannot be read, when it is
// not a regular file, or when it holds more than kMaxWholeFileBytes.
QByteArray readWholeFile(const QString& path);
// The same for a descriptor opened on a regular file; `name` goes into the error messages.
// The descriptor stays open.
QByteArray readWholeFile(int fd, const QString& name);

} // namespace korvid
