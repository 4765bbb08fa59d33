// The export's ending in words.

#include "ExportReport.h"

#include <cerrno>
#include <cstring>

namespace photo {

int ExportReport::skipped() const {
    int n = 0;
    // Items not marked failed are skips, so skipped() plus failed() is always the number of items.
    for (const Item& i : items)
        n += i.failed ? 0 : 1;
    return n;
}

int ExportReport::failed() const {
    return int(items.size()) - skipped();
}

QString ExportReport::notifierText() const {
    switch (ending) {
    case Ending::Finished:
        if (items.isEmpty())
            return touch ? QStringLiteral("Copy Finished.") : QStringLiteral("Copied %1 photos").arg(written);
        // With 10 photos, 8 written and 2 items, this reads "Copied 8 of 10 photos, 2 not copied".
        return QStringLiteral("Copied %1 of %2 photos, %3 not copied")
            .arg(written)
            .arg(total)
            .arg(items.size());
    case Ending::Stopped:
        return QStringLiteral("Copy Terminated. %1 of %2 photos copied").arg(written).arg(total);
    case Ending::Failed:
        // Only the reason after the path is shown, so a long path does not push it off the
        // notifier's line.
        return QStringLiteral("Copy failed: ") + shortReason(failure);
    case Ending::Lost:
        return touch ? QStringLiteral("iPod Touch Connection Lost.")
                     : QStringLiteral("iPod Connection Lost...");
    }
    return {};
}

QString ExportReport::headline() const {
    // Counts of zero are left out: 5 written, 0 skipped and 2 failed give "5 photos written, 2
    // failed."
    QStringList counts{QStringLiteral("%1 photos written").arg(written)};
    if (skipped() > 0)
        counts << QStringLiteral("%1 skipped").arg(skipped());
    if (failed() > 0)
        counts << QStringLiteral("%1 failed").arg(failed());
    const QString tally = counts.join(QStringLiteral(", ")) + QLatin1Char('.');
    switch (ending) {
    case Ending::Finished:
        if (items.isEmpty())
            return QStringLiteral("Copy finished, open directory?\n") + tally;
        return QStringLiteral("Copy finished.\n%1\nOpen directory?").arg(tally);
    case Ending::Stopped:
        return QStringLiteral("Copy stopped after %1 of %2 photos.\n%3\nOpen directory?")
            .arg(reached())
            .arg(total)
            .arg(tally);
    case Ending::Failed:
        return QStringLiteral("Copy failed after %1 of %2 photos: %3\n%4\nOpen directory?")
            .arg(reached())
            .arg(total)
            .arg(failure, tally);
    case Ending::Lost:
        return QStringLiteral("The iPod went away after %1 of %2 photos.\n%3\nOpen directory?")
            .arg(reached())
            .arg(total)
            .arg(tally);
    }
    return {};
}

QStringList ExportReport::itemLines() const {
    QStringList lines;
    lines.reserve(items.size());
    for (const Item& i : items)
        lines << (i.failed ? QStringLiteral("Failed: %1: %2") : QStringLiteral("Skipped: %1: %2"))
                     .arg(i.photo, i.reason);
    return lines;
}

QString shortReason(const QString& reason) {
    // The writers and the connecter say `Cannot <do> "<path>": <why>`; a path may hold anything,
    // the reason after it no quotation mark.
    const qsizetype quote = reason.lastIndexOf(QStringLiteral("\": "));
    // Adding 3 steps over the quote, the colon and the space; text with no such separator is kept
    // whole.
    return quote < 0 ? reason : reason.mid(quote + 3);
}

bool isNoSpaceReason(const QString& reason) {
    const QString why = shortReason(reason);
    // The system texts for ENOSPC and EDQUOT are built in the local encoding, the same way the
    // export turns exception texts into strings.
    return why == QLatin1String("disk full") || why == QString::fromLocal8Bit(std::strerror(ENOSPC)) ||
           why == QString::fromLocal8Bit(std::strerror(EDQUOT));
}

} // namespace photo
