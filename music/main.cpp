// tunedrain: the music and video program. One instance per desktop; a second start only brings
// the running window forward.

#include "FrmMain.h"
#include "FrmReport.h"
#include "MusicProtocol.h"
#include "ProgramHelp.h"
#include "SingleInstance.h"
#include "SingleStart.h"

#include <QApplication>

namespace {

// The manual page tunedrain(1) says the same.
const char* const kHelp = "Usage: tunedrain [options]\n"
                          "Opens the music and video window of Korvid iPod Copy: it finds a player on a\n"
                          "removable drive, a Mac-formatted player on a disk, or an iPod touch, lists its\n"
                          "songs and copies the chosen ones into a folder. Nothing is written to the\n"
                          "player. A second start brings the running window forward.\n"
                          "\n"
                          "Options:\n"
                          "  -h, --help  Shows this help and ends.\n"
                          "\n"
                          "Environment:\n"
                          "  KORVID_DRIVES           Player folders (DIR1:DIR2) used in place of the\n"
                          "                          removable drives.\n"
                          "  KORVID_PHYSICAL_DRIVES  Disk images (IMG1:IMG2) that stand for physical\n"
                          "                          drives 1, 2, ...\n"
                          "  KORVID_DEVICE_BACKEND   \"simulated\" serves iPod touches from the dock\n"
                          "                          folder KORVID_SIMULATED_DEVICES names.\n";

} // namespace

int main(int argc, char** argv) {
    if (const auto exitCode = suite::answerHelp(argc, argv, kHelp))
        return *exitCode;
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
