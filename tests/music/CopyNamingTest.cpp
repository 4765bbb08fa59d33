#include "CopyNaming.h"
#include "TestEnv.h"

#include <gtest/gtest.h>

#include <QFile>

using namespace music;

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
