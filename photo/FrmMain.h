/*
 * Declares the main window, which the controller drives through the MainView overrides and which
 * the tile view queries through the private Source overrides while it paints. The window owns its
 * MainController through a unique_ptr, so the controller lives exactly as long as the window. The
 * controls are public pointers that start null, while tab_, the two elapsed timers and closing_
 * are the window's private state.
 */
#pragma once

#include "ControllerFrame.h"
#include "DizTileView.h"
#include "MainController.h"
#include "MainView.h"

#include <QElapsedTimer>

#include <array>
#include <memory>
#include <vector>

class QAction;
class QCheckBox;
class QLabel;

namespace korvid {
class Prompter;
class ShellOpener;
class TDizListBox;
class TDizPanel;
class TDizPopupMenu;
class TDizSafeEdit;
class TDizTileView;
class TGemButton;
class TGemButtonSmall;
class TXP_ButtonSmall;
class TXP_GroupBox;
class TXP_RadioBox;
} // namespace korvid

namespace photo {

class TFormReport;

// The photo program's main window: the tile area, the album list and the options beside it,
// wired to the controller that holds the program's logic. It owns the controller, which its frame
// puts on the bus as "TFormMain" / "korvidpicdrain".
class TFormMain : public suite::ControllerFrame, public MainView, private korvid::TDizTileView::Source {
    Q_OBJECT
public:
    explicit TFormMain(korvid::Prompter* prompter = nullptr, korvid::ShellOpener* shell = nullptr,
                       QWidget* parent = nullptr);
    ~TFormMain() override;

    // Dereferences controller_ without a check, so it may only be called while the window still
    // holds its controller.
    MainController& controller() { return *controller_; }
    void SetFormReport(TFormReport* report);
    TFormReport* formReport();

    // The tabs of the side panel.
    enum class Tab { Album, Camera, Option };
    void SwitchPanel(Tab tab);
    Tab currentTab() const { return tab_; }

    // --- MainView ---
    void setNotifierCaption(const QString& text) override;
    // These MainView calls come from the controller: for example FormShow sends the stored
    // settings to showOptions and the website address to setLinkLabel, and ShowNotifier passes
    // text already cut to 46 characters plus an ellipsis.
    void setAlbumList(const QStringList& names, int selected) override;
    int selectedAlbum() const override;
    void showTiles(int count, const korvid::TileGrid& grid, int position) override;
    void updateTile(int index) override;
    void updateTiles() override;
    int tilePosition() const override;
    int tileAreaWidth() const override;
    void serveEvents() override;
    void setCopying(bool copying) override;
    void showOptions(const OptionValues& values) override;
    // Called after a folder is picked in ButtonOpenClick, with the new save path.
    void setPathText(const QString& path) override;
    // Read by FormClose into BackupFull just before the settings are written, so the checkbox
    // state at close is what gets stored.
    bool fullResolutionChecked() const override;
    void setTitleText(const QString& text) override;
    void setLinkLabel(const QString& caption) override;
    void showReport(const QString& folder, const ExportReport& report) override;
    // Answers the WM_SHOW_MAIN message the controller receives.
    void bringToFront() override;
    // Called by the controller when an update reply is mandatory, after its message box and a
    // foreground update request.
    void closeWindow() override;

    // The controls, by the names the program gives them.
    QLabel* Label2 = nullptr;
    QLabel* Label3 = nullptr;
    korvid::TDizPanel* Notifier = nullptr;
    korvid::TXP_ButtonSmall* XP_ButtonSmall1 = nullptr; // minimise
    korvid::TXP_ButtonSmall* XP_ButtonSmall2 = nullptr; // support page
    korvid::TXP_ButtonSmall* XP_ButtonSmall3 = nullptr; // close
    korvid::TDizPanel* PanelSelect = nullptr;
    korvid::TDizTileView* ImagesBox = nullptr;
    QWidget* Panel2 = nullptr;
    korvid::TGemButtonSmall* ButtonLibrary = nullptr; // "Albums"
    korvid::TGemButtonSmall* ButtonCamera = nullptr;  // "Camera"
    korvid::TGemButtonSmall* ButtonOption = nullptr;  // "Options"
    korvid::TXP_GroupBox* GroupCamera = nullptr;      // the camera view's empty group
    QWidget* PanelAlbum = nullptr;
    korvid::TDizListBox* AlbumList = nullptr;
    QWidget* PanelOption = nullptr;
    korvid::TXP_RadioBox* RadioLarge = nullptr;
    korvid::TXP_RadioBox* RadioSmall = nullptr;
    korvid::TXP_RadioBox* RadioBig = nullptr;
    korvid::TXP_RadioBox* RadioMid = nullptr;
    korvid::TXP_RadioBox* RadioSmallSize = nullptr;
    korvid::TDizSafeEdit* Path = nullptr;
    korvid::TXP_ButtonSmall* ButtonOpen = nullptr;
    korvid::TXP_RadioBox* RadioJpeg = nullptr;
    korvid::TXP_RadioBox* RadioBmp = nullptr;
    QCheckBox* CheckFullResolution = nullptr;
    QLabel* TouchNote = nullptr; // which choices an iPod touch's pictures follow
    korvid::TGemButton* ButtonCopy = nullptr;
    korvid::TGemButton* XP_Button5 = nullptr; // "WebSite"
    korvid::TDizPopupMenu* PopupMenu = nullptr;
    korvid::TDizPopupMenu* InnerPopupMenu = nullptr;
    QAction* Copy1 = nullptr;
    QAction* Stop1 = nullptr;
    QAction* SelectAll1 = nullptr;
    QAction* InvertSelect1 = nullptr;
    QAction* ClearSelect1 = nullptr;
    QAction* Help1 = nullptr;
    QAction* CheckUpdate1 = nullptr;
    TFormReport* FormReport = nullptr;

    static constexpr int kWidth = 706;
    static constexpr int kHeight = 475;

protected:
    void paintOverFace(QPainter& p) override;
    void firstShown() override;
    void closeEvent(QCloseEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // --- what the tile view asks while it paints ---
    QImage TilePicture(int index) override;
    bool TileSelected(int index) const override;
    bool TileUnreadable(int index) const override;
    void TilesInView(int first, int last) override;

    void buildTitleBar();
    void buildBrowser();
    void buildSidePanel();
    void buildOptions();
    void buildMenus();
    void styleTabs();

    // Starts at Album, the first of Tab's values; currentTab reads it.
    Tab tab_ = Tab::Album;
    QElapsedTimer notifierPainted_;
    QElapsedTimer served_;
    bool closing_ = false;
    // Destroying the window destroys the controller, whose destructor can block for up to 10
    // seconds on a pending connecter request and up to 30 on a picture being converted.
    std::unique_ptr<MainController> controller_;
};

} // namespace photo
