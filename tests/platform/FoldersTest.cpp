/*
 * Tests for the folder helpers: the program's own folder, the data folder (from XDG_DATA_HOME, or
 * from HOME when that is relative), the runtime folder (from XDG_RUNTIME_DIR, or a per-user folder
 * in /tmp), the private-directory check they rely on, and sending standard output into a
 * size-limited log in the data folder. EnvGuard sets an environment variable for the rest of a
 * test. The output tests fork a child for each redirection, so the test process keeps its own
 * streams.
 */
#include "Folders.h"
#include "TestEnv.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cstdio>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace korvid;
using korvid::test::EnvGuard;

namespace {

// Uses lstat, not stat, so a symbolic link reports its own mode rather than its target's. The mask
// keeps only the permission bits.
mode_t modeOf(const QString& path) {
    struct stat st {};
    EXPECT_EQ(::lstat(QFile::encodeName(path).constData(), &st), 0) << path.toStdString();
    return st.st_mode & 0777;
}

} // namespace

TEST(Folders, ProgramFolderHoldsThisProgram) {
    const QString folder = programFolder();
    EXPECT_TRUE(folder.endsWith(QLatin1Char('/')));
    EXPECT_FALSE(folder.endsWith(QStringLiteral("//")));
    EXPECT_TRUE(QFileInfo::exists(folder + QStringLiteral("test_platform")));
    EXPECT_EQ(QDir(folder).canonicalPath(), QDir(test::binDir()).canonicalPath());
}

// The doubled and trailing slashes are collapsed in the result: base + "/deeper//share/" gives
// base + "/deeper/share/korvid-ipod-copy/". Missing parent folders are created as well.
TEST(Folders, DataFolderIsCreatedWithOneTrailingSlash) {
    const QString base = test::freshDir(QStringLiteral("data"));
    EnvGuard env("XDG_DATA_HOME", QFile::encodeName(base + QStringLiteral("/deeper//share/")));
    const QString folder = dataFolder();
    EXPECT_EQ(folder, base + QStringLiteral("/deeper/share/korvid-ipod-copy/"));
    EXPECT_TRUE(QFileInfo(folder).isDir());
    // chopped(1) drops the trailing slash, so lstat checks the directory entry itself.
    EXPECT_EQ(modeOf(folder.chopped(1)), 0700u);
}

// A relative XDG_DATA_HOME is ignored, and the folder falls back to HOME + "/.local/share/".
TEST(Folders, DataFolderIgnoresRelativeXdgPath) {
    const QString home = test::freshDir(QStringLiteral("home"));
    EnvGuard data("XDG_DATA_HOME", "relative/share");
    EnvGuard homeEnv("HOME", QFile::encodeName(home));
    EXPECT_EQ(dataFolder(), home + QStringLiteral("/.local/share/korvid-ipod-copy/"));
}

TEST(Folders, RuntimeFolderIsPrivate) {
    const QString folder = runtimeFolder();
    ASSERT_FALSE(folder.isEmpty());
    EXPECT_TRUE(folder.startsWith(qEnvironmentVariable("XDG_RUNTIME_DIR")));
    EXPECT_TRUE(folder.endsWith(QStringLiteral("/korvid-ipod-copy/")));
    EXPECT_EQ(modeOf(folder.chopped(1)), 0700u);
}

