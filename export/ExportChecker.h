#pragma once

// Reading written copies back from the disk and comparing them with what was read from the
// player, on threads of their own.

#include "ExportFolder.h"
#include "ExportJournal.h"
#include "ExportRun.h"

#include <QByteArray>
#include <QString>

#include <condition_variable>
#include <cstdlib>
#include <deque>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

namespace korvid::exporting::detail {

constexpr qint64 kChunk = qint64(4) << 20;

// Reads a file through its descriptor from the start and hashes it; false on a read error.
bool hashFile(int fd, char* buffer, qint64 bufferSize, quint64& hash, qint64& size);
bool hashFile(int fd, QByteArray& buffer, quint64& hash, qint64& size);

// A buffer that direct I/O accepts: aligned to a page, a whole number of pages long.
struct AlignedBuffer {
    static constexpr size_t kAlign = 4096;
    char* data = static_cast<char*>(std::aligned_alloc(kAlign, size_t(kChunk)));
    AlignedBuffer() = default;
    AlignedBuffer(const AlignedBuffer&) = delete;
    AlignedBuffer& operator=(const AlignedBuffer&) = delete;
    ~AlignedBuffer() { std::free(data); }
};

// The export's own file of an earlier run, found current enough to be replaced by a new copy.
struct Replacing {
    Done now; // its record, with the numbers it has now
};

// A copy written whole under its temporary name, waiting to be read back and put in place.
struct Pending {
    const ExportItem* item = nullptr;
    FileResult result;
    std::optional<Replacing> replacing;
    Fd dir;
    QString folder; // of the target, below dest, with its trailing '/'
    QString in;     // pathIn(dir)
    QByteArray tempName;
    Fd out;
    quint64 sourceHash = 0;
    qint64 expected = 0;
    qint64 sourceModified = 0;
    // What the record keeps of the source of a made file: what it was made from (a stored
    // picture's size and fingerprint), not the bytes written. -1: the bytes written.
    qint64 recordSourceSize = -1;
    qint64 recordSourceModified = 0;
    // Filled by the checker.
    bool checked = false;
    QString error;
    int errorCode = 0; // errno of the failure, if one
    // A copy that got its song's counts in its tags: its bytes as they are now.
    bool tagged = false;
    quint64 writtenHash = 0;
    qint64 writtenSize = 0;
    QString note; // a copy that should have got tags and did not: why
};

// Flushes copies and reads them back from the disk on threads of their own, so that the next
// file is read from the player while the last ones are written out and compared. Most of a
// check is waiting for the disk (a flush, a direct read), so a few run at once: their flushes
// share the file system's journal commits instead of queueing one behind the other. Copies are
// checked in any order; the caller takes them in its own.
class Checker {
public:
    static constexpr int kThreads = 3;

    Checker();
    ~Checker();
    void submit(Pending* p);
    void wait(const Pending* p);
    bool isChecked(const Pending* p);

private:
    // What one checking thread reads into.
    struct Scratch {
        AlignedBuffer direct;
        QByteArray buffered{qsizetype(kChunk), Qt::Uninitialized};
    };

    void loop(Scratch& scratch);
    static QString check(Scratch& scratch, const Pending& p, int& errorCode);
    // Writes the song's counts into a checked copy; an empty text, or why the copy must go.
    static QString tag(Scratch& scratch, Pending& p, int& errorCode);

    std::mutex mutex_;
    std::condition_variable wake_, done_;
    std::deque<Pending*> queue_;
    bool quit_ = false;
    std::deque<Scratch> scratch_;
    std::vector<std::thread> threads_;
};

} // namespace korvid::exporting::detail
