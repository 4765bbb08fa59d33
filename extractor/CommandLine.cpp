/*
 * Parses the extractor's arguments into a CommandLine. Each argument is trimmed, blank ones are
 * dropped and one pair of surrounding quotes is removed. The first argument is the command,
 * compared without case. The rest are switches, or plain arguments after "--" and for anything not
 * starting with '-'. The first plain argument is the drive and the others are patterns. Any
 * problem sets error and returns at once.
 */
#include "CommandLine.h"

namespace extractor {

namespace {

// Quotes are removed only when both ends have one and the text has at least two characters, so a
// lone '"' stays as it is.
QString unquoted(QString s) {
    if (s.size() >= 2 && s.startsWith(QLatin1Char('"')) && s.endsWith(QLatin1Char('"')))
        s = s.mid(1, s.size() - 2);
    return s;
}

} // namespace

QString usageText() {
    return QStringLiteral(
        "Usage: AppleMobileBackup l DRIVE [PATTERN...]\n"
        "       AppleMobileBackup e DRIVE [-r] [-y] [-bd] [-oFOLDER] [PATTERN...]\n"
        "\n"
        "Reads the HFS+ volume of a Mac-formatted player, never writing to it.\n"
        "DRIVE is a block device, a disk image, or \\\\.\\PhysicalDriveN.\n"
        "\n"
        "  l        list the files and folders (those matching the patterns, if any); when the\n"
        "           player's music database is on the drive, tell the music window\n"
        "  e        extract the files matching the patterns into FOLDER, without their folders\n"
        "  -r       a pattern without separators matches file names in every folder\n"
        "  -y       replace files that already exist in FOLDER\n"
        "  -bd      accepted; no progress indicator is drawn in any case\n"
        "  -oFOLDER where extracted files go (default: the current folder)\n"
        "\n"
        "Patterns: '*' any run of characters, '?' one character; '\\' and '/' both separate\n"
        "names; letters match without regard to case.\n"
        "Names are printed with '\\' as \"\\\\\", control characters as \"\\xHH\" and characters that\n"
        "reorder or break lines as \"\\u{HHHH}\".\n"
        "Exit codes: 0 done, 1 an error on the drive or while writing, 2 bad command line.\n");
}

CommandLine parseCommandLine(const QStringList& rawArgs) {
    CommandLine c;
    QStringList args;
    for (const QString& a : rawArgs)
        if (!a.trimmed().isEmpty())
            args << unquoted(a.trimmed());
    if (args.isEmpty()) {
        c.error = QStringLiteral("no command given");
        return c;
    }
    const QString command = args.takeFirst();
    // Help returns the default CommandLine, with kind Help and no error.
    if (command == QLatin1String("-h") || command == QLatin1String("--help"))
        return c;
    if (command.compare(QLatin1String("l"), Qt::CaseInsensitive) == 0)
        c.kind = CommandLine::Kind::List;
    else if (command.compare(QLatin1String("e"), Qt::CaseInsensitive) == 0)
        c.kind = CommandLine::Kind::Extract;
    else {
        c.error = QStringLiteral("unknown command: ") + command;
        return c;
    }
    bool switches = true;
    QStringList plain;
    for (qsizetype i = 0; i < args.size(); ++i) {
        const QString& a = args[i];
        // A lone "-" is a plain argument, not a switch.
        if (!switches || !a.startsWith(QLatin1Char('-')) || a.size() == 1) {
            plain << a;
            continue;
        }
        // Switches match without case, but "--" must be exact.
        const QString lower = a.toLower();
        if (a == QLatin1String("--"))
            switches = false;
        else if (lower == QLatin1String("-r"))
            c.recursive = true;
        else if (lower == QLatin1String("-y"))
            c.overwrite = true;
        else if (lower == QLatin1String("-bd"))
            continue;
        else if (lower.startsWith(QLatin1String("-o"))) {
            // -o"dir" arrives as -odir, and the folder keeps its case from the original argument.
            // A bare -o takes the next argument, even one starting with '-'.
            QString folder = unquoted(a.mid(2));
            if (folder.isEmpty() && i + 1 < args.size())
                folder = args[++i];
            if (folder.isEmpty()) {
                c.error = QStringLiteral("-o needs a folder");
                return c;
            }
            c.outputFolder = folder;
        } else if (lower == QLatin1String("-h") || lower == QLatin1String("--help")) {
            // A help switch anywhere ends parsing with kind Help, dropping the drive and patterns
            // seen so far.
            c.kind = CommandLine::Kind::Help;
            return c;
        } else {
            c.error = QStringLiteral("unknown switch: ") + a;
            return c;
        }
    }
    // A quoted empty drive ("") survives the blank filter but is empty once unquoted, so it is
    // caught here.
    if (plain.isEmpty() || plain.front().isEmpty()) {
        c.error = QStringLiteral("no drive given");
        return c;
    }
    c.drive = plain.takeFirst();
    c.patterns = plain;
    return c;
}

} // namespace extractor