// A 0777 directory is narrowed to 0700. A link or a plain file is refused. The error text is
// checked only for the file and for the foreign owner.
TEST(Folders, PrivateDirectoryChecks) {
    const QString base = test::freshDir(QStringLiteral("priv"));
    QString error;
    // a wider mode is narrowed
    const QString wide = base + QStringLiteral("/wide");
    ASSERT_TRUE(QDir().mkdir(wide));
    ::chmod(QFile::encodeName(wide).constData(), 0777);
    EXPECT_TRUE(folders_detail::ensurePrivateDirectory(wide, &error)) << error.toStdString();
    EXPECT_EQ(modeOf(wide), 0700u);
    // a symbolic link (someone could point it anywhere) is refused, as is a file
    const QString link = base + QStringLiteral("/link");
    ASSERT_TRUE(QFile::link(wide, link));
    EXPECT_FALSE(folders_detail::ensurePrivateDirectory(link, &error));
    const QString file = base + QStringLiteral("/file");
    QFile(file).open(QIODevice::WriteOnly);
    EXPECT_FALSE(folders_detail::ensurePrivateDirectory(file, &error));
    EXPECT_TRUE(error.contains(QStringLiteral("not a directory")));
    // chown to uid 65534 needs root, so this check runs only as root.
    if (::geteuid() == 0) { // only root can give a folder away
        const QString foreign = base + QStringLiteral("/foreign");
        ASSERT_TRUE(QDir().mkdir(foreign));
        ASSERT_EQ(::chown(QFile::encodeName(foreign).constData(), 65534, 65534), 0);
        EXPECT_FALSE(folders_detail::ensurePrivateDirectory(foreign, &error));
        EXPECT_TRUE(error.contains(QStringLiteral("another user")));
    }
}

// With an empty XDG_RUNTIME_DIR the folder carries the effective uid, e.g. uid 1000 gives
// "/tmp/korvid-ipod-copy-1000/".
TEST(Folders, RuntimeFolderFallbackWithoutXdgRuntimeDir) {
    EnvGuard env("XDG_RUNTIME_DIR", QByteArray());
    const QString folder = runtimeFolder();
    EXPECT_EQ(folder, QStringLiteral("/tmp/korvid-ipod-copy-%1/").arg(::geteuid()));
    EXPECT_EQ(modeOf(folder.chopped(1)), 0700u);
}

namespace {

// Runs `body` in a child process that first sends its output to the data log `name`.
bool inChildSendingOutputTo(const QString& name, qint64 limit, bool errorsToo) {
    // The redirection happens only in the child, so the test's own output is untouched. _exit
    // skips exit handlers and stdio flushing in the forked copy, and exit code 0 means
    // sendOutputToDataLog succeeded.
    const pid_t pid = ::fork();
    if (pid == 0) {
        const bool sent = sendOutputToDataLog(name, limit, errorsToo);
        std::printf("out\n");
        std::fflush(stdout);
        std::fprintf(stderr, "err\n");
        std::fflush(stderr);
        ::_exit(sent ? 0 : 1);
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// "<missing>" keeps a file that could not be opened apart from one that exists but is empty.
QByteArray contentOf(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}

} // namespace

// Trace: with limit 64 and errors off, only "out\n" lands. The second run appends "out\nerr\n",
// giving 12 bytes. The third run has limit 4, and the 12 bytes already there exceed it, so the log
// is emptied first and holds only that run's "out\nerr\n".
TEST(Folders, OutputGoesToTheDataLogWhichStartsOverPastItsLimit) {
    const QString base = test::freshDir(QStringLiteral("outlog"));
    EnvGuard env("XDG_DATA_HOME", QFile::encodeName(base));
    const QString log = dataFolder() + QStringLiteral("quiet.log");

    ASSERT_TRUE(inChildSendingOutputTo(QStringLiteral("quiet.log"), 64, false));
    EXPECT_EQ(contentOf(log), QByteArray("out\n")); // standard error stayed where it was
    ASSERT_TRUE(inChildSendingOutputTo(QStringLiteral("quiet.log"), 64, true));
    EXPECT_EQ(contentOf(log), QByteArray("out\nout\nerr\n")); // appended
    EXPECT_EQ(modeOf(log), 0600u);

    ASSERT_TRUE(inChildSendingOutputTo(QStringLiteral("quiet.log"), 4, true));
    EXPECT_EQ(contentOf(log), QByteArray("out\nerr\n")); // past the limit: started over

    // A link planted under the log's name is not followed.
    const QString elsewhere = base + QStringLiteral("/elsewhere");
    ASSERT_TRUE(QFile(elsewhere).open(QIODevice::WriteOnly));
    ASSERT_TRUE(QFile::link(elsewhere, dataFolder() + QStringLiteral("planted.log")));
    // The child exits with 1 because the redirection fails, and the link's target stays empty.
    EXPECT_FALSE(inChildSendingOutputTo(QStringLiteral("planted.log"), 64, true));
    EXPECT_EQ(contentOf(elsewhere), QByteArray());
}
