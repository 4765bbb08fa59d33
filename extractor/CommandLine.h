#pragma once

#include <QString>
#include <QStringList>

namespace extractor {

// The extractor's command line, as the music program writes it:
//   l "<drive>" [patterns]
//   e "<drive>" -r -y -bd -o"<folder>" "<pattern>"...
// The arguments arrive split by Windows command-line rules, so -o"dir" comes as -odir; a
// folder given as its own argument after -o, and quotation marks left around an argument,
// are accepted too.
struct CommandLine {
    enum class Kind { Help, List, Extract };
    Kind kind = Kind::Help;
    QString drive;
    QString outputFolder = QStringLiteral(".");
    bool recursive = false; // -r
    bool overwrite = false; // -y
    QStringList patterns;
    QString error; // a usage error, or empty
};

// `args` without the program name.
CommandLine parseCommandLine(const QStringList& args);

QString usageText();

} // namespace extractor
