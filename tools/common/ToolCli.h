#pragma once

// What every command-line tool of the suite shares: exit codes, "ERROR: " lines on stderr,
// and option parsing that answers --help and reports usage errors with exit code 2.

#include <QCommandLineParser>
#include <QStringList>

#include <cstdio>

namespace korvid::cli {

enum Exit { Ok = 0, RuntimeError = 1, UsageError = 2 };

inline void printError(const QString& message) {
    std::fprintf(stderr, "ERROR: %s\n", qPrintable(message));
}

// Parses `args` (program name first). Returns -1 when the caller should go on, otherwise the
// exit code (help shown, or a usage error reported).
inline int parseOrExit(QCommandLineParser& parser, const QStringList& args) {
    parser.addHelpOption();
    if (!parser.parse(args)) {
        printError(parser.errorText());
        return UsageError;
    }
    if (parser.isSet(QStringLiteral("help"))) {
        std::fputs(qPrintable(parser.helpText()), stdout);
        return Ok;
    }
    return -1;
}

struct Command {
    const char* name;
    const char* summary;
    int (*run)(const QStringList&);
};

// Dispatches argv[1] to one of `commands`; the command gets the remaining arguments.
template <size_t N> int dispatch(const char* tool, const Command (&commands)[N], QStringList args) {
    auto usage = [&](FILE* out) {
        std::fprintf(out, "Usage: %s COMMAND [options]   (%s COMMAND --help for its options)\n\nCommands:\n",
                     tool, tool);
        for (const Command& c : commands)
            std::fprintf(out, "  %-8s %s\n", c.name, c.summary);
    };
    if (args.size() < 2 || args[1] == QLatin1String("--help") || args[1] == QLatin1String("-h")) {
        usage(args.size() < 2 ? stderr : stdout);
        return args.size() < 2 ? UsageError : Ok;
    }
    const QString name = args.takeAt(1);
    for (const Command& c : commands)
        if (name == QLatin1String(c.name))
            return c.run(args);
    printError(QStringLiteral("unknown command: ") + name);
    usage(stderr);
    return UsageError;
}

} // namespace korvid::cli
