#include "AppLog.h"
#include "Folders.h"
#include "IniFile.h"
#include "QtPrinters.h"

#include <gtest/gtest.h>

#include <QFile>

namespace {

TEST(AppLog, EachProgramsLinesGoToItsOwnFileAndSection) {
    const suite::AppLog errors(QStringLiteral("apces.cnt"), QStringLiteral("Error Log"));
    const suite::AppLog access(QStringLiteral("bpces.cnt"), QStringLiteral("Access Log"));
    QFile::remove(errors.filePath());
    QFile::remove(access.filePath());

    errors.write(QStringLiteral("FormShow:first"));
    // Within the same second the later line replaces the earlier one under the same key.
    errors.write(QStringLiteral("FormShow:second"));
    access.write(QStringLiteral("ReadRegistry:denied"));

    EXPECT_EQ(access.filePath(), korvid::dataFolder() + QStringLiteral("bpces.cnt"));
    const korvid::IniFile e(errors.filePath());
    const QStringList keys = e.keys(QStringLiteral("Error Log"));
    ASSERT_FALSE(keys.isEmpty());
    EXPECT_LE(keys.size(), 2);
    EXPECT_EQ(e.readString(QStringLiteral("Error Log"), keys.last()), QStringLiteral("FormShow:second"));
    EXPECT_TRUE(e.keys(QStringLiteral("Access Log")).isEmpty());

    const korvid::IniFile a(access.filePath());
    const QStringList accessKeys = a.keys(QStringLiteral("Access Log"));
    ASSERT_EQ(accessKeys.size(), 1);
    EXPECT_EQ(a.readString(QStringLiteral("Access Log"), accessKeys.first()),
              QStringLiteral("ReadRegistry:denied"));
}

} // namespace
