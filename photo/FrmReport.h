#pragma once

#include "ExportReport.h"
#include "ReportFrame.h"

class QLabel;

namespace korvid {
class ShellOpener;
class TDizListBox;
class TGemButton;
} // namespace korvid

namespace photo {

// The end of an export: says how it ended with its counts, lists the photos that were skipped or
// failed with their reasons, and offers to open the folder the photos went to. Created once with
// the main window and shown modally after every export that reached a photo.
class TFormReport : public suite::ReportFrame {
    Q_OBJECT
public:
    TFormReport(korvid::ShellOpener& shell, QWidget* mainWindow);

    void SetFolder(const QString& folder) { folder_ = folder; }
    QString Folder() const { return folder_; }
    // The window grows to list the photos that were not written, and shrinks back without them.
    void SetReport(const ExportReport& report);
    void OpenDirClick();

    QLabel* Label1 = nullptr;
    korvid::TDizListBox* Items = nullptr;
    korvid::TGemButton* OpenDir = nullptr;
    korvid::TGemButton* CloseButton = nullptr;

    static constexpr int kWidth = 335;
    static constexpr int kHeight = 223;
    static constexpr int kListHeight = 130;

private:
    void place(bool withList);

    korvid::ShellOpener& shell_;
    QString folder_;
};

} // namespace photo
