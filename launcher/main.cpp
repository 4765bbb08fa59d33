// drainhub: the suite's entry window, from which the music and the photo program are started.

#include "FrmMain.h"
#include "ProgramHelp.h"

#include <QApplication>

namespace {

// The manual page drainhub(1) says the same.
const char* const kHelp = "Usage: drainhub [options]\n"
                          "Opens the window of Korvid iPod Copy from which the music window (tunedrain)\n"
                          "and the photo window (picdrain) start. Each choice starts one more window.\n"
                          "\n"
                          "Options:\n"
                          "  -h, --help  Shows this help and ends.\n";

} // namespace

int main(int argc, char** argv) {
    if (const auto exitCode = suite::answerHelp(argc, argv, kHelp))
        return *exitCode;
    QApplication app(argc, argv);
    launcher::TFrmMain form;
    form.show();
    return app.exec();
}
