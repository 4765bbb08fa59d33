// picdrain: the photo program. One instance per desktop; a second start only brings the running
// window forward.

#include "FrmMain.h"
#include "FrmReport.h"
#include "PhotoProtocol.h"
#include "SingleInstance.h"
#include "SingleStart.h"

#include <QApplication>

int main(int argc, char** argv) {
    const korvid::SingleInstance instance(photo::kMutexName);
    if (const auto exitCode = suite::claimSingleInstance(instance, photo::kMainWindowClass,
                                                         photo::kMainWindowTitle, photo::WM_SHOW_MAIN))
        return *exitCode;

    QApplication app(argc, argv);
    photo::TFormMain form;
    form.SetFormReport(new photo::TFormReport(form.shellOpener(), &form));
    form.show();
    return app.exec();
}
