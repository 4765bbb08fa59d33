// A copy job's private folder: gone at the job's end with what was written there, and gone at
// the next start after a job that never ended; nothing that is not of its making is touched.

#include "JobFolder.h"
#include "Folders.h"
#include "TestEnv.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>

using korvid::test::freshDir;

namespace {

void writeFile(const QString& path, const QByteArray& bytes) {
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly)) << path.toStdString();
    f.write(bytes);
}

QStringList entries(const QString& dir) {
    return QDir(dir).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                               QDir::Name);
}

TEST(JobFolder, GoesWithWhatTheJobWroteAtItsEnd) {
    const QString chosen = freshDir(QStringLiteral("chosen"));
    writeFile(chosen + QStringLiteral("/song.m4a"), "the user's");
    QString error;
    auto job = suite::JobFolder::create(chosen, QStringLiteral("tunedrain"), &error);
    ASSERT_TRUE(job) << error.toStdString();
    EXPECT_TRUE(job->path().startsWith(chosen + QStringLiteral("/.tunedrain-")));
    EXPECT_TRUE(job->path().endsWith(u'/'));
    EXPECT_EQ(QFileInfo(job->path()).permissions() & (QFile::ReadOther | QFile::ReadGroup), 0);
    writeFile(job->path() + QStringLiteral("0"), "cut");
    ASSERT_TRUE(QFile::link(chosen + QStringLiteral("/song.m4a"), job->path() + QStringLiteral("1")));
    job.reset();
    EXPECT_EQ(entries(chosen), QStringList{QStringLiteral("song.m4a")});
    EXPECT_EQ(QFile(chosen + QStringLiteral("/song.m4a")).size(),
              10); // a link in it is removed, not followed
    EXPECT_FALSE(QFileInfo::exists(korvid::dataFolder() + QStringLiteral("tunedrain-jobs.lst")));
}

TEST(JobFolder, ALeftoverIsRemovedAtTheNextStartAndNothingElseIs) {
    const QString chosen = freshDir(QStringLiteral("chosen"));
    QString error;
    // A job that never ended: its object is never destroyed, as in a crash.
    const QString crashed =
        suite::JobFolder::create(chosen, QStringLiteral("picdrain"), &error).release()->path();
    writeFile(crashed + QStringLiteral("3"), "half a photo");
    // One whose folder holds something the job cannot have made stays, and so does its record.
    const QString kept =
        suite::JobFolder::create(chosen, QStringLiteral("picdrain"), &error).release()->path();
    ASSERT_TRUE(QDir().mkpath(kept + QStringLiteral("sub")));
    // A record that names folders no job made is not obeyed.
    QFile record(korvid::dataFolder() + QStringLiteral("picdrain-jobs.lst"));
    ASSERT_TRUE(record.open(QIODevice::Append));
    const QString users = freshDir(QStringLiteral("users"));
    writeFile(users + QStringLiteral("/photo.jpg"), "the user's");
    record.write((users + QStringLiteral("/\n") + chosen + QStringLiteral("/.tunedrain-abcdef/\n")).toUtf8());
    record.close();

    suite::JobFolder::removeLeftovers(QStringLiteral("picdrain"));
    EXPECT_FALSE(QFileInfo::exists(crashed));
    EXPECT_TRUE(QFileInfo::exists(kept + QStringLiteral("sub")));
    EXPECT_EQ(entries(users), QStringList{QStringLiteral("photo.jpg")});
    EXPECT_TRUE(QFileInfo::exists(korvid::dataFolder() + QStringLiteral("picdrain-jobs.lst")));
}

} // namespace
