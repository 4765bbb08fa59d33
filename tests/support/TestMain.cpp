// Shared main of the test programs: each program runs with its own data, config and runtime
// folders, so no test sees the user's files or another test's.

#include "TestEnv.h"

#include <gtest/gtest.h>

#include <QDir>

#ifdef KORVID_GUI_TEST
#include <QApplication>
using App = QApplication;
#else
#include <QCoreApplication>
using App = QCoreApplication;
#endif

int main(int argc, char** argv) {
    const QString home = korvid::test::freshDir(QStringLiteral("home"));
    for (const char* var : {"XDG_DATA_HOME", "XDG_CONFIG_HOME", "XDG_RUNTIME_DIR", "XDG_CACHE_HOME"}) {
        const QString dir = home + QLatin1Char('/') + QString::fromLatin1(var).toLower();
        QDir().mkpath(dir);
        QFile::setPermissions(dir, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        qputenv(var, QFile::encodeName(dir));
    }
#ifdef KORVID_GUI_TEST
    // Also when the build lists the tests, which runs the program outside ctest's environment.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
#endif
    qunsetenv("KORVID_DRIVES");
    qunsetenv("KORVID_PHYSICAL_DRIVES");
    App app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
