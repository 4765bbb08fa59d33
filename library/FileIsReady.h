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

// Advice for memory about to be filled front to back (a whole file, an inflated database): with
// large pages the kernel takes one fault per 2 MiB instead of one per 4 KiB. Nothing depends on it.
void adviseLargePages(char* data, qsizetype size);

// A database file read piece by piece as its parse goes (ChunkReader), never mapped: a player
// unplugged or a file cut during the load is then an error, not a crash, and only the bytes
// being parsed are in memory. Opening checks what readWholeFile checks, with the same errors.
class DatabaseFile {
public:
    explicit DatabaseFile(const QString& path);
    ~DatabaseFile();
    DatabaseFile(const DatabaseFile&) = delete;
    DatabaseFile& operator=(const DatabaseFile&) = delete;

    // The size when opened; the parse takes the file as that long.
    qint64 size() const { return size_; }
    // Reads the n bytes from `at` (inside the size) into `into`. A failing read, or a file that
    // has become shorter, throws a std::runtime_error that is not a TiPodError: the parsers take
    // a TiPodError as damaged data and keep what they read before it, but a file that cannot be
    // read any more must fail the load.
    void read(qint64 at, char* into, qint64 n) const;

private:
    int fd_ = -1;
    qint64 size_ = 0;
    QString name_;
};

} // namespace korvid
