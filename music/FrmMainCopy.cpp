// The music window's copy controls: the copy button, the progress in the notifier and the
// report at a job's end.

#include "FrmMain.h"

#include "DizPanel.h"
#include "ExportLibraryUi.h"
#include "FrmReport.h"
#include "GemButtons.h"

namespace music {

void TFormMain::ButtonCopyClick() {
    if (exportUi_->ButtonCopyClick())
        return;
    if (controller_->Copying())
        controller_->StopCopyOutClick();
    else
        controller_->CopyoutSongClick();
}

void TFormMain::setCopyCaption(const QString& caption) {
    ButtonCopy->SetCaption(exportUi_ ? exportUi_->caption(caption) : caption);
}

void TFormMain::setProgressMax(int max) {
    Notifier->SetMax(max);
}

void TFormMain::setProgressPosition(int position) {
    Notifier->SetPosition(position);
}

int TFormMain::progressPositionValue() const {
    return Notifier->PositionValue();
}

TFormReport* TFormMain::formReport() {
    if (!FormReport)
        SetFormReport(new TFormReport(shellOpener(), this));
    return FormReport;
}

void TFormMain::SetFormReport(TFormReport* report) {
    FormReport = report;
    connect(report, &TFormReport::WebsiteRequested, this, [this] { controller_->Website(); });
}

void TFormMain::showReport(const QStringList& fileNames, const QStringList& outputPaths) {
    TFormReport* report = formReport();
    report->SetFileNames(fileNames);
    report->SetOutputPath(outputPaths);
    report->exec();
}

bool TFormMain::reportShowing() const {
    return FormReport && FormReport->isVisible();
}

} // namespace music
