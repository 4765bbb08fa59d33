// drainhub: the suite's entry window, from which the music and the photo program are started.

#include "FrmMain.h"

#include <QApplication>

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    launcher::TFrmMain form;
    form.show();
    return app.exec();
}
