// AppleMobileBackup: reads the HFS+ volume of a Mac-formatted player for the music program.

#include "BusReport.h"
#include "CommandLine.h"
#include "Commands.h"
#include "ExtractorReport.h"
#include "Folders.h"
#include "ProcessLauncher.h"
#include "TerminalText.h"

#include <QCoreApplication>
#include <QFile>

#include <cstdio>
#include <exception>

using namespace extractor;

namespace {

constexpr qint64 kLogLimit = 4 << 20;

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    // A window starts us hidden, from wherever it was itself started: what we have to say then
    // goes to our log in the data folder, not to the terminal of the window.
    if (korvid::startupShowCommand() == korvid::SW_HIDE)
        korvid::sendOutputToDataLog(QStringLiteral("AppleMobileBackup.log"), kLogLimit, true);
    const CommandLine command = parseCommandLine(QCoreApplication::arguments().mid(1));
    BusReport bus(stderr);
    PrintedReport report(stdout, &bus);
    if (!command.error.isEmpty()) {
        std::fprintf(stderr, "ERROR: %s\n%s", qPrintable(terminalText(command.error)),
                     qPrintable(usageText()));
        if (command.kind == CommandLine::Kind::Extract)
            ExtractionProgress(report).finish(false); // the music window waits for this in every case
        return 2;
    }
    try {
        switch (command.kind) {
        case CommandLine::Kind::Help:
            std::fputs(qPrintable(usageText()), stdout);
            return 0;
        case CommandLine::Kind::List:
            return runList(command, stdout, report);
        case CommandLine::Kind::Extract:
            return runExtract(command, stdout, report);
        }
    } catch (const std::exception& e) {
        std::fprintf(stderr, "ERROR: %s\n", qPrintable(terminalText(QString::fromLocal8Bit(e.what()))));
    }
    return 1;
}
