#pragma once

#include "ReportFrame.h"

#include <QStringList>

namespace korvid {
class ShellOpener;
class TDizStringGrid;
class TGemButton;
} // namespace korvid

namespace music {

// The copy report: one row per file of the job with its title and the path it was written to
// or the text saying why it was not. Created once with the main window, shown modally at the
// end of every job, and reused.
class TFormReport : public suite::ReportFrame {
    Q_OBJECT
public:
    TFormReport(korvid::ShellOpener& shell, QWidget* mainWindow);

    // The job's lists, as they stand when the report is shown.
    void SetFileNames(const QStringList& names) { FileNames = names; }
    void SetOutputPath(const QStringList& paths) { OutPutPath = paths; }

    void OpenDirClick();

    korvid::TDizStringGrid* Reporter = nullptr;
    korvid::TGemButton* OpenDir = nullptr;
    korvid::TGemButton* CloseButton = nullptr;

    static constexpr int kWidth = 431;
    static constexpr int kHeight = 296;

protected:
    void FormShow() override;

private:
    korvid::ShellOpener& shell_;
    QStringList FileNames;
    QStringList OutPutPath;
};

} // namespace music
