#pragma once

#include "ControllerFrame.h"
#include "MainController.h"
#include "MainView.h"

#include <array>
#include <memory>

class QAction;
class QLabel;

namespace korvid {
class Prompter;
class ShellOpener;
class TButton2;
class TDizCustomEdit;
class TDizPanel;
class TDizPopupMenu;
class TDizStringGrid;
class TGemButton;
class TGemButtonSmall;
class TXP_ButtonSmall;
} // namespace korvid

namespace music {

class ExportLibraryUi;
class TFormReport;

// The music program's main window: the skinned controls and the song browser, wired to the
// controller that holds the program's logic. The window is the controller's view; it owns the
// controller, which its frame puts on the bus as "TFormMain" / "korvidtunedrain".
//
// Its parts are written by role: FrmMain.cpp (making, life, what the controller asks),
// FrmMainLayout.cpp (the face), FrmMainMenus.cpp (menus, selection commands), FrmMainTabs.cpp,
// FrmMainSongs.cpp (song table and category lists, filter, search), FrmMainCopy.cpp (copy
// button, progress, report).
class TFormMain : public suite::ControllerFrame, public MainView {
    Q_OBJECT
public:
    // Without a prompter or an opener, the window answers with Qt dialogs and opens through the
    // desktop; tests give their own. Construction runs the window-creation steps (FormCreate):
    // the player found here is loaded before the window is first shown.
    explicit TFormMain(korvid::Prompter* prompter = nullptr, korvid::ShellOpener* shell = nullptr,
                       QWidget* parent = nullptr);
    ~TFormMain() override;

    MainController& controller() { return *controller_; }
    // The library export beside the copy button.
    ExportLibraryUi& exportLibrary() { return *exportUi_; }
    // The report window, created at start by the program; made here when nobody did.
    void SetFormReport(TFormReport* report);
    TFormReport* formReport();
    // The controller asked to close before the window was ever shown (a broken installation).
    bool closeRequested() const { return closeRequested_; }

    // --- the song browser ---
    void InitSongsGrid();
    void DisPlayOtherInit();
    void DisPlayOther();
    void DisPlaySongs(ShowMode mode, const QStringList& list = {}, const QStringList& selectedPlaylists = {});
    void ShowSelectedCount();
    void FilterByArtist() { filterCategory(kArtists); }
    void FilterByAlbum() { filterCategory(kAlbums); }
    void FilterByPlaylist() { filterCategory(kPlaylists); }
    void FilterByFileType() { filterCategory(kFileTypes); }
    void Edit1KeyDown(int key);
    void PanelSelectClick();
    void ButtonCopyClick();

    // Song menu commands and the category lists' ones (list: kArtists ... kFileTypes).
    void SelectAllSongClick();
    void InvertSelectSongClick();
    void ClearSelectSongClick();
    void SelectAllCategoryClick(int list);
    void InvertSelectCategoryClick(int list);
    void ClearSelectCategoryClick(int list);
    // The tab buttons: GemButtonSmall1Click (artists) and its siblings.
    void CategoryTabClick(int list);

    // The category lists by their place in the tab row.
    enum Category { kArtists = 0, kAlbums = 1, kPlaylists = 2, kFileTypes = 3 };
    korvid::TDizStringGrid* categoryList(int list) const { return lists_[list]; }
    korvid::TGemButtonSmall* categoryTab(int list) const { return tabs_[list]; }
    korvid::TDizPopupMenu* categoryMenu(int list) const { return listMenus_[list]; }
    int chosenCategory() const { return chosen_; }

    // --- MainView ---
    void setNotifierCaption(const QString& text) override;
    void setProgressMax(int max) override;
    void setProgressPosition(int position) override;
    int progressPositionValue() const override;
    void displaySongs(ShowMode mode, const QStringList& list) override { DisPlaySongs(mode, list); }
    void displayOther() override { DisPlayOther(); }
    void clearSongTable() override;
    void displayOtherInit() override { DisPlayOtherInit(); }
    QList<SelectedSong> selectedSongs() const override;
    void selectAllSongs() override { SelectAllSongClick(); }
    void setCopyCaption(const QString& caption) override;
    void setGridsIgnoreSelection(bool ignore) override;
    void setSearchBoxVisible(bool visible) override;
    void setListVisible(int list, bool visible) override;
    void showInitialCategoryView() override;
    void setTitleText(const QString& text) override;
    void setLinkLabel(const QString& caption) override;
    void showNotice(const QString& text) override;
    void hideNotice() override;
    void showReport(const QStringList& fileNames, const QStringList& outputPaths) override;
    bool reportShowing() const override;
    void bringToFront() override;
    void closeWindow() override;

