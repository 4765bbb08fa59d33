#pragma once

#include "ReportFrame.h"

class QLabel;

namespace korvid {
class ShellOpener;
class TGemButton;
} // namespace korvid

namespace photo {

// The end of an export: offers to open the folder the photos went to. Created once with the
// main window and shown modally after every export that wrote something.
class TFormReport : public suite::ReportFrame {
    Q_OBJECT
public:
    TFormReport(korvid::ShellOpener& shell, QWidget* mainWindow);

    void SetFolder(const QString& folder) { folder_ = folder; }
    QString Folder() const { return folder_; }
    void OpenDirClick();

    QLabel* Label1 = nullptr;
    korvid::TGemButton* OpenDir = nullptr;
    korvid::TGemButton* CloseButton = nullptr;

    static constexpr int kWidth = 335;
    static constexpr int kHeight = 223;

private:
    korvid::ShellOpener& shell_;
    QString folder_;
};

} // namespace photo
