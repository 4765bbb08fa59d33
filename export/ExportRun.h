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
    // NotReached: the run ended (stopped, or the disk full) before this item; Stopped: the file
    // being written when the stop came, its part removed; Kept: an item that is not written where
    // a file the export did not write holds its name (an album's cover.jpg), that file left as it is.
    enum Status { Copied, UpToDate, WouldCopy, Failed, Stopped, NotReached, Kept };
    Status status = Failed;
    int index = -1; // of the item in the plan
    QString title;  // the song's title or the playlist's name
    QString target; // below the chosen folder, as written (the unique rule may have renamed it)
    QString source; // colon path on the player; empty for a playlist
    QString reason; // why it is not there
    QString note;   // said of a file that is there: "copied without tags: ..."
    qint64 bytes = 0;
};

struct Progress {
    // While `checking`, the player's files are being looked at (sizes, times) before anything
    // is copied, and filesDone counts those looked at.
    bool checking = false;
    int filesDone = 0;
    int filesTotal = 0;
    qint64 bytesDone = 0;
    qint64 bytesTotal = 0;
};

struct RunOptions {
    bool dryRun = false;
    // Hears of every item's end, once each, in plan order; and of bytes moving (often; the
    // caller throttles what it shows).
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
    int notReached = 0;
    int kept = 0;     // not written beside a file of the same name the export did not write
    int untagged = 0; // copied, but the counts could not be written into their tags
    bool stopped = false;
    bool diskFull = false; // the run ended at the first "no space left"
    qint64 bytesCopied = 0;
    qint64 bytesWouldCopy = 0;
    // A record file in the chosen folder that this program did not write, or could not trust,
    // is set aside under this name (in a dry run: would be); empty when there was none.
    QString recordSetAside;
    // Whether every song and playlist of the plan is in the chosen folder at the end (or, in a
    // dry run, would be).
    bool complete() const { return failed == 0 && notReached == 0 && !stopped; }
};

// Writes the plan's files below `dest`, each one verified and put in place under its final name
// only when whole. Files a previous run finished and that are unchanged on both sides are left
// alone; nothing the export did not write itself is ever replaced. Every item of the plan gets
// exactly one result. Throws std::runtime_error when `dest` cannot be used at all (it overlaps
// the player, or cannot be made or opened).
RunSummary runExport(const ExportPlan& plan, ExportSource& source, const QString& dest,
                     const RunOptions& options);

} // namespace korvid::exporting
