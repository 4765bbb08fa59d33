#include "ShellOpener.h"
#include "RecordingOpener.h"
#include "TestEnv.h"

#include <gtest/gtest.h>

using namespace korvid;

using korvid::test::RecordingOpener;

TEST(ShellOpener, OpensExistingFolders) {
    RecordingOpener opener;
    const QString folder = test::freshDir(QStringLiteral("my songs"));
    EXPECT_TRUE(opener.openFolder(folder + QStringLiteral("/")));
    EXPECT_FALSE(opener.openFolder(folder + QStringLiteral("/missing")));
    EXPECT_FALSE(opener.openFolder(QString()));
    ASSERT_EQ(opener.opened.size(), 1);
    EXPECT_TRUE(opener.opened[0].isLocalFile());
    EXPECT_EQ(opener.opened[0].toLocalFile(), folder);
}

TEST(ShellOpener, OpensOnlyWebAddresses) {
    RecordingOpener opener;
    struct {
        const char* text;
        const char* url; // nullptr: refused
    } cases[] = {
        {"https://www.example.com/how-to-transfer-song-from-ipod-to-computer.html",
         "https://www.example.com/how-to-transfer-song-from-ipod-to-computer.html"},
        {"http://update.example.com/?a1=a&a2=w", "http://update.example.com/?a1=a&a2=w"},
        {"www.example.com/page", "http://www.example.com/page"},
        {"mailto:support@example.com", "mailto:support@example.com"},
        {"", nullptr},
        {"   ", nullptr},
        {"file:///usr/bin/xterm", nullptr},
        {"/etc/passwd", nullptr},
        {"javascript:alert(1)", nullptr},
        {"smb://server/share", nullptr},
        {"http://", nullptr},
    };
    for (const auto& c : cases) {
        opener.opened.clear();
        const bool ok = opener.openAddress(QString::fromUtf8(c.text));
        EXPECT_EQ(ok, c.url != nullptr) << c.text;
        if (c.url) {
            ASSERT_EQ(opener.opened.size(), 1);
            EXPECT_EQ(opener.opened[0].toString(), QString::fromUtf8(c.url));
        } else {
            EXPECT_TRUE(opener.opened.isEmpty()) << c.text;
        }
    }
}
