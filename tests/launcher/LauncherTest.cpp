/*
 * Drives the launcher window inside the test process. Each test builds a TFrmMain whose shell is a
 * RecordingOpener that lists the URLs it is asked to open. SetUp points the programs it starts at
 * empty drive and dock folders and clears the web addresses. The tests check the labels and
 * pictures, that a click starts a program which appears on the message bus while the launcher
 * stays, that a missing program is reported in Notifier and in the error log, and that the web
 * site button and link work only for a web address.
 */
#include "AppLog.h"
#include "DizImage.h"
#include "DizPanel.h"
#include "Folders.h"
#include "FrmMain.h"
#include "GemButtons.h"
#include "IniFile.h"
#include "MessageBus.h"
#include "QtPrinters.h"
#include "RecordingOpener.h"
#include "Settings.h"
#include "ShellOpener.h"
#include "TestEnv.h"
#include "WindowTestHelpers.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QLabel>
#include <QTest>
#include <QUrl>

#include <csignal>
#include <sys/wait.h>

namespace {

using launcher::TFrmMain;

using korvid::test::RecordingOpener;

// Waits, serving this process's events, until `done` holds or `ms` have passed.
bool waitUntil(const std::function<bool()>& done, int ms) {
    QElapsedTimer clock;
    clock.start();
    while (!done()) {
        if (clock.elapsed() > ms)
            return false;
        // Both loops are served: Qt events for the window and the bus pump, so windows of started
        // programs become visible to findWindow.
        QApplication::processEvents(QEventLoop::AllEvents, 50);
        korvid::MessageBus::pump(std::chrono::milliseconds(20));
    }
    return true;
}

class LauncherWindow : public ::testing::Test {
protected:
    void SetUp() override {
        // The programs started from here see no player: no drives, no disks, an empty dock.
        qputenv("KORVID_DRIVES", korvid::test::freshDir(QStringLiteral("no-drives")).toLocal8Bit());
        qputenv("KORVID_PHYSICAL_DRIVES", QByteArray());
        qputenv("KORVID_DEVICE_BACKEND", "simulated");
        qputenv("KORVID_SIMULATED_DEVICES", korvid::test::freshDir(QStringLiteral("no-dock")).toLocal8Bit());
        korvid::test::setWebAddresses({}, {}); // none, whatever the build installed
        // shell is declared before form, so it is destroyed after the form that points to it.
        form = std::make_unique<TFrmMain>(&shell);
        form->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(form.get()));
    }

    RecordingOpener shell;
    std::unique_ptr<TFrmMain> form;
};

TEST_F(LauncherWindow, ShowsItsTwoChoicesUnderTheSuitesChrome) {
    EXPECT_EQ(form->size(), QSize(TFrmMain::kWidth, TFrmMain::kHeight));
    EXPECT_EQ(form->Label2->text(), QStringLiteral("Korvid iPod Copy"));
    EXPECT_EQ(form->Notifier->Caption(), QStringLiteral("Korvid iPod Copy"));
    EXPECT_EQ(form->Label4->text(), QStringLiteral("Click to Start Transfer iPod Music/Video"));
    EXPECT_EQ(form->Label5->text(), QStringLiteral("Click to Start Transfer iPod Photo"));
    EXPECT_FALSE(form->DizImage11->Picture().isNull());
    EXPECT_FALSE(form->DizImage12->Picture().isNull());
    EXPECT_NE(form->DizImage11->Picture(), form->DizImage12->Picture());
    EXPECT_EQ(form->controller().InstalledPath(), korvid::programFolder());
    EXPECT_EQ(form->windowTitle(), QStringLiteral("Korvid iPod Copy"));
    EXPECT_EQ(QGuiApplication::applicationDisplayName(), form->windowTitle()); // nothing appended
    EXPECT_EQ(QGuiApplication::desktopFileName(), QStringLiteral("org.korvid.drainhub"));
    korvid::test::screenshot(form.get(), QStringLiteral("screenshot-launcher"));
}

