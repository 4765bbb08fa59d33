// Every installed program's manual page against what the program itself says with --help: the
// same commands, the same options with the same defaults, the same arguments and environment.
// A page that falls behind its program fails here rather than misleading a reader.

#include "TestEnv.h"

#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QMap>
#include <QProcess>
#include <QRegularExpression>
#include <QSet>

namespace {

using korvid::test::runTool;

// One option, argument, command or variable as a help text or a page lists it.
struct Entry {
    QStringList names; // "--template", "-h"; "SOURCE"; "music"; "KORVID_DRIVES"
    QString text;      // its description on one line
};

// What one scope (a program, or one of its commands) says it takes.
struct Scope {
    QList<Entry> options, arguments, commands, environment;
    QString all; // every word of it, for the names mentioned in passing
};

QString oneLine(const QString& text) {
    return text.simplified();
}

QStringList optionNames(const QString& tag) {
    QStringList names;
    static const QRegularExpression option(QStringLiteral("(?:^|[\\s,])(--?[A-Za-z][A-Za-z0-9-]*)"));
    for (auto it = option.globalMatch(tag); it.hasNext();)
        names << it.next().captured(1);
    return names;
}

// A help text of QCommandLineParser's form, or of the same form written by hand: sections
// "Options:", "Arguments:", "Commands:", "Environment:"; an entry starts two spaces in, its
// description follows two spaces after its name and goes on in deeper lines.
Scope parseHelp(const QString& help) {
    Scope scope;
    scope.all = oneLine(help);
    QList<Entry>* section = nullptr;
    Entry* current = nullptr;
    const QMap<QString, QList<Entry>*> sections{{QStringLiteral("Options:"), &scope.options},
                                                {QStringLiteral("Arguments:"), &scope.arguments},
                                                {QStringLiteral("Commands:"), &scope.commands},
                                                {QStringLiteral("Environment:"), &scope.environment}};
    for (const QString& line : help.split(QLatin1Char('\n'))) {
        if (sections.contains(line.trimmed()) && !line.startsWith(QLatin1Char(' '))) {
            section = sections.value(line.trimmed());
            current = nullptr;
            continue;
        }
        if (!section || line.trimmed().isEmpty()) {
            current = nullptr;
            continue;
        }
        if (line.startsWith(QLatin1String("  ")) && line.at(2) != QLatin1Char(' ')) {
            const QString body = line.mid(2);
            const qsizetype gap = body.indexOf(QLatin1String("  "));
            const QString tag = gap < 0 ? body : body.left(gap);
            Entry e;
            if (section == &scope.options) {
                e.names = optionNames(tag);
            } else {
                e.names = {tag.section(QLatin1Char(' '), 0, 0)}; // a command's summary may follow one space
            }
            e.text = gap < 0 ? body.section(QLatin1Char(' '), 1) : body.mid(gap);
            section->append(e);
            current = &section->last();
        } else if (current) {
            current->text += QLatin1Char(' ') + line.trimmed();
        }
    }
    for (QList<Entry>* s : sections)
        for (Entry& e : *s)
            e.text = oneLine(e.text);
    return scope;
}

// The text of a roff line as a reader sees it.
QString roffText(QString line) {
    static const QRegularExpression font(QStringLiteral("\\\\f(\\[[A-Z]*\\]|[A-Z])"));
    line.remove(font);
    line.replace(QLatin1String("\\-"), QLatin1String("-"));
    line.replace(QLatin1String("\\(lq"), QLatin1String("\""));
    line.replace(QLatin1String("\\(rq"), QLatin1String("\""));
    line.replace(QLatin1String("\\(aq"), QLatin1String("'"));
    line.replace(QLatin1String("\\(en"), QLatin1String("-"));
    line.replace(QLatin1String("\\e"), QLatin1String("\\"));
    line.remove(QLatin1String("\\&"));
    line.remove(QLatin1String("\\c"));
    if (line.startsWith(QLatin1Char('.'))) {
        // A font macro: its words, the quotes only grouping them.
        line = line.section(QLatin1Char(' '), 1);
        line.remove(QLatin1Char('"'));
    }
    return line;
}

// A manual page in the man(7) macros: the scope of the whole page (its OPTIONS, ARGUMENTS and
// ENVIRONMENT sections, its SYNOPSIS in `all`) and one scope per ".SS" under COMMANDS.
struct Page {
    Scope program;
    QMap<QString, Scope> commands;
};

Page parsePage(const QString& source) {
    Page page;
    QString sectionName;
    Scope* scope = &page.program;
    QList<Entry>* list = nullptr;
    Entry* current = nullptr;
    bool tagNext = false;
    for (const QString& raw : source.split(QLatin1Char('\n'))) {
        const QString macro =
            raw.startsWith(QLatin1Char('.')) ? raw.section(QLatin1Char(' '), 0, 0) : QString();
        const QString text = roffText(raw);
        if (macro == QLatin1String(".SH")) {
            sectionName = text.trimmed();
            scope = &page.program;
            list = sectionName == QLatin1String("OPTIONS")       ? &scope->options
                   : sectionName == QLatin1String("ARGUMENTS")   ? &scope->arguments
                   : sectionName == QLatin1String("ENVIRONMENT") ? &scope->environment
                                                                 : nullptr;
            current = nullptr;
            continue;
        }
        if (macro == QLatin1String(".SS") && sectionName == QLatin1String("COMMANDS")) {
            scope = &page.commands[text.trimmed()];
            list = &scope->options; // a command's entries are its options
            current = nullptr;
            continue;
        }
        if (macro == QLatin1String(".TP")) {
            tagNext = true;
            continue;
        }
        if (macro == QLatin1String(".PP") || macro == QLatin1String(".SS")) {
            current = nullptr;
            continue;
        }
        scope->all += QLatin1Char(' ') + text;
        if (tagNext) {
            tagNext = false;
            if (list) {
                Entry e;
                e.names = list == &scope->options ? optionNames(text) : QStringList{text.trimmed()};
                list->append(e);
                current = &list->last();
            }
            continue;
        }
        if (current)
            current->text = oneLine(current->text + QLatin1Char(' ') + text);
    }
    page.program.all = oneLine(page.program.all);
    for (Scope& s : page.commands)
        s.all = oneLine(s.all);
    return page;
}

QSet<QString> namesOf(const QList<Entry>& entries) {
    QSet<QString> names;
    for (const Entry& e : entries)
        for (const QString& n : e.names)
            names.insert(n);
    return names;
}

const Entry* entryNamed(const QList<Entry>& entries, const QString& name) {
    for (const Entry& e : entries)
        if (e.names.contains(name))
            return &e;
    return nullptr;
}

std::string listed(QSet<QString> names) {
    QStringList sorted(names.begin(), names.end());
    sorted.sort();
    return sorted.join(QLatin1Char(' ')).toStdString();
}

// The help's scope and the page's agree: every option (by every name) and only those, each
// default the help gives stated on the page too, every argument and variable named.
void expectSame(const Scope& help, const Scope& page, const std::string& where) {
    EXPECT_EQ(listed(namesOf(page.options)), listed(namesOf(help.options))) << where << ": options";
    static const QRegularExpression defaultValue(QStringLiteral("\\(default ([^)]+)\\)"));
    for (const Entry& option : help.options) {
        const auto m = defaultValue.match(option.text);
        const Entry* onPage = entryNamed(page.options, option.names.last());
        if (!m.hasMatch() || !onPage)
            continue;
        EXPECT_TRUE(onPage->text.contains(QStringLiteral("default ") + m.captured(1)))
            << where << ": " << option.names.last().toStdString() << " should say \"default "
            << m.captured(1).toStdString() << "\"; the page says: " << onPage->text.toStdString();
    }
    for (const Entry& argument : help.arguments)
        EXPECT_TRUE(page.all.contains(argument.names.first()))
            << where << ": argument " << argument.names.first().toStdString();
    EXPECT_EQ(listed(namesOf(page.environment)), listed(namesOf(help.environment)))
        << where << ": environment";
}

QString pageSource(const QString& program) {
    QFile f(QStringLiteral(KORVID_MAN_DIR "/%1.1").arg(program));
    EXPECT_TRUE(f.open(QIODevice::ReadOnly)) << f.fileName().toStdString();
    return QString::fromUtf8(f.readAll());
}

QString helpOf(const QString& program, const QStringList& command = {}) {
    QByteArray out, err;
    EXPECT_EQ(runTool(program, command + QStringList{QStringLiteral("--help")}, &out, &err), 0)
        << program.toStdString() << " " << err.toStdString();
    return QString::fromUtf8(out);
}

TEST(ManualPages, SayWhatEachProgramsHelpSays) {
    for (const char* name :
         {"ipod-export", "ipod-dbdump", "sample-player", "drainhub", "tunedrain", "picdrain"}) {
        const QString program = QString::fromLatin1(name);
        const Page page = parsePage(pageSource(program));
        const Scope help = parseHelp(helpOf(program));
        if (help.commands.isEmpty()) {
            EXPECT_TRUE(page.commands.isEmpty()) << name;
            expectSame(help, page.program, name);
            continue;
        }
        EXPECT_EQ(listed(namesOf(help.commands)),
                  listed(QSet<QString>(page.commands.keyBegin(), page.commands.keyEnd())))
            << name << ": commands";
        for (const Entry& command : help.commands) {
            const QString c = command.names.first();
            const std::string where = std::string(name) + " " + c.toStdString();
            ASSERT_TRUE(page.commands.contains(c)) << where;
            const Scope commandHelp = parseHelp(helpOf(program, {c}));
            ASSERT_FALSE(commandHelp.options.isEmpty()) << where;
            expectSame(commandHelp, page.commands[c], where);
            EXPECT_TRUE(oneLine(page.commands[c].all)
                            .startsWith(command.text.left(1).toUpper() + command.text.mid(1)))
                << where << ": the page should open with the command's summary, \""
                << command.text.toStdString() << "\"";
        }
    }
}

// The checks above must find a page that falls behind: an option the program lost, another it
// gained, a changed default, a command gone.
TEST(ManualPages, TheComparisonCatchesAPageBehindItsProgram) {
    const Scope help = parseHelp(QStringLiteral("Usage: x [options] FILE\n\nOptions:\n"
                                                "  --songs <N>    Number of songs (default\n"
                                                "                 20).\n"
                                                "  -h, --help     Displays help.\n\n"
                                                "Arguments:\n  FILE           The file.\n"));
    ASSERT_EQ(help.options.size(), 2);
    EXPECT_EQ(help.options[0].text, QStringLiteral("Number of songs (default 20)."));
    EXPECT_EQ(help.options[1].names, (QStringList{QStringLiteral("-h"), QStringLiteral("--help")}));

    const QString good = QStringLiteral(".TH X 1\n.SH SYNOPSIS\n.B x\n.I FILE\n.SH OPTIONS\n.TP\n"
                                        ".BI \\-\\-songs \" N\"\nNumber of songs (default 20).\n.TP\n"
                                        ".BR \\-h \", \" \\-\\-help\nShow the options.\n");
    const Page page = parsePage(good);
    EXPECT_EQ(listed(namesOf(page.program.options)), "--help --songs -h");
    EXPECT_TRUE(page.program.options[0].text.contains(QStringLiteral("default 20")));

    const struct {
        QString from, to;
    } faults[] = {{QStringLiteral("(default 20)"), QStringLiteral("(default 10)")},
                  {QStringLiteral("\\-\\-songs"), QStringLiteral("\\-\\-tracks")},
                  {QStringLiteral(".I FILE"), QStringLiteral(".I PATH")}};
    for (const auto& f : faults) {
        ::testing::TestPartResultArray failures;
        {
            ::testing::ScopedFakeTestPartResultReporter capture(
                ::testing::ScopedFakeTestPartResultReporter::INTERCEPT_ONLY_CURRENT_THREAD, &failures);
            expectSame(help, parsePage(QString(good).replace(f.from, f.to)).program, "fault");
        }
        EXPECT_GT(failures.size(), 0) << f.to.toStdString();
    }
}

TEST(ManualPages, AreCleanRoffForMan) {
    const QDir dir(QStringLiteral(KORVID_MAN_DIR));
    const QStringList pages = dir.entryList({QStringLiteral("*.1")}, QDir::Files);
    ASSERT_EQ(pages.size(), 6);
    for (const QString& page : pages) {
        QProcess groff;
        groff.start(QStringLiteral("groff"),
                    {QStringLiteral("-man"), QStringLiteral("-ww"), QStringLiteral("-z"),
                     QStringLiteral("-K"), QStringLiteral("utf8"), dir.filePath(page)});
        ASSERT_TRUE(groff.waitForFinished(30000)) << "groff (install-deps installs groff-base)";
        EXPECT_EQ(groff.exitCode(), 0) << page.toStdString();
        EXPECT_EQ(groff.readAllStandardError(), QByteArray()) << page.toStdString();
    }
}

// ipod-export's completion, run as bash runs it: the words so far in, the choices out.
QStringList complete(const QStringList& words, const QString& folder) {
    QString script = QStringLiteral("source '" KORVID_COMPLETION_DIR "/ipod-export'; COMP_WORDS=(");
    for (const QString& w : words)
        script += QLatin1Char('\'') + w + QStringLiteral("' ");
    script += QStringLiteral("); COMP_CWORD=%1; _ipod_export; printf '%s\\n' \"${COMPREPLY[@]}\"")
                  .arg(words.size() - 1);
    QProcess bash;
    bash.setWorkingDirectory(folder);
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("PATH"), QStringLiteral("/usr/bin:/bin")); // no idevice_id of a test's own
    bash.setProcessEnvironment(env);
    bash.start(QStringLiteral("bash"), {QStringLiteral("--norc"), QStringLiteral("-c"), script});
    EXPECT_TRUE(bash.waitForFinished(30000));
    EXPECT_EQ(bash.readAllStandardError(), QByteArray());
    QStringList out =
        QString::fromUtf8(bash.readAllStandardOutput()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    out.sort();
    return out;
}

TEST(Completion, OffersIpodExportsOptionsAndArguments) {
    const QString folder = korvid::test::freshDir(QStringLiteral("completion"));
    QDir(folder).mkpath(QStringLiteral("touchy-folder"));
    QFile(folder + QStringLiteral("/touchy.img")).open(QIODevice::WriteOnly);

    QSet<QString> options;
    for (const QString& o : complete({QStringLiteral("ipod-export"), QStringLiteral("--")}, folder))
        options.insert(o);
    QSet<QString> longOptions;
    for (const QString& n : namesOf(parseHelp(helpOf(QStringLiteral("ipod-export"))).options))
        if (n.startsWith(QLatin1String("--")))
            longOptions.insert(n);
    EXPECT_EQ(listed(options), listed(longOptions));

    EXPECT_EQ(complete({QStringLiteral("ipod-export"), QStringLiteral("--template"), QString()}, folder),
              QStringList{QStringLiteral("'{artist}/{album}/{track} {title}.{ext}'")});
    // The source: a player folder, a disk image or an iPod touch; the value of --template is no
    // argument.
    EXPECT_EQ(complete({QStringLiteral("ipod-export"), QStringLiteral("--template"),
                        QStringLiteral("{title}"), QStringLiteral("tou")},
                       folder),
              (QStringList{QStringLiteral("touch"), QStringLiteral("touchy-folder"),
                           QStringLiteral("touchy.img")}));
    // The destination: folders only; nothing after it.
    EXPECT_EQ(
        complete({QStringLiteral("ipod-export"), QStringLiteral("touch"), QStringLiteral("tou")}, folder),
        QStringList{QStringLiteral("touchy-folder")});
    EXPECT_TRUE(
        complete({QStringLiteral("ipod-export"), QStringLiteral("a"), QStringLiteral("b"), QString()}, folder)
            .isEmpty());
}

} // namespace
