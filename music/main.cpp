// tunedrain: the music and video program. One instance per desktop; a second start only brings
// the running window forward.

#include "FrmMain.h"
#include "FrmReport.h"
#include "MessageBus.h"
#include "MusicProtocol.h"
#include "SingleInstance.h"

#include <QApplication>

#include <chrono>
#include <cstdio>

int main(int argc, char** argv) {
    korvid::SingleInstance instance(music::kMutexName);
    if (instance.alreadyRunning()) {
        const korvid::WindowHandle running =
            korvid::MessageBus::findWindow(music::kMainWindowClass, music::kMainWindowTitle);
        // A window that hangs must not hang this start as well.
        if (running)
            korvid::MessageBus::sendMessage(running, music::WM_SHOW_MAIN, 0, 0, std::chrono::seconds(5));
        return 0;
    }
    if (!instance.acquired()) {
        std::fprintf(stderr, "ERROR: %s\n", qPrintable(instance.errorString()));
        return 1;
    }

    QApplication app(argc, argv);
    QApplication::setApplicationDisplayName(QStringLiteral("Korvid iPod Transfer"));
    music::TFormMain form;
    if (form.closeRequested())
        return 0;
    form.SetFormReport(new music::TFormReport(form.shellOpener(), &form));
    form.show();
    return app.exec();
}
