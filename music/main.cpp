// tunedrain: the music and video program. One instance per desktop; a second start only brings
// the running window forward.

#include "FrmMain.h"
#include "FrmReport.h"
#include "MusicProtocol.h"
#include "SingleInstance.h"
#include "SingleStart.h"

#include <QApplication>

int main(int argc, char** argv) {
    const korvid::SingleInstance instance(music::kMutexName);
    if (const auto exitCode = suite::claimSingleInstance(instance, music::kMainWindowClass,
                                                         music::kMainWindowTitle, music::WM_SHOW_MAIN))
        return *exitCode;

    QApplication app(argc, argv);
    music::TFormMain form;
    if (form.closeRequested())
        return 0;
    form.SetFormReport(new music::TFormReport(form.shellOpener(), &form));
    form.show();
    return app.exec();
}
