/*
 * Checks splitCommandLine against a table of Windows-style command lines, and checks that whatever
 * quoteArgument produces splits back into exactly the text it was given, both alone and between
 * other arguments. Each table row names itself, and that name becomes the test's name.
 */
#include "CommandLine.h"
#include "TestEnv.h"

#include <gtest/gtest.h>

using namespace korvid;

// name is the suffix of the generated test name, so each row needs a distinct name made only of
// letters, digits and underscores.
struct SplitCase {
    const char* name;
    const char* text;
    QStringList args;
};

class SplitCommandLine : public testing::TestWithParam<SplitCase> {};

TEST_P(SplitCommandLine, FollowsWindowsRules) {
    EXPECT_EQ(splitCommandLine(QString::fromUtf8(GetParam().text)), GetParam().args);
}

INSTANTIATE_TEST_SUITE_P(
    Table, SplitCommandLine,
    testing::Values(
        SplitCase{"empty", "", {}}, SplitCase{"blanks_only", "  \t ", {}},
        SplitCase{"connecter", "ShellExecute", {"ShellExecute"}},
        SplitCase{"blanks_and_tabs", " a\t b  c ", {"a", "b", "c"}},
        SplitCase{"probe", " l \"\\\\.\\PhysicalDrive3\"", {"l", "\\\\.\\PhysicalDrive3"}},
        SplitCase{"extract",
                  " e \"\\\\.\\PhysicalDrive3\" -r -y -bd -o\"./\" \"*iPod_Control\\iTunes\\iTunesDB\" "
                  "\"*iPod_Control\\iTunes\\iTunesCDB\"",
                  {"e", "\\\\.\\PhysicalDrive3", "-r", "-y", "-bd", "-o./", "*iPod_Control\\iTunes\\iTunesDB",
                   "*iPod_Control\\iTunes\\iTunesCDB"}},
        SplitCase{"quoted_blank", "\"a b\" c", {"a b", "c"}},
        SplitCase{"quotes_inside_argument", "a\"b c\"d", {"ab cd"}},
        SplitCase{"empty_quotes", "\"\" x", {"", "x"}}, SplitCase{"unclosed_quote", "\"a b", {"a b"}},
        SplitCase{"doubled_quote_inside", "\"a\"\"b\" c", {"a\"b", "c"}},
        SplitCase{"escaped_quote", "a\\\"b", {"a\"b"}},
        SplitCase{"two_backslashes_then_quote", "\"a\\\\\" b", {"a\\", "b"}},
        SplitCase{"three_backslashes_then_quote", "a\\\\\\\"b", {"a\\\"b"}},
        SplitCase{"backslashes_alone", "a\\\\b\\ c\\", {"a\\\\b\\", "c\\"}},
        SplitCase{"unicode", "\"Bj\xc3\xb6rk - J\xc3\xb3ga.mp3\"", {"Bj\xc3\xb6rk - J\xc3\xb3ga.mp3"}}),
    [](const testing::TestParamInfo<SplitCase>& i) { return std::string(i.param.name); });

// The texts include a null QString, quotes that would otherwise start a new argument, and a
// trailing backslash that would otherwise escape the closing quote.
TEST(QuoteArgument, EveryTextComesBackAsOneArgument) {
    const QStringList texts = {
        QString(),
        QStringLiteral("plain"),
        QStringLiteral("with blank"),
        QStringLiteral("quote\" -evil \"x"),   // cannot add an argument
        QStringLiteral("ends in backslash\\"), // cannot swallow the closing quote
        QStringLiteral("\\\\server\\share\\"),
        QStringLiteral("\\\"already escaped\\\""),
        QStringLiteral("\t\"\"\"\t"),
        QStringLiteral("*iPod_Control\\Music\\F00\\AB \"C\".mp3"),
    };
    for (const QString& t : texts) {
        EXPECT_EQ(splitCommandLine(quoteArgument(t)), QStringList{t}) << quoteArgument(t).toStdString();
        // and it stays one argument among others
        EXPECT_EQ(splitCommandLine(QStringLiteral("e ") + quoteArgument(t) + QStringLiteral(" -y")),
                  (QStringList{QStringLiteral("e"), t, QStringLiteral("-y")}));
    }
    // The exact form: the whole text goes in quotes and an inner quote gets one backslash.
    EXPECT_EQ(quoteArgument(QStringLiteral("a\"b")), QStringLiteral("\"a\\\"b\""));
    // a switch glued to a quoted folder
    EXPECT_EQ(splitCommandLine(QStringLiteral("-o") + quoteArgument(QStringLiteral("/home/u/My Music/"))),
              QStringList{QStringLiteral("-o/home/u/My Music/")});
}
