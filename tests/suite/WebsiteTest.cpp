#include "Website.h"
#include "Settings.h"
#include "TestEnv.h"

#include <gtest/gtest.h>

#include <QFile>

using namespace suite;

namespace {

// The installation's file as the build writes it, with the addresses a packager gave.
QString installationFile(const QByteArray& content) {
    const QString path =
        korvid::test::freshDir(QStringLiteral("install")) + QStringLiteral("/installation.conf");
    QFile f(path);
    EXPECT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(content);
    return path;
}

TEST(Website, TheUsersSettingOverridesTheInstallationsEvenWhenEmpty) {
    const QString file =
        installationFile("[General]\nWebsite=\"https://pkg.example/site\"\nUpdateService=\"\"\n");
    korvid::Settings user;
    user.remove(QStringLiteral("Website"));
    EXPECT_EQ(addressSetting(QStringLiteral("Website"), file), QStringLiteral("https://pkg.example/site"));
    EXPECT_EQ(addressSetting(QStringLiteral("UpdateService"), file), QString());
    EXPECT_EQ(addressSetting(QStringLiteral("UpdateKey"), file), QString()); // neither has it

    user.writeString(QStringLiteral("Website"), QStringLiteral("https://mine.example"));
    EXPECT_EQ(addressSetting(QStringLiteral("Website"), file), QStringLiteral("https://mine.example"));
    user.writeString(QStringLiteral("Website"), QString()); // the user turns it off
    EXPECT_EQ(addressSetting(QStringLiteral("Website"), file), QString());
    user.remove(QStringLiteral("Website"));
}

TEST(Website, OnlyWebAddressesCountAsSet) {
    const struct {
        const char* site;
        bool set;
    } cases[] = {
        {"https://example.org", true}, {"http://example.org:8080/base", true}, {"", false},
        {"file:///etc", false},        {"javascript:alert(1)", false},         {"example.org", false}};
    korvid::Settings user;
    for (const auto& c : cases) {
        user.writeString(QStringLiteral("Website"), QString::fromLatin1(c.site));
        user.writeString(QStringLiteral("UpdateService"), QString::fromLatin1(c.site));
        EXPECT_EQ(hasAddress(WebLink::Site), c.set) << c.site;
        EXPECT_EQ(hasAddress(WebLink::UpdateService), c.set) << c.site;
        EXPECT_EQ(websiteAddress(QStringLiteral("/help.html")),
                  c.set ? QString::fromLatin1(c.site) + QStringLiteral("/help.html") : QString())
            << c.site;
        EXPECT_EQ(updateRequestAddress(true).isEmpty(), !c.set) << c.site;
    }
    user.remove(QStringLiteral("Website"));
    user.remove(QStringLiteral("UpdateService"));
}

} // namespace