TEST_F(LauncherWindow, AChoiceStartsItsProgramWhichComesUpOnTheBusAndTheLauncherStays) {
    struct Case {
        const char* name;
        std::function<QWidget*(TFrmMain&)> clicked;
        QString program;
        QString windowTitle;
    };
    // The music picture and the music label both start tunedrain; the photo picture starts
    // picdrain.
    const Case cases[] = {
        {"picture", [](TFrmMain& f) { return static_cast<QWidget*>(f.DizImage11); },
         QStringLiteral("tunedrain"), QStringLiteral("korvidtunedrain")},
        {"label", [](TFrmMain& f) { return static_cast<QWidget*>(f.Label4); }, QStringLiteral("tunedrain"),
         QStringLiteral("korvidtunedrain")},
        {"photo picture", [](TFrmMain& f) { return static_cast<QWidget*>(f.DizImage12); },
         QStringLiteral("picdrain"), QStringLiteral("korvidpicdrain")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The window must be absent first, so a window left from an earlier case cannot pass the
        // wait.
        ASSERT_FALSE(korvid::MessageBus::findWindow(QStringLiteral("TFormMain"), c.windowTitle));
        QTest::mouseClick(c.clicked(*form), Qt::LeftButton);
        // lastStarted gives the pid of the program just launched, which is later sent SIGTERM.
        const pid_t pid = form->controller().lastStarted();
        ASSERT_GT(pid, 0);
        EXPECT_TRUE(waitUntil(
            [&] { return bool(korvid::MessageBus::findWindow(QStringLiteral("TFormMain"), c.windowTitle)); },
            60000))
            << c.program.toStdString() << " did not come up";
        EXPECT_TRUE(form->isVisible());
        EXPECT_EQ(form->Notifier->Caption(), QStringLiteral("Korvid iPod Copy"));
        ::kill(pid, SIGTERM);
        // Waiting for the window to disappear leaves the bus clean for the next case.
        EXPECT_TRUE(waitUntil(
            [&] { return !korvid::MessageBus::findWindow(QStringLiteral("TFormMain"), c.windowTitle); },
            30000));
    }
}

TEST_F(LauncherWindow, AMissingProgramIsToldAndLoggedAndTheLauncherStays) {
    // Both programs are set to names that are not installed, so either choice has to fail.
    form->controller().setPrograms(QStringLiteral("korvid-missing-music"),
                                   QStringLiteral("korvid-missing-photo"));
    const struct {
        QWidget* clicked;
        QString text;
    } cases[] = {{form->DizImage12, QStringLiteral("The photo program is not installed.")},
                 {form->Label4, QStringLiteral("The music program is not installed.")}};
    for (const auto& c : cases) {
        QTest::mouseClick(c.clicked, Qt::LeftButton);
        EXPECT_EQ(form->Notifier->Caption(), c.text);
        EXPECT_TRUE(form->isVisible());
    }
    const korvid::IniFile log(korvid::dataFolder() + QStringLiteral("cpces.cnt"));
    const QStringList keys = log.keys(QStringLiteral("Error Log"));
    ASSERT_FALSE(keys.isEmpty());
    // The newest entry is taken as the last key of the Error Log section, and it must begin with
    // "Start:".
    EXPECT_TRUE(
        log.readString(QStringLiteral("Error Log"), keys.last()).startsWith(QStringLiteral("Start:")));
}

TEST_F(LauncherWindow, TheWebSiteButtonAndLinkAreOffWithoutASiteAndOpenItWithOne) {
    EXPECT_FALSE(form->XP_Button5->isEnabled());
    EXPECT_EQ(form->XP_Button5->toolTip(), QStringLiteral("No web site is set for this installation."));
    EXPECT_TRUE(form->Label3->text().isEmpty());
    QTest::mouseClick(form->XP_Button5, Qt::LeftButton);
    // With no site set, clicking the disabled button opens nothing.
    EXPECT_TRUE(shell.opened.isEmpty());

    // A site that is no web page's counts as none; a web site turns both on.
    const struct {
        QString site;
        bool on;
    } cases[] = {{QStringLiteral("file:///etc"), false}, {QStringLiteral("https://example.org"), true}};
    // A new window is built after each setWebAddresses call, so it is made with that case's
    // address.
    for (const auto& c : cases) {
        korvid::test::setWebAddresses(c.site, {});
        TFrmMain other(&shell);
        other.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&other));
        EXPECT_EQ(other.XP_Button5->isEnabled(), c.on) << c.site.toStdString();
        EXPECT_EQ(other.Label3->text(), c.on ? c.site : QString()) << c.site.toStdString();
        if (c.on)
            korvid::test::screenshot(&other, QStringLiteral("launcher-web-site"));
        QTest::mouseClick(other.XP_Button5, Qt::LeftButton);
        QTest::mouseClick(other.Label3, Qt::LeftButton);
    }
    // Only the https case opens anything: once from the button and once from the link, so the URL
    // appears exactly twice.
    EXPECT_EQ(shell.opened, (QList<QUrl>{QUrl(QStringLiteral("https://example.org")),
                                         QUrl(QStringLiteral("https://example.org"))}));
}

} // namespace
