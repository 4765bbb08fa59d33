/*
 * Implements the list command. It opens the drive and builds, in memory, a table of the catalog
 * entries that match the patterns, or of every entry when none are given. Each row shows the UTC
 * time, type, size and path, and totals follow. The table is written in one call after the scan.
 * Every entry, filtered or not, is tested for the player's music database; when one is found, a
 * line is printed and reportPlayerFound posts to the report chain. When the process was started
 * hidden, a missing drive or a drive with no HFS+ volume returns 1 silently.
 */
#include "Commands.h"

#include "DrivePath.h"
#include "DriveSession.h"
#include "HfsError.h"
#include "PathPattern.h"
#include "ProcessLauncher.h"
#include "TerminalText.h"

#include <QDateTime>

#include <algorithm>
#include <vector>

namespace extractor {

namespace {

QString timeText(int64_t seconds) {
    // Seconds since the Unix epoch, shown in UTC as the column header says.
    return QDateTime::fromSecsSinceEpoch(seconds, Qt::UTC).toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
}

void printError(const QString& message) {
    std::fprintf(stderr, "ERROR: %s\n", qPrintable(terminalText(message)));
}

} // namespace

int runList(const CommandLine& command, FILE* out, ExtractorReport& report) {
    // A window probing drives starts us hidden: a drive that is absent or holds no HFS+ volume is
    // then the usual answer, not something to tell anyone.
    const bool probe = korvid::startupShowCommand() == korvid::SW_HIDE;
    const QString path = resolveDrivePath(command.drive);
    if (path.isNull()) {
        if (!probe)
            printError(command.drive + QStringLiteral(": no such physical drive"));
        // The exit code is 1 either way; only the message depends on probe.
        return 1;
    }
    try {
        DriveSession s = DriveSession::open(std::make_unique<FileSource>(path));
        std::vector<PathPattern> patterns;
        for (const QString& p : command.patterns)
            patterns.emplace_back(p, command.recursive);

        QByteArray text;
        text += "Drive: " + terminalText(path).toUtf8() + "\n";
        text += "Volume: " + terminalText(s.describe()).toUtf8() + "\n\n";
        text += "Modified (UTC)       Type          Size  Path\n";
        text += "-------------------  ----  ------------  ----\n";
        uint64_t files = 0, folders = 0, bytes = 0;
        bool database = false;
        for (const CatalogEntry& e : s.catalog.entries) {
            // Tested before the pattern filter, so a pattern that hides the database file still
            // gets it reported.
            database = database || isMusicDatabase(e);
            if (!patterns.empty() &&
                std::none_of(patterns.begin(), patterns.end(),
                             [&](const PathPattern& p) { return p.matches(e.path, e.name); }))
                continue;
            // Folders show "-" and add nothing to the byte total.
            const QString size = e.folder ? QStringLiteral("-") : QString::number(e.size);
            text += QStringLiteral("%1  %2  %3  %4\n")
                        .arg(timeText(e.modified), e.folder ? QStringLiteral("dir ") : QStringLiteral("file"))
                        .arg(size, 12)
                        .arg(terminalText(e.path))
                        .toUtf8();
            (e.folder ? folders : files) += 1;
            bytes += e.folder ? 0 : e.size;
        }
        text +=
            QStringLiteral("-------------------  ----  ------------  ----\n%1 files, %2 folders, %3 bytes\n")
                .arg(files)
                .arg(folders)
                .arg(bytes)
                .toUtf8();
        std::fwrite(text.constData(), 1, size_t(text.size()), out);
        // Warnings go to stderr after the table, so they do not break into it.
        for (const QString& w : s.catalog.warnings)
            std::fprintf(stderr, "warning: %s\n", qPrintable(terminalText(w)));
        if (database) {
            std::fprintf(out, "The player's music database is on this drive.\n");
            std::fflush(out);
            reportPlayerFound(report);
        }
        std::fflush(out);
        return 0;
    } catch (const HfsError& e) {
        std::fflush(out);
        // Only in a probe is a drive without an HFS+ volume silent. Any other HfsError, such as a
        // damaged volume, is always printed.
        if (!probe || !dynamic_cast<const NoHfsVolume*>(&e))
            printError(path + QStringLiteral(": ") + QString::fromStdString(e.what()));
        return 1;
    }
}

} // namespace extractor
