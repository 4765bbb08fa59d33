// control-gallery: renders the skinned controls in each state into PNG files, for a person to
// look at.

#include "Gallery.h"
#include "ToolCli.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QDir>

#include <cstdio>

int main(int argc, char** argv) {
    // Pictures come from the offscreen platform unless told otherwise, so no display is needed.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QCommandLineParser parser;
    parser.setApplicationDescription(
        QStringLiteral("Renders every skinned control in each of its states into PNG files, one per state,\n"
                       "and prints the path of each file written."));
    parser.addOption({QStringLiteral("out"), QStringLiteral("Folder for the PNG files (made when missing)."),
                      QStringLiteral("DIR")});
    if (const int rc = korvid::cli::parseOrExit(parser, QApplication::arguments()); rc >= 0)
        return rc;
    if (!parser.isSet(QStringLiteral("out")) || parser.value(QStringLiteral("out")).isEmpty()) {
        korvid::cli::printError(QStringLiteral("--out DIR is required"));
        return korvid::cli::UsageError;
    }
    if (!parser.positionalArguments().isEmpty()) {
        korvid::cli::printError(QStringLiteral("unexpected argument: ") +
                                parser.positionalArguments().constFirst());
        return korvid::cli::UsageError;
    }
    const QString folder = parser.value(QStringLiteral("out"));
    if (!QDir().mkpath(folder)) {
        korvid::cli::printError(QStringLiteral("cannot make folder ") + folder);
        return korvid::cli::RuntimeError;
    }
    QString error;
    const QStringList files = gallery::renderAll(folder, &error);
    for (const QString& f : files)
        std::printf("%s\n", qPrintable(f));
    if (!error.isEmpty()) {
        korvid::cli::printError(error);
        return korvid::cli::RuntimeError;
    }
    return korvid::cli::Ok;
}
