/*
 * Checks three parts of the extractor's input handling against fixed tables. Patterns pairs a
 * PathPattern with a slash-separated path and that path's last section, and expects a yes or no.
 * CommandLines feeds already-split argument lists to parseCommandLine. For valid commands it
 * compares the resulting kind, drive, output folder, patterns and overwrite flag; for invalid ones
 * it checks only that an error message appeared. DriveArgument points KORVID_PHYSICAL_DRIVES at
 * files in a fresh folder and checks which drive arguments resolveDrivePath turns into which path,
 * and which it refuses.
 */
#include "CommandLine.h"
#include "DrivePath.h"
#include "MacImageFixture.h"
#include "PathPattern.h"
#include "TestEnv.h"

#include <gtest/gtest.h>

#include <QFile>

using namespace extractor;
using namespace korvid::test;

namespace {

// One row of the pattern table: the pattern as a command would give it, whether it came with -r, a
// path inside the volume using '/' separators, and the expected result.
struct PatternCase {
    const char* pattern;
    bool recursive;
    const char* path;
    bool matches;
};

class Patterns : public ::testing::TestWithParam<PatternCase> {};

TEST_P(Patterns, MatchTheWholePathWithoutRegardToCaseOrSeparator) {
    const PatternCase& c = GetParam();
    const QString path = QString::fromUtf8(c.path);
    const PathPattern p(QString::fromUtf8(c.pattern), c.recursive);
    // The second argument is the text after the last '/', so for "iPod_Control/iTunes/iTunesDB"
    // the pattern also gets "iTunesDB", which is what bare names are compared with.
    EXPECT_EQ(p.matches(path, path.section(QLatin1Char('/'), -1)), c.matches)
        << c.pattern << " vs " << c.path;
}

// The rows show several rules. A backslash in a pattern matches a slash in the path, and a doubled
// separator still matches a single one. The match covers the whole path, so a trailing ".bak"
// fails. '?' stands for exactly one character, which is why "F0?" takes F01 but not F011 and why
// the emoji counts as one character.
INSTANTIATE_TEST_SUITE_P(
    Cases, Patterns,
    ::testing::Values(
        // The music program's database patterns.
        PatternCase{"*iPod_Control\\iTunes\\iTunesDB", true, "iPod_Control/iTunes/iTunesDB", true},
        PatternCase{"*iPod_Control\\iTunes\\iTunesCDB", true, "iPod_Control/iTunes/iTunesDB", false},
        PatternCase{"*iPod_Control\\iTunes\\iTunesDB", true, "iPod_Control/iTunes/iTunesDB.bak", false},
        PatternCase{"*iPod_Control\\iTunes\\iTunesDB", true, "iPod_Control/iTunes/ITUNESDB", true},
        // A song: the database's path against the name on the disk in another case.
        PatternCase{"*\\iPod_Control\\Music\\F12\\ABCD.mp3", true, "iPod_Control/Music/F12/abcd.MP3", true},
        PatternCase{"*/iPod_Control/Music/F12/ABCD.mp3", true, "iPod_Control/Music/F12/ABCD.mp3", true},
        PatternCase{"*\\iPod_Control\\Music\\F12\\ABCD.mp3", true, "iPod_Control/Music/F13/ABCD.mp3", false},
        PatternCase{"*\\\\iPod_Control\\\\Music\\F12\\ABCD.mp3", true, "iPod_Control/Music/F12/ABCD.mp3",
                    true},
        // Anchoring: a pattern that starts with a name starts at the root.
        PatternCase{"iPod_Control/iTunes/*", false, "iPod_Control/iTunes/iTunesDB", true},
        PatternCase{"iTunes/*", false, "iPod_Control/iTunes/iTunesDB", false},
        PatternCase{"*iTunes/*", false, "iPod_Control/iTunes/iTunesDB", true},
        // Bare names match in every folder with -r only.
        PatternCase{"itunesdb", true, "iPod_Control/iTunes/iTunesDB", true},
        PatternCase{"itunesdb", false, "iPod_Control/iTunes/iTunesDB", false},
        PatternCase{"*.MP3", true, "iPod_Control/Music/F00/x.mp3", true},
        PatternCase{"F0?/*", true, "F01/a", true}, PatternCase{"F0?/*", true, "F011/a", false},
        // Composed and decomposed forms are the same text; case folds beyond ASCII.
        PatternCase{"*CAFÉ*", true, "Cafe\xcc\x81 ünï.txt", true},
        PatternCase{"*ДЕЛЬФИН*", true, "дельфин.mp3", true}, PatternCase{"*😀?", true, "a😀b", true},
        // Many stars cannot make the match slow.
        PatternCase{
            "*a*a*a*a*a*a*a*a*a*a*b", true,
            "aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaac",
            false}));

// One expected parse. When error is true the test stops after checking that a message was
// produced, so the other fields of such rows are never compared.
struct CommandCase {
    const char* name;
    QStringList args;
    CommandLine::Kind kind;
    const char* drive;
    const char* folder;
    QStringList patterns;
    bool overwrite;
    bool error;
};

class CommandLines : public ::testing::TestWithParam<CommandCase> {};

TEST_P(CommandLines, ReadAsTheMusicProgramWritesThem) {
    const CommandCase& c = GetParam();
    const CommandLine parsed = parseCommandLine(c.args);
    // A failed parse shows only as a non-empty error string, which is printed if the expectation
    // fails.
    EXPECT_EQ(!parsed.error.isEmpty(), c.error) << qPrintable(parsed.error);
    if (c.error)
        return;
    EXPECT_EQ(parsed.kind, c.kind);
    EXPECT_EQ(parsed.drive, QString::fromUtf8(c.drive));
    EXPECT_EQ(parsed.outputFolder, QString::fromUtf8(c.folder));
    EXPECT_EQ(parsed.patterns, c.patterns);
    EXPECT_EQ(parsed.overwrite, c.overwrite);
}

// The backslashes are doubled by C++ escaping, so the argument the parser sees is the Windows
// device path \\.\PhysicalDrive3.
const QString kDrive = QStringLiteral("\\\\.\\PhysicalDrive3");
const QString kDb = QStringLiteral("*iPod_Control\\iTunes\\iTunesDB");
const QString kCdb = QStringLiteral("*iPod_Control\\iTunes\\iTunesCDB");

// The rows show the parser's rules. "." is the output folder when -o is absent, and -y sets
// overwrite. -o takes its folder either attached or as the next argument. Quotes left around a
// whole argument are removed, and null or blank arguments are skipped. An unknown switch, a
// missing or empty drive, -o with nothing after it, or an unknown command such as x gives an
// error.
INSTANTIATE_TEST_SUITE_P(
    Cases, CommandLines,
    ::testing::Values(
        // " l "\\.\PhysicalDrive3"" split by Windows rules.
        CommandCase{"probe",
                    {QStringLiteral("l"), kDrive},
                    CommandLine::Kind::List,
                    "\\\\.\\PhysicalDrive3",
                    ".",
                    {},
                    false,
                    false},
        // " e "drive" -r -y -bd -o"./" "pattern" "pattern"" split: the quotes are gone.
        CommandCase{"database",
                    {QStringLiteral("e"), kDrive, QStringLiteral("-r"), QStringLiteral("-y"),
                     QStringLiteral("-bd"), QStringLiteral("-o./"), kDb, kCdb},
                    CommandLine::Kind::Extract,
                    "\\\\.\\PhysicalDrive3",
                    "./",
                    {kDb, kCdb},
                    true,
                    false},
        CommandCase{"quotes_left_in",
                    {QStringLiteral("e"), QStringLiteral("\"/dev/sdb\""),
                     QStringLiteral("-o\"/home/me/Music/\""),
                     QStringLiteral("\"*\\iPod_Control\\Music\\F01\\A B.mp3\"")},
                    CommandLine::Kind::Extract,
                    "/dev/sdb",
                    "/home/me/Music/",
                    {QStringLiteral("*\\iPod_Control\\Music\\F01\\A B.mp3")},
                    false,
                    false},
        CommandCase{"folder_as_its_own_argument",
                    {QStringLiteral("e"), QStringLiteral("img"), QStringLiteral("-o"),
                     QStringLiteral("out dir"), QStringLiteral("-y"), QStringLiteral("x")},
                    CommandLine::Kind::Extract,
                    "img",
                    "out dir",
                    {QStringLiteral("x")},
                    true,
                    false},
        CommandCase{"blank_arguments_ignored",
                    {QString(), QStringLiteral("l"), QStringLiteral(" "), kDrive},
                    CommandLine::Kind::List,
                    "\\\\.\\PhysicalDrive3",
                    ".",
                    {},
                    false,
                    false},
        CommandCase{"unknown_switch",
                    {QStringLiteral("e"), kDrive, QStringLiteral("-p")},
                    {},
                    "",
                    "",
                    {},
                    false,
                    true},
        CommandCase{"no_drive", {QStringLiteral("e"), QStringLiteral("-y")}, {}, "", "", {}, false, true},
        CommandCase{"empty_drive",
                    {QStringLiteral("e"), QStringLiteral("\"\""), QStringLiteral("*")},
                    {},
                    "",
                    "",
                    {},
                    false,
                    true},
        // An empty pattern matches nothing; dropping it would leave "no pattern", which is everything.
        CommandCase{"empty_pattern_kept",
                    {QStringLiteral("e"), QStringLiteral("img"), QStringLiteral("\"\"")},
                    CommandLine::Kind::Extract,
                    "img",
                    ".",
                    {QString()},
                    false,
                    false},
        CommandCase{"no_folder_after_o",
                    {QStringLiteral("e"), kDrive, QStringLiteral("-o")},
                    {},
                    "",
                    "",
                    {},
                    false,
                    true},
        CommandCase{"unknown_command", {QStringLiteral("x"), kDrive}, {}, "", "", {}, false, true}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(DriveArgument, DeviceNamesAreDrivesAsTheMusicProgramCountsThemAndNeverPaths) {
    const QString folder = freshDir(QStringLiteral("drivenames"));
    for (const char* name : {"a.img", "b.img"})
        writeAll(folder + QLatin1Char('/') + QLatin1String(name), "x");
    // The variable lists image files separated by ':', and PhysicalDriveN takes entry N counting
    // from one. So a.img is drive 1, the never-created gone.img is drive 2, and b.img is drive 3.
    qputenv("KORVID_PHYSICAL_DRIVES",
            QFile::encodeName(folder + QStringLiteral("/a.img:") + folder + QStringLiteral("/gone.img:") +
                              folder + QStringLiteral("/b.img")));
    // A null expected path means resolveDrivePath must return a null QString. The rows cover drive
    // 0, a number past the list, a number too large to be an entry, and a device name that is not
    // a physical drive; none of these may fall back to a file of that name.
    const struct {
        const char* argument;
        QString path; // null: no drive
    } cases[] = {
        {"\\\\.\\PhysicalDrive1", folder + QStringLiteral("/a.img")},
        {"//./physicaldrive3", folder + QStringLiteral("/b.img")}, // either separator, any case
        {"\\\\.\\PhysicalDrive2", QString()},                      // its file is gone
        {"\\\\.\\PhysicalDrive4", QString()},
        {"\\\\.\\PhysicalDrive0", QString()},
        {"\\\\.\\PhysicalDrive99999999999", QString()},
        {"\\\\.\\CdRom0", QString()}, // a device name, not a file in the current folder
        {"player.img", QStringLiteral("player.img")},
        {"/dev/sdb", QStringLiteral("/dev/sdb")},
    };
    for (const auto& c : cases) {
        const QString got = resolveDrivePath(QString::fromUtf8(c.argument));
        EXPECT_EQ(got, c.path) << c.argument;
        // QString compares a null string equal to an empty one, so only this second check proves
        // that a refused drive comes back null rather than empty.
        EXPECT_EQ(got.isNull(), c.path.isNull()) << c.argument;
    }
    // Removed so that later tests in the same process do not resolve drives against this folder.
    qunsetenv("KORVID_PHYSICAL_DRIVES");
}

} // namespace
