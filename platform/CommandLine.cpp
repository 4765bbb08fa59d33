/*
 * Converts between one parameter text and its list of arguments under the Windows quoting rules.
 * splitCommandLine walks the text once, keeping a quoted flag and a pending argument.
 * quoteArgument builds a text that splitCommandLine reads back as exactly one argument.
 */
#include "CommandLine.h"

namespace korvid {

QStringList splitCommandLine(const QString& parameters) {
    QStringList args;
    QString current;
    bool inArgument = false;
    bool quoted = false;
    const qsizetype n = parameters.size();
    qsizetype i = 0;
    while (i < n) {
        const QChar c = parameters.at(i);
        if (!quoted && (c == QLatin1Char(' ') || c == QLatin1Char('\t'))) {
            if (inArgument)
                args << current;
            current.clear();
            inArgument = false;
            ++i;
            continue;
        }
        // This is set before a quotation mark is handled, so a bare "" outside quotes still yields
        // one empty argument.
        inArgument = true;
        if (c == QLatin1Char('\\')) {
            qsizetype run = 0;
            while (i + run < n && parameters.at(i + run) == QLatin1Char('\\'))
                ++run;
            // A run of backslashes matters only before a quotation mark. Half the run is kept, and
            // an odd run also escapes the mark, so three backslashes and a mark give one backslash
            // and a literal mark.
            if (i + run < n && parameters.at(i + run) == QLatin1Char('"')) {
                current += QString(run / 2, QLatin1Char('\\'));
                if (run % 2 == 1) {
                    current += QLatin1Char('"');
                    i += run + 1;
                } else {
                    i += run; // the quotation mark quotes
                }
            } else {
                current += QString(run, QLatin1Char('\\'));
                i += run;
            }
            continue;
        }
        if (c == QLatin1Char('"')) {
            // Only inside quotes does "" give a literal mark, and the quoted part stays open.
            if (quoted && i + 1 < n && parameters.at(i + 1) == QLatin1Char('"')) {
                current += QLatin1Char('"');
                i += 2;
            } else {
                quoted = !quoted;
                ++i;
            }
            continue;
        }
        current += c;
        ++i;
    }
    if (inArgument)
        args << current;
    return args;
}

QString quoteArgument(const QString& text) {
    QString out(QLatin1Char('"'));
    // Backslashes are held back until the next character shows whether they precede a quotation
    // mark.
    qsizetype backslashes = 0;
    for (const QChar c : text) {
        if (c == QLatin1Char('\\')) {
            ++backslashes;
            continue;
        }
        if (c == QLatin1Char('"'))
            out += QString(2 * backslashes + 1, QLatin1Char('\\'));
        else
            out += QString(backslashes, QLatin1Char('\\'));
        backslashes = 0;
        out += c;
    }
    out += QString(2 * backslashes, QLatin1Char('\\'));
    out += QLatin1Char('"');
    return out;
}

} // namespace korvid
