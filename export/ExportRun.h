#pragma once

#include "ExportPlan.h"
#include "ExportSource.h"

#include <QString>
#include <QStringList>

#include <atomic>
#include <functional>

namespace korvid::exporting {

// Name of the record of finished files the export keeps in the chosen folder.
inline constexpr const char* kJournalName = ".ipod-export-journal";
// Files being written are named ".ipod-export-<random>.part" in their target's folder.
inline constexpr const char* kTempPrefix = ".ipod-export-";
inline constexpr const char* kTempSuffix = ".part";

struct FileResult {
    enum Status { Copied, UpToDate, WouldCopy, Failed, Stopped };
    Status status = Failed;
    QString target; // below the chosen folder, as written (the unique rule may have renamed it)
    QString source; // colon path on the player; empty for a playlist
    QString reason; // why it failed
    qint64 bytes = 0;
};

struct Progress {
    int filesDone = 0;
    int filesTotal = 0;
    qint64 bytesDone = 0;
    qint64 bytesTotal = 0;
};

struct RunOptions {
    bool dryRun = false;
    // Hears of every file's end, and of bytes moving (often; the caller throttles what it shows).
    std::function<void(const FileResult&)> fileDone;
    std::function<void(const Progress&)> progress;
    // Set from any thread to stop: the file being written is removed, the rest is left for the
    // next run.
    const std::atomic<bool>* stop = nullptr;
};

struct RunSummary {
    int copied = 0;
    int upToDate = 0;
    int wouldCopy = 0;
    int failed = 0;
    bool stopped = false;
    qint64 bytesCopied = 0;
};

// Writes the plan's files below `dest`, each one verified and put in place under its final name
// only when whole. Files a previous run finished and that are unchanged on both sides are left
// alone; nothing the export did not write itself is ever replaced. Throws std::runtime_error
// when `dest` cannot be used at all.
RunSummary runExport(const ExportPlan& plan, ExportSource& source, const QString& dest,
                     const RunOptions& options);

} // namespace korvid::exporting
