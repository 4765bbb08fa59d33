/*
 * Installs the build once per suite into a fresh prefix with cmake --install, then checks the
 * installed tree. The checks cover executables in the suite folder with bin symlinks for the
 * windowed programs, helpers kept off bin, compressed manual pages readable by man, desktop
 * entries, icons and metainfo that pass their validators, and each program starting from its
 * installed path. The prefix and the install result are static and shared by every test, and SetUp
 * fails each test when the install failed instead of running against a partial tree. run and
 * waitForWindow are the waiting helpers the tests use for outside commands and for windows on the
 * message bus.
 */
#include "MessageBus.h"
#include "TestEnv.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QImage>
#include <QProcess>
#include <QSettings>
#include <QThread>

namespace {

// Runs a command of the system; returns its exit code, with its output in `out`.
int run(const QString& program, const QStringList& args, QString* out = nullptr) {
    QProcess p;
    // With merged channels, `out` holds stderr interleaved with stdout.
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start(program, args);
    // After 240 seconds the process is killed and reported as -1, the same value a crash gives.
    if (!p.waitForFinished(240000)) {
        p.kill();
        p.waitForFinished();
        return -1;
    }
    if (out)
        *out = QString::fromLocal8Bit(p.readAll());
    // A process that crashed returns -1 whatever exit code Qt holds for it.
    return p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
}

// Polls the bus every 50 ms until a window with this class and title exists (present true) or is
// gone (present false); returns false if that has not happened within ms milliseconds.
bool waitForWindow(const QString& cls, const QString& title, bool present, int ms) {
    QElapsedTimer clock;
    clock.start();
    while (bool(korvid::MessageBus::findWindow(cls, title)) != present) {
        if (clock.elapsed() > ms)
            return false;
        QThread::msleep(50);
    }
    return true;
}

class InstalledSuite : public ::testing::Test {
protected:
    // Runs once before the suite's first test; the install output is printed only when cmake
    // fails, so the reason shows in the test log.
    static void SetUpTestSuite() {
        prefix_ = new QString(korvid::test::freshDir(QStringLiteral("prefix")));
        QString out;
        installed_ = run(QStringLiteral(KORVID_CMAKE_COMMAND),
                         {QStringLiteral("--install"), QStringLiteral(KORVID_BUILD_DIR),
                          QStringLiteral("--prefix"), *prefix_},
                         &out) == 0;
        if (!installed_)
            std::fprintf(stderr, "%s\n", qPrintable(out));
    }
    static QString prefix() { return *prefix_; }

    // Failing here gives each test the same clear message instead of confusing checks against a
    // missing tree.
    void SetUp() override { ASSERT_TRUE(installed_) << "cmake --install failed"; }

