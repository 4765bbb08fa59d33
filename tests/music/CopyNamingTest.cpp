#include "CopyNaming.h"
#include "TestEnv.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>

#include <string_view>

#include <unistd.h>

using namespace music;
using namespace std::literals;

namespace {

void touch(const QString& path) {
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
}

TEST(CopyNaming, CleanedTitlesAndTargets) {
    const struct {
        const char *folder, *title, *colonPath, *target;
    } cases[] = {
        {"/music", "AC/DC: Live [1982]?", ":iPod_Control:Music:F01:ABCD.mp3", "/music/ACDC Live 1982.mp3"},
        {"/music", "a;b=c+d<e>f\"g'h*i|j\\k", ":x:y.m4a", "/music/abcdefghijk.m4a"},
        {"/", "Yesterday", ":iPod_Control:Music:F01:ABCD.mp3", "/Yesterday.mp3"}, // a root: one separator
        {"/music/", "", ":x:y.mp3", "/music/.mp3"}, // empty title: extension only
        {"/music", "No extension", ":iPod_Control:Music:F01:ABCD", "/music/No extension"},
        {"/music", "Dots", ":iPod_Control:F.01:ABCD", "/music/Dots"}, // a dot before the last colon
        {"/music", "Trailing dot. ", ":x:a.b.ogg", "/music/Trailing dot. .ogg"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(targetPathFor(QString::fromUtf8(c.folder), QString::fromUtf8(c.title),
                                QString::fromUtf8(c.colonPath)),
                  QString::fromUtf8(c.target))
            << c.title;
}

// Titles and file paths come from the player: whatever they hold, the target is one file name
// directly inside the chosen folder, and ordinary characters stay as they are.
TEST(CopyNaming, TitlesAndPathsFromThePlayerGiveOneNameInTheFolder) {
    const struct {
        std::u16string_view title;
        const char *colonPath, *name;
    } cases[] = {
        {u".", ":iPod_Control:Music:F00:a./x", "..x"}, // once "/music/../x"
        {u"Keep\0junk"sv, ":x:y.mp3", "Keepjunk.mp3"},
        {u"Tab\tand\nline\x7f\x85", ":x:y.mp3", "Tabandline.mp3"},
        {u"x\x01", ":a:b./c", "x.c"},
        {u"Half \xD800pair", ":x:y.mp3", "Half pair.mp3"},
        {u"Whole \U0001F3B5", ":x:y.mp3", "Whole \xF0\x9F\x8E\xB5.mp3"},
        {u".", ":x:y.", ".."}, // a name of dots only is left to the plan's unique rule
    };
    for (const auto& c : cases) {
        const QString title = QStringView(c.title).toString();
        const QString target = targetPathFor(QStringLiteral("/music"), title, QString::fromUtf8(c.colonPath));
        EXPECT_EQ(target, QStringLiteral("/music/") + QString::fromUtf8(c.name)) << c.colonPath;
    }
}

TEST(CopyNaming, PlannedTargetsArePlainUniqueNamesOfTheFolder) {
    const QString dir = korvid::test::freshDir(QStringLiteral("plan"));
    touch(dir + QStringLiteral("/Yesterday.mp3"));
    ASSERT_EQ(::symlink("/nonexistent/korvid-victim",
                        QFile::encodeName(dir + QStringLiteral("/Link.mp3")).constData()),
              0);
    const struct {
        const char *title, *colonPath, *name;
    } cases[] = {
        {"Yesterday", ":a:b.mp3", "Yesterday(1).mp3"},
        {"Link", ":a:b.mp3", "Link(1).mp3"}, // a link that leads nowhere still takes the name
        {"", ":a:NOEXT", "(1)"},             // the folder itself
        {".", ":a:NOEXT", "(1)."},           // the folder itself
        {".", ":a:b.", ".(1)."},             // its parent
        {"New", ":a:b.ogg", "New.ogg"},
    };
    for (const auto& c : cases) {
        const QString target = planTarget(dir, QString::fromUtf8(c.title), QString::fromUtf8(c.colonPath));
        EXPECT_EQ(target, dir + QLatin1Char('/') + QString::fromUtf8(c.name)) << c.title << c.colonPath;
        EXPECT_TRUE(isPlainFileName(target.mid(dir.size() + 1)));
    }
}

TEST(CopyNaming, OnlyAPatternThatPicksOneNamedFileGoesToTheExtractor) {
    const struct {
        const char *source, *pattern;
    } cases[] = {
        {"\\iPod_Control\\Music\\F12\\ABCD.mp3", "*\\iPod_Control\\Music\\F12\\ABCD.mp3"},
        {"", ""},                                  // would be "*": everything
        {"\\iPod_Control\\Music\\F12\\*.mp3", ""}, // a wildcard from the player
        {"\\iPod_Control\\Music\\F1?\\ABCD.mp3", ""},
        {"ABCD.mp3", ""},                // unanchored: any name ending so
        {"\\iPod_Control\\Music\\", ""}, // no file name
        {"\\iPod_Control\\..", ""},
        {"\\iPod_Control\\A\tB.mp3", ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(extractorPatternFor(QString::fromUtf8(c.source)), QString::fromUtf8(c.pattern)) << c.source;
}

TEST(CopyNaming, SourceFormsByPlayerKind) {
    const QString path = QStringLiteral(":iPod_Control:Music:F12:ABCD.mp3");
    EXPECT_EQ(sourcePathFor(itiPodTouch, path, {}), QStringLiteral("/iPod_Control/Music/F12/ABCD.mp3"));
    EXPECT_EQ(sourcePathFor(itiPodMAC, path, {}), QStringLiteral("\\iPod_Control\\Music\\F12\\ABCD.mp3"));
    EXPECT_EQ(sourcePathFor(itiPodWindows, path, QStringLiteral("/media/ipod")),
              QStringLiteral("/media/ipod/iPod_Control/Music/F12/ABCD.mp3"));
    EXPECT_EQ(lastComponent(QStringLiteral("\\iPod_Control\\Music\\F12\\ABCD.mp3")),
              QStringLiteral("ABCD.mp3"));
    EXPECT_EQ(lastComponent(QStringLiteral("/iPod_Control/Music/F12/ABCD.mp3")), QStringLiteral("ABCD.mp3"));
}

TEST(CopyNaming, UniqueNamesCountUpPastTakenOnes) {
    const QString dir = korvid::test::freshDir(QStringLiteral("unique"));
    touch(dir + QStringLiteral("/Yesterday.mp3"));
    EXPECT_EQ(MakeUniqueFileName(dir + QStringLiteral("/Yesterday.mp3")),
              dir + QStringLiteral("/Yesterday(1).mp3"));
    touch(dir + QStringLiteral("/Yesterday(1).mp3"));
    EXPECT_EQ(MakeUniqueFileName(dir + QStringLiteral("/Yesterday.mp3")),
              dir + QStringLiteral("/Yesterday(2).mp3"));
    touch(dir + QStringLiteral("/Plain"));
    EXPECT_EQ(MakeUniqueFileName(dir + QStringLiteral("/Plain")), dir + QStringLiteral("/Plain(1)"));
    EXPECT_EQ(MakeUniqueFileName(dir + QStringLiteral("/a.b.mp3")), dir + QStringLiteral("/a.b(1).mp3"));
}

} // namespace
