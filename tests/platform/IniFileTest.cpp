/*
 * Tests IniFile's reading rules through a parameter table, then its number and boolean parsing,
 * line-preserving writes, refusal of names and values that would add lines, deletion, whole-file
 * replacement and concurrent writers. A final test covers Settings round-tripping values through
 * its shared configuration file. Each case writes its own file under a folder from test::freshDir
 * and reads it back through a new IniFile or directly as bytes.
 */
#include "IniFile.h"
#include "IniDocument.h"
#include "Settings.h"
#include "TestEnv.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QThread>

#include <sys/stat.h>

using namespace korvid;

namespace {

// EXPECT rather than ASSERT, because a helper returning a value cannot use ASSERT. A failed open
// is reported and the path is still returned.
QString writeFile(const QByteArray& bytes) {
    const QString path = test::freshDir(QStringLiteral("ini")) + QStringLiteral("/p.ini");
    QFile f(path);
    EXPECT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(bytes);
    return path;
}

// Returns an empty array when the file cannot be opened, so a missing file and an empty one
// compare alike here.
QByteArray readFile(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

} // namespace

// One table row; name becomes the test's suffix through the lambda at the end of the
// instantiation.
struct ReadCase {
    const char* name;
    QByteArray text;
    const char* section;
    const char* key;
    const char* expected; // nullptr: the default comes back
};

class IniRead : public testing::TestWithParam<ReadCase> {};

// Reading with "<default>" as the fallback means a nullptr row passes only when the lookup finds
// nothing.
TEST_P(IniRead, FollowsProfileRules) {
    const ReadCase& c = GetParam();
    const IniFile ini(writeFile(c.text));
    const QString got =
        ini.readString(QString::fromUtf8(c.section), QString::fromUtf8(c.key), QStringLiteral("<default>"));
    EXPECT_EQ(got, c.expected ? QString::fromUtf8(c.expected) : QStringLiteral("<default>"));
}

// Rules the rows pin down: section and key names compare without case, also for UTF-8 ("FEHLER",
// "SCHLÜSSEL"). Blanks around names and values are trimmed, and the value is the rest of the line
// after the first '=', semicolons included. One pair of matching outer quotes is removed, while an
// unmatched quote is kept. In first_section_wins, [s] equals [S] without case and only the first
// one is searched, so k=2 is never reached. CRLF, a UTF-8 BOM and a missing final newline are
// accepted.
INSTANTIATE_TEST_SUITE_P(
    Table, IniRead,
    testing::Values(ReadCase{"plain", "[Visible]\nSearchBox=0\n", "Visible", "SearchBox", "0"},
                    ReadCase{"section_case", "[VISIBLE]\nSearchBox=0\n", "visible", "SearchBox", "0"},
                    ReadCase{"key_case", "[Visible]\nSEARCHBOX=0\n", "Visible", "searchbox", "0"},
                    ReadCase{"blanks_around", "  [ Visible ]  \n  SearchBox  =   a b  \n", "Visible",
                             "SearchBox", "a b"},
                    ReadCase{"rest_of_line", "[S]\nk=a=b ;not a comment\n", "S", "k", "a=b ;not a comment"},
                    ReadCase{"quotes_dropped", "[S]\nk=\" padded \"\n", "S", "k", " padded "},
                    ReadCase{"single_quotes_dropped", "[S]\nk='x'\n", "S", "k", "x"},
                    ReadCase{"unmatched_quote_kept", "[S]\nk=\"x\n", "S", "k", "\"x"},
                    ReadCase{"empty_value", "[S]\nk=\n", "S", "k", ""},
                    ReadCase{"first_key_wins", "[S]\nk=1\nK=2\n", "S", "k", "1"},
                    ReadCase{"first_section_wins", "[S]\na=1\n[s]\nk=2\n", "S", "k", nullptr},
                    ReadCase{"key_in_other_section", "[A]\nk=1\n[B]\nx=2\n", "B", "k", nullptr},
                    ReadCase{"missing_section", "[A]\nk=1\n", "B", "k", nullptr},
                    ReadCase{"comment_line", "[S]\n;k=1\n", "S", "k", nullptr},
                    ReadCase{"key_before_any_section", "k=1\n[S]\n", "S", "k", nullptr},
                    ReadCase{"crlf", "[S]\r\nk=v\r\n", "S", "k", "v"},
                    ReadCase{"bom", "\xEF\xBB\xBF[S]\nk=v\n", "S", "k", "v"},
                    ReadCase{"utf8", "[Fehler]\nSchl\xC3\xBCssel=\xC3\xA4\xC3\xB6\n", "FEHLER",
                             "SCHL\xC3\x9CSSEL", "\xC3\xA4\xC3\xB6"},
                    ReadCase{"no_newline_at_end", "[S]\nk=v", "S", "k", "v"}),
    [](const testing::TestParamInfo<ReadCase>& i) { return std::string(i.param.name); });

// With no file, every reader returns its default, and valueExists is false.
TEST(IniFile, MissingFileGivesDefaults) {
    const IniFile ini(test::freshDir() + QStringLiteral("/none.ini"));
    EXPECT_EQ(ini.readString(QStringLiteral("S"), QStringLiteral("k"), QStringLiteral("d")),
              QStringLiteral("d"));
    EXPECT_TRUE(ini.readBool(QStringLiteral("Visible"), QStringLiteral("SearchBox"), true));
    EXPECT_EQ(ini.readInteger(QStringLiteral("S"), QStringLiteral("k"), 7), 7);
    EXPECT_FALSE(ini.valueExists(QStringLiteral("S"), QStringLiteral("k")));
}

// "$1F" and "0x10" are read as hex (31 and 16). "12a" is rejected whole and gives the default 5.
// readBool treats any nonzero number as true, and "true" is not a number, so it gives the default.
TEST(IniFile, NumbersAndBooleans) {
    const IniFile ini(writeFile("[S]\nd=-12\nh=$1F\nx=0x10\nbad=12a\nf=0\nt=2\nword=true\n"));
    const auto S = QStringLiteral("S");
    EXPECT_EQ(ini.readInteger(S, QStringLiteral("d"), 0), -12);
    EXPECT_EQ(ini.readInteger(S, QStringLiteral("h"), 0), 31);
    EXPECT_EQ(ini.readInteger(S, QStringLiteral("x"), 0), 16);
    EXPECT_EQ(ini.readInteger(S, QStringLiteral("bad"), 5), 5);
    EXPECT_FALSE(ini.readBool(S, QStringLiteral("f"), true));
    EXPECT_TRUE(ini.readBool(S, QStringLiteral("t"), false));
    EXPECT_FALSE(ini.readBool(S, QStringLiteral("word"), false)); // not a number: the default
}

// Trace of the expected bytes: "KEY" matches "Key" without case and keeps its spelling, becoming
// "Key=2". "new=x" goes after the section's last key, before the blank line. The unknown section
// [Added] is appended after a blank line. Every line keeps CRLF, and the non-UTF-8 bytes survive.
TEST(IniFile, WriteChangesOnlyItsLine) {
    // Untouched lines, comments, odd bytes and the CRLF style all come back as they were.
    const QByteArray before =
        "; settings\r\n[Error Log]\r\nold=\xff\xfe raw\r\nKey=1\r\n\r\n[Other]\r\nz=9\r\n";
    const QString path = writeFile(before);
    IniFile ini(path);
    ASSERT_TRUE(ini.writeString(QStringLiteral("error log"), QStringLiteral("KEY"), QStringLiteral("2")));
    ASSERT_TRUE(ini.writeString(QStringLiteral("Error Log"), QStringLiteral("new"), QStringLiteral("x")));
    ASSERT_TRUE(ini.writeString(QStringLiteral("Added"), QStringLiteral("a"), QString::fromUtf8("\xc3\xa9")));
    EXPECT_EQ(readFile(path),
              QByteArray("; settings\r\n[Error Log]\r\nold=\xff\xfe raw\r\nKey=2\r\nnew=x\r\n\r\n"
                         "[Other]\r\nz=9\r\n\r\n[Added]\r\na=\xc3\xa9\r\n"));
}

// A new file gets plain "\n" endings and no leading blank line. A key may hold spaces, slashes and
// colons.
TEST(IniFile, WriteCreatesFileAndReadsBack) {
    const QString path = test::freshDir() + QStringLiteral("/apces.cnt");
    IniFile ini(path);
    ASSERT_TRUE(ini.writeString(QStringLiteral("Error Log"), QStringLiteral("12/16/24 12:02:03"),
                                QStringLiteral("FormCreate:boom")));
    EXPECT_EQ(readFile(path), QByteArray("[Error Log]\n12/16/24 12:02:03=FormCreate:boom\n"));
    // the same key a second time replaces the entry
    ASSERT_TRUE(ini.writeString(QStringLiteral("Error Log"), QStringLiteral("12/16/24 12:02:03"),
                                QStringLiteral("FormShow:later")));
    EXPECT_EQ(ini.keys(QStringLiteral("Error Log")).size(), 1);
    EXPECT_EQ(ini.readString(QStringLiteral("Error Log"), QStringLiteral("12/16/24 12:02:03")),
              QStringLiteral("FormShow:later"));
}

// Each line break in a value becomes one space ("\r\n" too), so the text cannot start a section. A
// key with '=', an empty key and a section name with ']' are refused, and no section S appears.
TEST(IniFile, TextsCannotAddLines) {
    IniFile ini(test::freshDir() + QStringLiteral("/log.ini"));
    ASSERT_TRUE(ini.writeString(QStringLiteral("Error Log"), QStringLiteral("k"),
                                QStringLiteral("first\n[Visible]\r\nSearchBox=0")));
    EXPECT_EQ(ini.sections(), QStringList{QStringLiteral("Error Log")});
    EXPECT_EQ(ini.readString(QStringLiteral("Error Log"), QStringLiteral("k")),
              QStringLiteral("first [Visible] SearchBox=0"));
    // names that could not be read back are refused and leave the file alone
    EXPECT_FALSE(ini.writeString(QStringLiteral("S"), QStringLiteral("a=b"), QStringLiteral("v")));
    EXPECT_FALSE(ini.writeString(QStringLiteral("S"), QStringLiteral(""), QStringLiteral("v")));
    EXPECT_FALSE(ini.writeString(QStringLiteral("a]b"), QStringLiteral("k"), QStringLiteral("v")));
    EXPECT_FALSE(ini.sectionExists(QStringLiteral("S")));
}

// Deleting what is absent still returns true. Deleting from a file that does not exist does not
// create it.
TEST(IniFile, DeleteKeyAndSection) {
    const QString path = writeFile("[A]\na=1\nb=2\n[B]\nc=3\n");
    IniFile ini(path);
    EXPECT_TRUE(ini.deleteKey(QStringLiteral("a"), QStringLiteral("A")));
    // Section names match without case, so "b" removes [B] and its keys.
    EXPECT_TRUE(ini.eraseSection(QStringLiteral("b")));
    EXPECT_EQ(readFile(path), QByteArray("[A]\nb=2\n"));
    EXPECT_TRUE(ini.deleteKey(QStringLiteral("A"), QStringLiteral("missing"))); // nothing to do is fine
    const QString none = test::freshDir() + QStringLiteral("/none.ini");
    EXPECT_TRUE(IniFile(none).deleteKey(QStringLiteral("A"), QStringLiteral("a")));
    EXPECT_FALSE(QFile::exists(none));
}

TEST(IniFile, WriteIsAtomicAndKeepsMode) {
    const QString path = writeFile("[S]\nk=1\n");
    ::chmod(QFile::encodeName(path).constData(), 0600);
    QFile held(path);
    ASSERT_TRUE(held.open(QIODevice::ReadOnly)); // a reader holding the old file
    IniFile ini(path);
    ASSERT_TRUE(ini.writeInteger(QStringLiteral("S"), QStringLiteral("k"), 2));
    // The open handle still reads the old bytes, which shows the file was replaced by a new one
    // rather than overwritten in place. The 0600 mode is carried over.
    EXPECT_EQ(held.readAll(), QByteArray("[S]\nk=1\n")); // replaced, not rewritten in place
    EXPECT_EQ(ini.readInteger(QStringLiteral("S"), QStringLiteral("k"), 0), 2);
    struct stat st {};
    ASSERT_EQ(::stat(QFile::encodeName(path).constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    // a folder that does not exist: the write fails and says so
    EXPECT_FALSE(IniFile(test::freshDir() + QStringLiteral("/no/such/x.ini"))
                     .writeString(QStringLiteral("S"), QStringLiteral("k"), QStringLiteral("v")));
}

// Four threads each write 25 distinct keys through their own IniFile on the same path. All 4 × 25
// = 100 must survive, which fails if one writer's read-modify-write overwrites another's.
TEST(IniFile, ConcurrentWritersLoseNothing) {
    const QString path = test::freshDir() + QStringLiteral("/log.ini");
    std::vector<QThread*> threads;
    for (int t = 0; t < 4; ++t) {
        threads.push_back(QThread::create([path, t] {
            IniFile ini(path);
            for (int i = 0; i < 25; ++i)
                ini.writeInteger(QStringLiteral("Log"), QStringLiteral("t%1-%2").arg(t).arg(i), i);
        }));
        threads.back()->start();
    }
    for (QThread* t : threads) {
        t->wait();
        delete t;
    }
    EXPECT_EQ(IniFile(path).keys(QStringLiteral("Log")).size(), 100);
}

// Values written and synced by one Settings object are seen by a fresh one. A string read as an
// integer gives the default, and the file lies under XDG_CONFIG_HOME.
TEST(Settings, RoundTripsThroughTheSharedStore) {
    {
        Settings s;
        EXPECT_TRUE(s.fileName().endsWith(QStringLiteral("/Korvid/Korvid iPod Copy.conf")))
            << s.fileName().toStdString();
        EXPECT_FALSE(s.contains(QStringLiteral("SP")));
        EXPECT_EQ(s.readInteger(QStringLiteral("RS"), 3), 3);
        s.writeString(QStringLiteral("SP"), QStringLiteral("/home/u/Korvid/Korvid iPod Copy/"));
        s.writeInteger(QStringLiteral("RS"), 2);
        s.writeBool(QStringLiteral("BF"), true);
        ASSERT_TRUE(s.sync());
    }
    Settings again; // another object (or program) sees the values
    EXPECT_EQ(again.readString(QStringLiteral("SP")), QStringLiteral("/home/u/Korvid/Korvid iPod Copy/"));
    EXPECT_EQ(again.readInteger(QStringLiteral("RS"), 0), 2);
    EXPECT_TRUE(again.readBool(QStringLiteral("BF"), false));
    again.writeString(QStringLiteral("FF"), QStringLiteral("not a number"));
    EXPECT_EQ(again.readInteger(QStringLiteral("FF"), 1), 1);
    EXPECT_TRUE(again.fileName().startsWith(qEnvironmentVariable("XDG_CONFIG_HOME")));
}