    // The controls, by the names the program gives them.
    korvid::TDizPanel* Notifier = nullptr;
    korvid::TDizStringGrid* SongsGrid = nullptr;
    korvid::TDizStringGrid* ArtistList = nullptr;
    korvid::TDizStringGrid* AlbumList = nullptr;
    korvid::TDizStringGrid* PlaylistList = nullptr;
    korvid::TDizStringGrid* FileTypeList = nullptr;
    korvid::TGemButtonSmall* GemButtonSmall1 = nullptr; // "Artist"
    korvid::TGemButtonSmall* GemButtonSmall2 = nullptr; // "Album"
    korvid::TGemButtonSmall* GemButtonSmall4 = nullptr; // "PlayList"
    korvid::TGemButtonSmall* GemButtonSmall3 = nullptr; // "FileType"
    korvid::TDizCustomEdit* Edit1 = nullptr;
    korvid::TDizPanel* PanelSelect = nullptr; // the "File" caption
    korvid::TGemButton* ButtonCopy = nullptr;
    korvid::TXP_ButtonSmall* XP_ButtonSmall1 = nullptr; // minimise
    korvid::TXP_ButtonSmall* XP_ButtonSmall2 = nullptr; // support page
    korvid::TXP_ButtonSmall* XP_ButtonSmall3 = nullptr; // close
    QLabel* Label2 = nullptr;                           // the title line
    QLabel* Label3 = nullptr;                           // the bottom-left link
    QWidget* PanelInfo = nullptr;                       // the new-version notice
    QLabel* PanelInfoTitle = nullptr;
    korvid::TButton2* ButtonInfoOK = nullptr;
    korvid::TButton2* ButtonInfoCancel = nullptr;
    korvid::TDizPopupMenu* DizPopupMenuSongs = nullptr;
    QAction* CopySong = nullptr;
    QAction* StopCopy = nullptr;
    QAction* SelectAllSong = nullptr;
    QAction* InvertSelectSong = nullptr;
    QAction* ClearSelectSong = nullptr;
    QAction* Help1 = nullptr;
    QAction* CheckUpdate1 = nullptr;
    QWidget* CategoryPanel = nullptr;
    TFormReport* FormReport = nullptr;

    static constexpr int kWidth = 860;
    static constexpr int kHeight = 580;

protected:
    void paintOverFace(QPainter& p) override;
    void firstShown() override;
    void closeEvent(QCloseEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void FormCreate();
    // the face
    void buildTitleBar();
    void buildBrowser();
    void buildCategoryPanel();
    void buildNotice();
    // menus and selection
    void buildMenus();
    void songMenuPopup();
    void categoryMenuPopup(int list);
    void gridKeyDown(korvid::TDizStringGrid* grid, int key, Qt::KeyboardModifiers mods);
    // tabs
    void styleTabs(int chosen);
    // song table and category lists
    bool playerLoaded() const;
    void filterCategory(int list);
    QStringList selectedTexts(int list) const;

    std::array<korvid::TDizStringGrid*, 4> lists_{};
    std::array<korvid::TGemButtonSmall*, 4> tabs_{};
    std::array<korvid::TDizPopupMenu*, 4> listMenus_{};
    int chosen_ = kArtists;
    // Bumped by every rebuild of the song table, so that a search that let events in can tell
    // that the table (or the library behind it) changed meanwhile.
    int displayGeneration_ = 0;
    bool closeConfirmed_ = false;
    bool closeRequested_ = false;

    std::unique_ptr<MainController> controller_;
    std::unique_ptr<ExportLibraryUi> exportUi_;
};

} // namespace music