    static inline QString* prefix_ = nullptr;
    static inline bool installed_ = false;
};

TEST_F(InstalledSuite, TheWindowsAreLinkedFromBinIntoTheSuitesOwnFolder) {
    const QString suite = prefix() + QStringLiteral("/lib/korvid-ipod-copy/");
    for (const char* program : {"drainhub", "tunedrain", "picdrain", "tunebridge", "AppleMobileBackup"})
        EXPECT_TRUE(QFileInfo(suite + QLatin1String(program)).isExecutable()) << program;
    for (const char* program : {"drainhub", "tunedrain", "picdrain"}) {
        const QFileInfo link(prefix() + QStringLiteral("/bin/") + QLatin1String(program));
        EXPECT_TRUE(link.isSymLink()) << program;
        // Equal canonical paths prove each bin link resolves to the copy in the suite folder.
        EXPECT_EQ(link.canonicalFilePath(), QFileInfo(suite + QLatin1String(program)).canonicalFilePath());
    }
    // Helpers that only the windows start, and the developer's sample-player, stay out of the
    // command path; the command-line tools are on it.
    EXPECT_TRUE(QFileInfo(suite + QStringLiteral("sample-player")).isExecutable());
    for (const char* helper : {"tunebridge", "AppleMobileBackup", "sample-player"})
        EXPECT_FALSE(QFileInfo::exists(prefix() + QStringLiteral("/bin/") + QLatin1String(helper))) << helper;
    for (const char* tool : {"ipod-export", "ipod-dbdump"})
        EXPECT_TRUE(QFileInfo(prefix() + QStringLiteral("/bin/") + QLatin1String(tool)).isExecutable())
            << tool;
}

TEST_F(InstalledSuite, ManualPagesCompletionAndDocumentsComeWithThePrograms) {
    const QString share = prefix() + QStringLiteral("/share/");
    // -l reads the given file instead of searching the manual path, and -P cat turns off the pager
    // so the text lands in out.
    for (const char* page :
         {"drainhub", "tunedrain", "picdrain", "ipod-export", "ipod-dbdump", "sample-player"}) {
        QString out;
        // man reads the compressed page as installed.
        EXPECT_EQ(run(QStringLiteral("man"),
                      {QStringLiteral("-l"), QStringLiteral("-P"), QStringLiteral("cat"),
                       share + QStringLiteral("man/man1/%1.1.gz").arg(QLatin1String(page))},
                      &out),
                  0)
            << page << ": " << qPrintable(out);
        // The rendered page must at least name its program.
        EXPECT_TRUE(out.contains(QLatin1String(page))) << page;
    }
    EXPECT_TRUE(QFileInfo::exists(share + QStringLiteral("bash-completion/completions/ipod-export")));
    EXPECT_TRUE(QFileInfo::exists(share + QStringLiteral("doc/korvid-ipod-copy/copyright")));
    EXPECT_TRUE(QFileInfo::exists(share + QStringLiteral("doc/korvid-ipod-copy/changelog.gz")));
    // The installation's web addresses, as the build had them, beside the programs.
    QFile built(korvid::test::binDir() + QStringLiteral("/installation.conf"));
    QFile installed(prefix() + QStringLiteral("/lib/korvid-ipod-copy/installation.conf"));
    ASSERT_TRUE(built.open(QIODevice::ReadOnly));
    ASSERT_TRUE(installed.open(QIODevice::ReadOnly));
    // The installed file must match the built one byte for byte.
    EXPECT_EQ(installed.readAll(), built.readAll());
}

TEST_F(InstalledSuite, MenuEntriesIconsAndDescriptionAreValid) {
    const QString share = prefix() + QStringLiteral("/share/");
    for (const char* program : {"drainhub", "tunedrain", "picdrain"}) {
        const QString desktop =
            share + QStringLiteral("applications/org.korvid.%1.desktop").arg(QLatin1String(program));
        QString out;
        EXPECT_EQ(run(QStringLiteral("desktop-file-validate"), {desktop}, &out), 0) << qPrintable(out);
        // Output that mentions "error" fails even when the validator exits with 0.
        EXPECT_FALSE(out.contains(QStringLiteral("error"))) << qPrintable(out);
        // The entry starts the program by its absolute path under the prefix, not through PATH.
        const QSettings entry(desktop, QSettings::IniFormat);
        const QString exec = entry.value(QStringLiteral("Desktop Entry/Exec")).toString();
        // Exec must be the absolute bin path, and that path must run.
        EXPECT_EQ(exec, prefix() + QStringLiteral("/bin/") + QLatin1String(program));
        EXPECT_TRUE(QFileInfo(exec).isExecutable()) << qPrintable(exec);
        for (const int px : {48, 256}) {
            // A missing or unreadable icon gives a null image, whose size fails the comparison.
            const QImage icon(share + QStringLiteral("icons/hicolor/%1x%1/apps/org.korvid.%2.png")
                                          .arg(px)
                                          .arg(QLatin1String(program)));
            EXPECT_EQ(icon.size(), QSize(px, px)) << program << " " << px;
        }
    }
    QString out;
    // --no-net keeps appstreamcli from checking anything online.
    EXPECT_EQ(run(QStringLiteral("appstreamcli"),
                  {QStringLiteral("validate"), QStringLiteral("--no-net"),
                   share + QStringLiteral("metainfo/org.korvid.drainhub.metainfo.xml")},
                  &out),
              0)
        << qPrintable(out);
}

TEST_F(InstalledSuite, EachInstalledProgramStarts) {
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // The offscreen platform needs no display, and the empty drive, physical drive and dock
    // settings let each program start without seeing a device.
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    env.insert(QStringLiteral("KORVID_DRIVES"), korvid::test::freshDir(QStringLiteral("no-drives")));
    env.insert(QStringLiteral("KORVID_PHYSICAL_DRIVES"), QString());
    env.insert(QStringLiteral("KORVID_DEVICE_BACKEND"), QStringLiteral("simulated"));
    env.insert(QStringLiteral("KORVID_SIMULATED_DEVICES"), korvid::test::freshDir(QStringLiteral("no-dock")));

    // The music window comes up on the bus, and the connecter it starts from its own folder too:
    // the programs find their siblings through the link they were started by.
    {
        QProcess music;
        music.setProcessEnvironment(env);
        // Starting through the bin link checks that the program finds the connecter in the suite
        // folder.
        music.start(prefix() + QStringLiteral("/bin/tunedrain"), {});
        ASSERT_TRUE(music.waitForStarted());
        EXPECT_TRUE(
            waitForWindow(QStringLiteral("TFormMain"), QStringLiteral("korvidtunedrain"), true, 60000));
        EXPECT_TRUE(waitForWindow(QStringLiteral("tunedrainconnecter"), QStringLiteral("tunedrainconnecter"),
                                  true, 30000));
        // terminate sends SIGTERM on Unix, so a program that ends cleanly finishes within the
        // wait.
        music.terminate();
        EXPECT_TRUE(music.waitForFinished(30000));
    }
    {
        QProcess photos;
        photos.setProcessEnvironment(env);
        photos.start(prefix() + QStringLiteral("/bin/picdrain"), {});
        ASSERT_TRUE(photos.waitForStarted());
        EXPECT_TRUE(
            waitForWindow(QStringLiteral("TFormMain"), QStringLiteral("korvidpicdrain"), true, 60000));
        photos.terminate();
        EXPECT_TRUE(photos.waitForFinished(30000));
    }
    // The launcher has no bus window: it must simply stay up until it is ended.
    {
        QProcess hub;
        hub.setProcessEnvironment(env);
        hub.start(prefix() + QStringLiteral("/bin/drainhub"), {});
        ASSERT_TRUE(hub.waitForStarted());
        // The hub must still be running after three seconds; if it exits, its stderr is shown.
        EXPECT_FALSE(hub.waitForFinished(3000))
            << qPrintable(QString::fromLocal8Bit(hub.readAllStandardError()));
        hub.terminate();
        EXPECT_TRUE(hub.waitForFinished(30000));
    }
    // The helpers answer on their own: a connecter not started by its window ends at once, the
    // extractor without a command says how it is used.
    const QString suite = prefix() + QStringLiteral("/lib/korvid-ipod-copy/");
    // The connecter exits with 1 when no window started it, and the extractor exits with 2 and
    // prints usage that includes its exit codes.
    EXPECT_EQ(run(suite + QStringLiteral("tunebridge"), {}), 1);
    QString usage;
    EXPECT_EQ(run(suite + QStringLiteral("AppleMobileBackup"), {}, &usage), 2);
    EXPECT_TRUE(usage.contains(QStringLiteral("Exit codes"))) << qPrintable(usage);
}

} // namespace
