// AppleMobileBackup: reads the HFS+ volume of a Mac-formatted player for the music program.

#include "BusReport.h"
#include "CommandLine.h"
#include "Commands.h"
#include "ExtractorReport.h"
#include "TerminalText.h"

#include <QCoreApplication>

#include <cstdio>
#include <exception>

using namespace extractor;

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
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
