// picdrain: the photo program. One instance per desktop; a second start only brings the running
// window forward.

#include "FrmMain.h"
#include "FrmReport.h"
#include "PhotoProtocol.h"
#include "ProgramHelp.h"
#include "SingleInstance.h"
#include "SingleStart.h"

#include <QApplication>

namespace {

// The manual page picdrain(1) says the same.
const char* const kHelp = "Usage: picdrain [options]\n"
                          "Opens the photo window of Korvid iPod Copy: it shows a player's photo albums,\n"
                          "or an iPod touch's camera roll and photo library, as tiles and exports the\n"
                          "chosen photos as JPEG or BMP files or as their originals. Nothing is written\n"
                          "to the player. A second start brings the running window forward.\n"
                          "\n"
                          "Options:\n"
                          "  -h, --help  Shows this help and ends.\n"
                          "\n"
                          "Environment:\n"
                          "  KORVID_DRIVES           Player folders (DIR1:DIR2) used in place of the\n"
                          "                          removable drives.\n"
                          "  KORVID_DEVICE_BACKEND   \"simulated\" serves iPod touches from the dock\n"
                          "                          folder KORVID_SIMULATED_DEVICES names.\n";

} // namespace

// An exit code from the help check ends the program before the instance name is claimed or any Qt
// object exists; no value means a normal start.
int main(int argc, char** argv) {
    if (const auto exitCode = suite::answerHelp(argc, argv, kHelp))
        return *exitCode;
    // The instance object lives until main returns, so whatever it claims under the mutex name
    // holds for as long as the window runs.
    const korvid::SingleInstance instance(photo::kMutexName);
    // A returned exit code ends this second start at once; the window class, title and show
    // message are what the claim uses to reach the running window.
    if (const auto exitCode = suite::claimSingleInstance(instance, photo::kMainWindowClass,
                                                         photo::kMainWindowTitle, photo::WM_SHOW_MAIN))
        return *exitCode;

    // The application is built only after both checks, so a help request or a second start never
    // creates one.
    QApplication app(argc, argv);
    photo::TFormMain form;
    form.SetFormReport(new photo::TFormReport(form.shellOpener(), &form));
    form.show();
    // The event loop's exit code becomes the program's.
    return app.exec();
}
