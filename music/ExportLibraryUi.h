#pragma once

#include "ExportLibrary.h"
#include "ReportFrame.h"

#include <QObject>

#include <memory>

class QAction;
class QCheckBox;
class QLabel;
class QLineEdit;

namespace korvid {
class Prompter;
class TDizPopupMenu;
class TGemButton;
class TXP_ButtonSmall;
struct TSong;
} // namespace korvid

namespace music {

class MainController;
class TFormMain;

// The question of an export: the folder, the naming template (checked as it is typed, its
// error shown and the export refused while it stands), and whether playlists, album covers and
// the counts in the copies' tags are written.
class ExportLibraryDialog : public suite::ReportFrame {
    Q_OBJECT
public:
    ExportLibraryDialog(korvid::Prompter& prompter, QWidget* mainWindow);

    // Fills the fields; `sample` (may be null) shows where its file would go.
    void setRequest(const ExportRequest& request, const korvid::TSong* sample);
    ExportRequest request() const;
    // Empty when the answers can be used, else what is wrong with them.
    QString problem() const;

    QLineEdit* FolderEdit = nullptr;
    korvid::TXP_ButtonSmall* BrowseButton = nullptr;
    QLineEdit* TemplateEdit = nullptr;
    QLabel* TemplateError = nullptr;
    QLabel* Preview = nullptr;
    QCheckBox* PlaylistsBox = nullptr;
    QCheckBox* ArtBox = nullptr;
    QCheckBox* RatingsBox = nullptr;
    korvid::TGemButton* ExportButton = nullptr;
    korvid::TGemButton* CancelButton = nullptr;

    static constexpr int kWidth = 470;
    static constexpr int kHeight = 344;

private:
    void check();
    void BrowseButtonClick();

    korvid::Prompter& prompter_;
    std::unique_ptr<korvid::TSong> sample_;
};

// The export's place in the music window: a choice beside the copy button between copying the
// selection and exporting the library, remembered in the settings, and the export job itself.
// The window hands it the copy button's click and the stop command first.
class ExportLibraryUi : public QObject {
    Q_OBJECT
public:
    ExportLibraryUi(TFormMain& form, MainController& controller, korvid::Prompter& prompter);
    ~ExportLibraryUi() override;

    // The copy button while no copy job runs: true when the export took the click (it runs, so
    // the click stops it; or it is the chosen action).
    bool ButtonCopyClick();
    // The stop command: true when it was the export's to take.
    bool StopClick();
    // The caption the copy button shows for the controller's one.
    QString caption(const QString& controllerCaption) const;
    void stopForExit();

    // "Export library...": asks, then exports. Also what the choice menu's item does.
    void ExportLibraryClick();
    void ChooseCopyClick();

    const ExportChoice& choice() const { return choice_; }
    LibraryExport& job() { return *job_; }
    ExportLibraryDialog* dialog();

    korvid::TGemButton* ButtonCopyChoice = nullptr; // the small arrow beside the copy button
    korvid::TDizPopupMenu* CopyChoiceMenu = nullptr;
    QAction* ChooseCopy = nullptr;
    QAction* ChooseExport = nullptr;

private:
    void choiceMenuPopup();
    void refreshCaption();

    TFormMain& form_;
    MainController& controller_;
    korvid::Prompter& prompter_;
    ExportChoice choice_;
    std::unique_ptr<LibraryExport> job_;
    ExportLibraryDialog* dialog_ = nullptr;
};

} // namespace music
