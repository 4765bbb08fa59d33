#pragma once

#include <QDialog>
#include <QStringList>

class QLabel;

namespace korvid {
class ShellOpener;
class TDizStringGrid;
class TGemButton;
class TGemButtonSmall;
} // namespace korvid

namespace music {

// The copy report: one row per file of the job with its title and the path it was written to
// or the text saying why it was not. Created once with the main window, shown modally at the
// end of every job, and reused.
class TFormReport : public QDialog {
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
    korvid::TGemButtonSmall* GemButtonSmall1 = nullptr; // minimise
    korvid::TGemButtonSmall* GemButtonSmall3 = nullptr; // the support page
    korvid::TGemButtonSmall* GemButtonSmall2 = nullptr; // close
    QLabel* TitleLabel = nullptr;

    static constexpr int kWidth = 431;
    static constexpr int kHeight = 296;

Q_SIGNALS:
    // The support page was asked for; the main window opens it.
    void WebsiteRequested();

protected:
    void showEvent(QShowEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;

private:
    void FormShow();

    korvid::ShellOpener& shell_;
    QWidget* mainWindow_;
    QStringList FileNames;
    QStringList OutPutPath;
};

} // namespace music
