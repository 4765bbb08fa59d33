// The music program's main window: its skinned face and the song browser.

#include "FrmMain.h"

#include "Button2.h"
#include "DizEdit.h"
#include "DizGrids.h"
#include "DizMenus.h"
#include "DizPanel.h"
#include "ExportLibraryUi.h"
#include "FormSkin.h"
#include "FrmReport.h"
#include "GemButtons.h"
#include "MusicProtocol.h"
#include "SkinPictures.h"

#include <QAction>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QStyle>

namespace music {

namespace {

constexpr int kTitleHeight = 40;
constexpr int kFootHeight = 54;
constexpr int kMargin = 16;
constexpr int kToolbarTop = 92;
constexpr int kContentTop = 128;
constexpr int kListColumnWidth = 200;
constexpr int kRowHeight = 18;

// Tab widths, chosen and not chosen, in the row's order: Artist, Album, PlayList, FileType.
constexpr int kTabChosenWidth[4] = {51, 46, 50, 63};
constexpr int kTabOtherWidth[4] = {45, 40, 44, 57};
constexpr int kTabsLeft = 8;

const QString kAll = QStringLiteral("All ...");

// The dark 3-D shadow colour of the classic desktop scheme, for tabs that are not chosen.
const QColor kTabOtherText(105, 105, 105);

// A search stops filling the table when something else rebuilt it while the search let events
// in: the table is no longer the search's, and the library may not be the one it walked.
struct SearchInterrupted {};

QString exceptionText(const std::exception& e) {
    return QString::fromLocal8Bit(e.what());
}

// The new-version notice: a card over the middle of the window with the notice's text above a
// strip holding its buttons. It can be dragged about the window with the left button.
class TNoticePanel : public QWidget {
public:
    static constexpr int kStripHeight = 36;
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const QRectF r = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
        p.setPen(QPen(QColor(75, 149, 229), 1));
        p.setBrush(suite::skin::kCard);
        p.drawRoundedRect(r, 8, 8);
        p.setRenderHint(QPainter::Antialiasing, false);
        const QRect strip(1, height() - kStripHeight, width() - 2, kStripHeight - 8);
        p.fillRect(strip, QColor(240, 244, 249));
        p.fillRect(QRect(1, strip.top(), width() - 2, 1), QColor(214, 222, 232));
    }
    void mousePressEvent(QMouseEvent* e) override {
        if (e->button() == Qt::LeftButton)
            grab_ = e->position().toPoint();
    }
    void mouseMoveEvent(QMouseEvent* e) override {
        if (!(e->buttons() & Qt::LeftButton) || !parentWidget())
            return;
        const QPoint to = mapToParent(e->position().toPoint()) - grab_;
        const QRect room = parentWidget()->rect();
        move(std::clamp(to.x(), 0, room.width() - width()), std::clamp(to.y(), 0, room.height() - height()));
    }

private:
    QPoint grab_;
};

} // namespace

TFormMain::TFormMain(korvid::Prompter* prompter, korvid::ShellOpener* shell, QWidget* parent)
    : ControllerFrame(
          {QStringLiteral("FormMain"), kMainWindowTitle, {kWidth, kHeight}, kTitleHeight, kFootHeight},
          prompter, shell, parent) {
    buildTitleBar();
    buildBrowser();
    buildMenus();
    buildNotice();

    controller_ = std::make_unique<MainController>(*this, this->prompter(), shellOpener());
    const QString busError = attachController(controller_, kMainWindowClass);
    if (!busError.isEmpty())
        MainController::log(QStringLiteral("FormCreate:") + busError);
    exportUi_ = std::make_unique<ExportLibraryUi>(*this, *controller_, this->prompter());

    FormCreate();
}

TFormMain::~TFormMain() {
    stopDeviceMonitor();
    exportUi_.reset();
    // A copy thread still running reports to this window while it winds down.
    controller_->stopCopyThreadForExit();
    closeBusWindow();
    controller_.reset();
}

void TFormMain::FormCreate() {
    connect(ButtonInfoOK, &korvid::TButton2::OnClick, this, [this] { controller_->ButtonInfoOKClick(); });
    connect(ButtonInfoCancel, &korvid::TButton2::OnClick, this,
            [this] { controller_->ButtonInfoCancelClick(); });
    // The four lists share one spot, right below the artist tab and flush with its left edge.
    for (korvid::TDizStringGrid* list : lists_)
        list->move(GemButtonSmall1->x(), GemButtonSmall1->y() + GemButtonSmall1->height());
    controller_->FormCreate();
}

// ---------------------------------------------------------------------------------------------
// The face

void TFormMain::buildTitleBar() {
    Label2 = addTitleLabel(QRect(kMargin + 34, 0, 400, kTitleHeight), 1.25);
    Label2->setText(QStringLiteral("Korvid iPod Copy"));

    auto titleSlot = [](int slot) {
        return QRect(kWidth - kMargin - 28 - slot * 32, 10, 28, 20);
    };
    XP_ButtonSmall1 = addTitleButton(TitleButton::Minimize, titleSlot(2));
    XP_ButtonSmall2 = addTitleButton(TitleButton::Help, titleSlot(1));
    XP_ButtonSmall3 = addTitleButton(TitleButton::Close, titleSlot(0));
    connect(XP_ButtonSmall2, &korvid::TXP_ButtonSmall::OnClick, this, [this] { controller_->Website(); });
    connect(XP_ButtonSmall3, &korvid::TXP_ButtonSmall::OnClick, this, [this] {
        if (!controller_->XP_ButtonSmall3Click())
            return;
        closeConfirmed_ = true;
        close();
    });

    Notifier = addNotifier(QRect(kMargin, kTitleHeight + 12, kWidth - 2 * kMargin, 30));
    QFont notifierFont = Notifier->font();
    notifierFont.setPointSizeF(notifierFont.pointSizeF() * 1.1);
    Notifier->setFont(notifierFont);
    Notifier->SetCaption(QStringLiteral("Waiting for iPhone"));
}

void TFormMain::buildBrowser() {
    PanelSelect = new korvid::TDizPanel(this);
    PanelSelect->setObjectName(QStringLiteral("PanelSelect"));
    PanelSelect->setGeometry(kMargin, kToolbarTop, 72, 26);
    PanelSelect->SetGlyph(korvid::SkinPicture(QStringLiteral("DIZPANEL")));
    PanelSelect->SetCaption(QStringLiteral("File ") + QChar(0x25BE));
    PanelSelect->setCursor(Qt::PointingHandCursor);
    PanelSelect->installEventFilter(this);

    Edit1 = new korvid::TDizCustomEdit(this);
    Edit1->setObjectName(QStringLiteral("Edit1"));
    Edit1->setGeometry(kWidth - kMargin - 280, kToolbarTop, 280, 26);
    Edit1->SetBorderColor(QColor(160, 170, 184));
    Edit1->setPlaceholderText(QStringLiteral("Search songs, then press Enter"));
    Edit1->setClearButtonEnabled(true);
    Edit1->installEventFilter(this);

    buildCategoryPanel();

    const int contentHeight = kHeight - kFootHeight - 10 - kContentTop;
    SongsGrid = new korvid::TDizStringGrid(this);
    SongsGrid->setObjectName(QStringLiteral("SongsGrid"));
    const int gridLeft = CategoryPanel->geometry().right() + 11;
    SongsGrid->setGeometry(gridLeft, kContentTop, kWidth - kMargin - gridLeft, contentHeight);
    SongsGrid->SetColCount(12);
    SongsGrid->SetFixedCols(1);
    SongsGrid->SetFixedRows(1);
    SongsGrid->SetDefaultColWidth(120);
    SongsGrid->SetDefaultRowHeight(kRowHeight);
    SongsGrid->SetGridOptions(korvid::TDizStringGrid::goFixedVertLine |
                              korvid::TDizStringGrid::goFixedHorzLine | korvid::TDizStringGrid::goVertLine |
                              korvid::TDizStringGrid::goColSizing);
    connect(SongsGrid, &korvid::TDizStringGrid::OnAllSelect, this, [this] { ShowSelectedCount(); });
    connect(SongsGrid, &korvid::TDizStringGrid::OnKeyDown, this,
            [this](QObject*, int key, Qt::KeyboardModifiers mods) { gridKeyDown(SongsGrid, key, mods); });
    connect(SongsGrid, &korvid::TDizStringGrid::OnKeyUp, this, [this] { ShowSelectedCount(); });
    connect(SongsGrid, &korvid::TDizStringGrid::OnMouseUp, this, [this] {
        if (playerLoaded() && !controller_->Copying())
            ShowSelectedCount();
    });

    Label3 = addLinkLabel(QRect(kMargin + 4, kHeight - kFootHeight + 17, 420, 20));

    ButtonCopy = new korvid::TGemButton(this);
    ButtonCopy->setObjectName(QStringLiteral("ButtonCopy"));
    ButtonCopy->setGeometry(kWidth - kMargin - 128, kHeight - kFootHeight + 10, 128, 34);
    QFont copyFont = ButtonCopy->font();
    copyFont.setBold(true);
    ButtonCopy->setFont(copyFont);
    ButtonCopy->SetCaption(QStringLiteral("Copy"));
    connect(ButtonCopy, &korvid::TGemButton::OnClick, this, [this] { ButtonCopyClick(); });
}

void TFormMain::buildCategoryPanel() {
    const int contentHeight = kHeight - kFootHeight - 10 - kContentTop;
    // The lists are exactly as wide as their one column, their frame and their scroll bar.
    const int listWidth = kListColumnWidth + 2 + style()->pixelMetric(QStyle::PM_ScrollBarExtent);
    CategoryPanel = new suite::CardPanel(this);
    CategoryPanel->setObjectName(QStringLiteral("CategoryPanel"));
    CategoryPanel->setGeometry(kMargin, kContentTop, listWidth + 2 * kTabsLeft, contentHeight);
    // The tab captions fit the tabs' fixed widths in a small, narrow face.
    QFont tabFont = font();
    tabFont.setPixelSize(11);
    tabFont.setStretch(QFont::SemiCondensed);

    const QString captions[4] = {QStringLiteral("Artist"), QStringLiteral("Album"),
                                 QStringLiteral("PlayList"), QStringLiteral("FileType")};
    const QString names[4] = {QStringLiteral("ArtistList"), QStringLiteral("AlbumList"),
                              QStringLiteral("PlaylistList"), QStringLiteral("FileTypeList")};
    const int listTop = 26;
    for (int i = 0; i < 4; ++i) {
        auto* tab = new korvid::TGemButtonSmall(CategoryPanel);
        tab->setFont(tabFont);
        tab->SetCaption(captions[i]);
        tabs_[i] = tab;
        connect(tab, &korvid::TGemButtonSmall::OnClick, this, [this, i] { CategoryTabClick(i); });

        auto* list = new korvid::TDizStringGrid(CategoryPanel);
        list->setObjectName(names[i]);
        list->SetColCount(2);
        list->SetFixedCols(0);
        list->SetFixedRows(0);
        list->SetDefaultRowHeight(kRowHeight);
        list->SetColWidths(0, 0);
        list->SetColWidths(1, kListColumnWidth);
        list->SetGridOptions({});
        list->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        list->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
        list->setGeometry(kTabsLeft, listTop, listWidth, contentHeight - listTop - kTabsLeft);
        list->setVisible(i == kArtists);
        lists_[i] = list;
        connect(
            list, &korvid::TDizStringGrid::OnKeyDown, this,
            [this, list](QObject*, int key, Qt::KeyboardModifiers mods) { gridKeyDown(list, key, mods); });
        connect(list, &korvid::TDizStringGrid::OnMouseUp, this, [this, i](QObject*, Qt::MouseButton button) {
            if (button == Qt::LeftButton)
                filterCategory(i);
        });
    }
    GemButtonSmall1 = tabs_[kArtists];
    GemButtonSmall2 = tabs_[kAlbums];
    GemButtonSmall4 = tabs_[kPlaylists];
    GemButtonSmall3 = tabs_[kFileTypes];
    ArtistList = lists_[kArtists];
    AlbumList = lists_[kAlbums];
    PlaylistList = lists_[kPlaylists];
    FileTypeList = lists_[kFileTypes];
    styleTabs(kArtists);
}

void TFormMain::buildMenus() {
    DizPopupMenuSongs = new korvid::TDizPopupMenu(this);
    CopySong = DizPopupMenuSongs->addAction(QStringLiteral("Copy"), this,
                                            [this] { controller_->CopyoutSongClick(); });
    StopCopy = DizPopupMenuSongs->addAction(QStringLiteral("Stop"), this, [this] {
        if (!exportUi_->StopClick())
            controller_->StopCopyOutClick();
    });
    SelectAllSong =
        DizPopupMenuSongs->addAction(QStringLiteral("Select All"), this, [this] { SelectAllSongClick(); });
    InvertSelectSong = DizPopupMenuSongs->addAction(QStringLiteral("Invert Select"), this,
                                                    [this] { InvertSelectSongClick(); });
    ClearSelectSong = DizPopupMenuSongs->addAction(QStringLiteral("Clear Select"), this,
                                                   [this] { ClearSelectSongClick(); });
    DizPopupMenuSongs->addSeparator();
    Help1 = DizPopupMenuSongs->addAction(QStringLiteral("Help"), this, [this] { controller_->Website(); });
    CheckUpdate1 = DizPopupMenuSongs->addAction(QStringLiteral("Check Update"), this,
                                                [this] { controller_->UpdateRequest(false); });
    connect(DizPopupMenuSongs, &korvid::TDizPopupMenu::OnPopup, this, [this] { songMenuPopup(); });
    DizPopupMenuSongs->AttachTo(SongsGrid);

    for (int i = 0; i < 4; ++i) {
        auto* menu = new korvid::TDizPopupMenu(this);
        menu->addAction(QStringLiteral("Select All"), this, [this, i] { SelectAllCategoryClick(i); });
        menu->addAction(QStringLiteral("Invert Select"), this, [this, i] { InvertSelectCategoryClick(i); });
        menu->addAction(QStringLiteral("Clear Select"), this, [this, i] { ClearSelectCategoryClick(i); });
        connect(menu, &korvid::TDizPopupMenu::OnPopup, this, [this, i] { categoryMenuPopup(i); });
        menu->AttachTo(lists_[i]);
        listMenus_[i] = menu;
    }
}

void TFormMain::buildNotice() {
    constexpr int w = 406, h = 150;
    PanelInfo = new TNoticePanel(this);
    PanelInfo->setObjectName(QStringLiteral("PanelInfo"));
    PanelInfo->setGeometry((kWidth - w) / 2, (kHeight - h) / 2, w, h);
    PanelInfo->hide();

    const int stripTop = h - TNoticePanel::kStripHeight;
    PanelInfoTitle = new QLabel(PanelInfo);
    PanelInfoTitle->setObjectName(QStringLiteral("PanelInfoTitle"));
    PanelInfoTitle->setGeometry(18, 14, w - 36, stripTop - 22);
    PanelInfoTitle->setWordWrap(true);
    PanelInfoTitle->setAlignment(Qt::AlignCenter);
    PanelInfoTitle->setCursor(Qt::PointingHandCursor);
    PanelInfoTitle->installEventFilter(this);

    ButtonInfoOK = new korvid::TButton2(PanelInfo);
    ButtonInfoOK->SetCaption(QStringLiteral("Ok"));
    ButtonInfoOK->setGeometry(98, stripTop + 6, 75, 24);
    ButtonInfoCancel = new korvid::TButton2(PanelInfo);
    ButtonInfoCancel->SetCaption(QStringLiteral("Remind Me Later"));
    ButtonInfoCancel->setGeometry(190, stripTop + 6, 118, 24);
}

void TFormMain::paintOverFace(QPainter& p) {
    // The program's mark before the title: a note on a rounded badge.
    suite::paintBadge(p, QRect(kMargin, 9, 24, 22), QString(QChar(0x266B)), font().pointSizeF() * 1.2);
}

void TFormMain::firstShown() {
    controller_->FormShow();
}

void TFormMain::closeEvent(QCloseEvent* event) {
    // A close from the window manager asks first while copying, as the title bar's button does.
    if (!closeConfirmed_ && !controller_->XP_ButtonSmall3Click()) {
        event->ignore();
        return;
    }
    closeConfirmed_ = false;
    if (FormReport && FormReport->isVisible())
        FormReport->close();
    exportUi_->stopForExit();
    controller_->FormClose();
    event->accept();
}

bool TFormMain::eventFilter(QObject* watched, QEvent* event) {
    const QEvent::Type type = event->type();
    if (watched == Edit1 && type == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent*>(event)->key();
        if (key == Qt::Key_Return || key == Qt::Key_Enter) {
            Edit1KeyDown(key);
            return true;
        }
        return false;
    }
    const bool clickable = watched == PanelSelect || watched == Label3 || watched == PanelInfoTitle;
    if (clickable && (type == QEvent::MouseButtonPress || type == QEvent::MouseButtonRelease ||
                      type == QEvent::MouseButtonDblClick)) {
        auto* mouse = static_cast<QMouseEvent*>(event);
        if (mouse->button() != Qt::LeftButton)
            return false;
        const bool inside = static_cast<QWidget*>(watched)->rect().contains(mouse->position().toPoint());
        if (type == QEvent::MouseButtonRelease && inside) {
            if (watched == PanelSelect)
                PanelSelectClick();
            else if (watched == Label3)
                controller_->Label3Click();
            else
                controller_->ButtonInfoOKClick(); // the notice's text acts as its "Ok"
        }
        return true; // a click on these is theirs, not a drag of the window
    }
    return QWidget::eventFilter(watched, event);
}

// ---------------------------------------------------------------------------------------------
// The song table and the category lists

bool TFormMain::playerLoaded() const {
    return controller_ && controller_->iPodType != itNone;
}

void TFormMain::InitSongsGrid() {
    static const char* const headers[] = {"Title",   "Album",     "Artist",   "Genre",    "Filetype",
                                          "Comment", "EQSetting", "Composer", "Grouping", "songid"};
    SongsGrid->SetColWidths(0, 16);
    SongsGrid->SetRowCount(2);
    SongsGrid->SetRowHeights(0, kRowHeight);
    SongsGrid->SetRowHeights(1, kRowHeight);
    for (int c = 1; c <= 10; ++c)
        SongsGrid->SetCells(c, 0, QString::fromLatin1(headers[c - 1]));
    SongsGrid->SetColWidths(10, 0);
}

void TFormMain::clearSongTable() {
    ++displayGeneration_;
    SongsGrid->Clear();
    InitSongsGrid();
}

void TFormMain::DisPlayOtherInit() {
    try {
        for (korvid::TDizStringGrid* list : lists_) {
            list->Clear();
            list->SetColCount(2);
            list->SetRowCount(1);
            list->SetColWidths(0, 0);
            list->SetColWidths(1, kListColumnWidth);
            list->SetRowHeights(0, kRowHeight);
        }
    } catch (const std::exception& e) {
        MainController::log(QStringLiteral("DisPlayOtherInit:") + exceptionText(e));
    }
}

void TFormMain::DisPlayOther() {
    try {
        const korvid::TiPod& ipod = controller_->iPhone();
        const QStringList entries[4] = {ipod.allartists(), ipod.allalbums(), ipod.allplaylist(),
                                        ipod.allfiletypes()};
        for (int i = 0; i < 4; ++i) {
            korvid::TDizStringGrid* list = lists_[i];
            list->Clear();
            list->SetRowCount(int(entries[i].size()) + 1);
            for (int k = 0; k < entries[i].size(); ++k) {
                list->SetCells(1, k + 1, entries[i][k]);
                list->SetRowHeights(k + 1, kRowHeight);
            }
            list->SetCells(1, 0, kAll);
        }
    } catch (const std::exception& e) {
        MainController::log(QStringLiteral("DisPlayOther:") + exceptionText(e));
    }
}

void TFormMain::DisPlaySongs(ShowMode mode, const QStringList& list, const QStringList& selectedPlaylists) {
    const int generation = ++displayGeneration_;
    try {
        const korvid::TiPod& ipod = controller_->iPhone();
        const int total = ipod.getSongCount();
        SongsGrid->Clear();
        InitSongsGrid();

        const korvid::TSong* songsBefore = ipod.Songs.constData();
        const qsizetype countBefore = ipod.Songs.size();
        std::function<void()> pump;
        if (mode == ShowMode::Search)
            pump = [&] {
                QCoreApplication::processEvents();
                // A library loaded meanwhile replaced the component `ipod` names: it is looked
                // at only while it is still the controller's.
                if (generation != displayGeneration_ || &controller_->iPhone() != &ipod ||
                    ipod.Songs.constData() != songsBefore || ipod.Songs.size() != countBefore)
                    throw SearchInterrupted{};
            };
        const QVector<int> shown = songsToShow(ipod, mode, list, pump);

        const int rows = int(shown.size());
        if (rows > 0) {
            SongsGrid->SetRowCount(rows + 1); // rows take the grid's default height, kRowHeight
            // Cells are read from the songs when they are painted or asked for, so a table of
            // all songs of a large player fills at once. The songs are a shared copy: the table
            // shows what it was filled with even after another library is loaded.
            SongsGrid->SetCellSource([songs = ipod.Songs, shown](int col, int row) -> QString {
                if (row < 1 || row > shown.size())
                    return {};
                const korvid::TSong& s = songs[shown[row - 1]];
                switch (col) {
                case 1:
                    return s.title;
                case 2:
                    return s.album;
                case 3:
                    return s.artist;
                case 4:
                    return s.Genre;
                case 5:
                    return s.Filetype;
                case 6:
                    return s.Comment;
                case 7:
                    return s.EQSetting;
                case 8:
                    return s.Composer;
                case 9:
                    return s.Grouping;
                case 10:
                    return QString::number(s.songid);
                default:
                    return {};
                }
            });
        }
        const QString text = showCountText(mode, list, rows, total, selectedPlaylists);
        if (!text.isEmpty())
            controller_->ShowNotifier(text);
    } catch (const SearchInterrupted&) {
        // Whoever rebuilt the table meanwhile left it as it should be.
    } catch (const std::exception& e) {
        MainController::log(QStringLiteral("DisPlaySongs:") + exceptionText(e));
    }
}

void TFormMain::ShowSelectedCount() {
    if (!playerLoaded() || SongsGrid->SelectIgnore())
        return;
    controller_->ShowNotifier(selectedCountText(SongsGrid->SelectedRows().Count()));
}

QStringList TFormMain::selectedTexts(int list) const {
    const korvid::TDizStringGrid* grid = lists_[list];
    QStringList texts;
    const korvid::TSelectedRows& rows = grid->SelectedRows();
    for (int i = 0; i < rows.Count(); ++i)
        texts << grid->Cells(1, rows.Row(i));
    return texts;
}

void TFormMain::filterCategory(int list) {
    if (!playerLoaded() || controller_->Copying())
        return;
    const QStringList picked = selectedTexts(list);
    if (picked.contains(kAll)) {
        DisPlaySongs(ShowMode::All);
        return;
    }
    if (picked.isEmpty())
        return;
    switch (list) {
    case kArtists:
        DisPlaySongs(ShowMode::Artists, picked);
        break;
    case kAlbums:
        DisPlaySongs(ShowMode::Albums, picked);
        break;
    case kFileTypes:
        DisPlaySongs(ShowMode::FileTypes, picked);
        break;
    case kPlaylists: {
        const QStringList ids = playlistSongIds(controller_->iPhone(), picked);
        if (ids.isEmpty())
            DisPlaySongs(ShowMode::Nothing);
        else
            DisPlaySongs(ShowMode::SongIds, ids, picked);
        break;
    }
    default:
        break;
    }
}

QList<SelectedSong> TFormMain::selectedSongs() const {
    QList<SelectedSong> songs;
    const korvid::TSelectedRows& rows = SongsGrid->SelectedRows();
    for (int i = 0; i < rows.Count(); ++i) {
        const int row = rows.Row(i);
        songs.append({SongsGrid->Cells(1, row), SongsGrid->Cells(10, row)});
    }
    return songs;
}

// --- selection commands ---

void TFormMain::SelectAllSongClick() {
    SongsGrid->selectRowsAll(); // its all-select event shows the count
}

void TFormMain::InvertSelectSongClick() {
    for (int r = 1; r < SongsGrid->RowCount(); ++r)
        SongsGrid->selectRowToogle(r);
    SongsGrid->viewport()->update();
    ShowSelectedCount();
}

void TFormMain::ClearSelectSongClick() {
    SongsGrid->selectRowsClear();
    ShowSelectedCount();
}

void TFormMain::SelectAllCategoryClick(int list) {
    lists_[list]->selectRowsAll();
    filterCategory(list);
    if (list == kPlaylists)
        PlaylistList->viewport()->update();
}

void TFormMain::InvertSelectCategoryClick(int list) {
    korvid::TDizStringGrid* grid = lists_[list];
    for (int r = 1; r < grid->RowCount(); ++r) // row 0, "All ...", is never toggled
        grid->selectRowToogle(r);
    grid->viewport()->update();
    filterCategory(list);
}

void TFormMain::ClearSelectCategoryClick(int list) {
    lists_[list]->selectRowsClear();
    ShowSelectedCount();
}

void TFormMain::gridKeyDown(korvid::TDizStringGrid* grid, int key, Qt::KeyboardModifiers mods) {
    if (key != Qt::Key_A || !(mods & Qt::ControlModifier))
        return;
    // Ctrl+A is the user's own selection change: none while a copy job runs.
    if (grid->SelectIgnore())
        return;
    if (grid == SongsGrid) {
        SelectAllSongClick();
        return;
    }
    for (int i = 0; i < 4; ++i)
        if (lists_[i] == grid)
            SelectAllCategoryClick(i);
}

// --- tabs ---

void TFormMain::styleTabs(int chosen) {
    int left = kTabsLeft; // the artist tab keeps its place; the others follow it
    for (int i = 0; i < 4; ++i) {
        korvid::TGemButtonSmall* tab = tabs_[i];
        const bool on = i == chosen;
        const int width = on ? kTabChosenWidth[i] : kTabOtherWidth[i];
        tab->setGeometry(left, on ? 6 : 8, width, on ? 20 : 18);
        QFont f = tab->font();
        f.setBold(on);
        tab->setFont(f);
        QPalette pal = tab->palette();
        pal.setColor(QPalette::ButtonText, on ? QColor(Qt::black) : kTabOtherText);
        tab->setPalette(pal);
        left += width;
    }
}

void TFormMain::CategoryTabClick(int list) {
    if (controller_->Copying())
        return;
    for (int i = 0; i < 4; ++i)
        if (i != list)
            ClearSelectCategoryClick(i);
    SelectAllCategoryClick(list);
    styleTabs(list);
    for (int i = 0; i < 4; ++i)
        lists_[i]->setVisible(i == list);
    chosen_ = list;
}

void TFormMain::showInitialCategoryView() {
    ArtistList->show();
    AlbumList->hide();
    FileTypeList->hide();
    chosen_ = kArtists;
}

// --- search, menus and buttons ---

void TFormMain::Edit1KeyDown(int key) {
    if (key != Qt::Key_Return && key != Qt::Key_Enter)
        return;
    try {
        if (!playerLoaded() || controller_->Copying())
            return;
        const QString text = Edit1->text();
        if (text.trimmed().isEmpty())
            return;
        controller_->ShowNotifier(QStringLiteral("Search Result"));
        DisPlaySongs(ShowMode::Search, {text});
    } catch (const std::exception& e) {
        MainController::log(QStringLiteral("Edit1KeyPress:") + exceptionText(e));
    }
}

void TFormMain::songMenuPopup() {
    const bool idle = playerLoaded() && !controller_->Copying();
    for (QAction* a : {CopySong, SelectAllSong, InvertSelectSong, ClearSelectSong})
        a->setEnabled(idle);
    StopCopy->setEnabled(!idle);
    Help1->setEnabled(true);
    CheckUpdate1->setEnabled(true);
}

void TFormMain::categoryMenuPopup(int list) {
    for (QAction* a : listMenus_[list]->actions())
        a->setEnabled(playerLoaded());
}

void TFormMain::PanelSelectClick() {
    const QPoint below = mapToGlobal(QPoint(PanelSelect->x(), PanelSelect->y() + PanelSelect->height()));
    DizPopupMenuSongs->Popup(below.x(), below.y());
}

void TFormMain::ButtonCopyClick() {
    if (exportUi_->ButtonCopyClick())
        return;
    if (controller_->Copying())
        controller_->StopCopyOutClick();
    else
        controller_->CopyoutSongClick();
}

// ---------------------------------------------------------------------------------------------
// What the controller asks of the window

void TFormMain::setNotifierCaption(const QString& text) {
    Notifier->SetCaption(text);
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

void TFormMain::setCopyCaption(const QString& caption) {
    ButtonCopy->SetCaption(exportUi_ ? exportUi_->caption(caption) : caption);
}

void TFormMain::setGridsIgnoreSelection(bool ignore) {
    SongsGrid->SetSelectIgnore(ignore);
    for (korvid::TDizStringGrid* list : lists_)
        list->SetSelectIgnore(ignore);
}

void TFormMain::setSearchBoxVisible(bool visible) {
    Edit1->setVisible(visible);
}

void TFormMain::setListVisible(int list, bool visible) {
    if (list >= 0 && list < 4)
        lists_[list]->setVisible(visible);
}

void TFormMain::setTitleText(const QString& text) {
    Label2->setText(text);
}

void TFormMain::setLinkLabel(const QString& caption) {
    Label3->setText(caption);
}

void TFormMain::showNotice(const QString& text) {
    PanelInfoTitle->setText(text);
    PanelInfo->show();
    PanelInfo->raise();
}

void TFormMain::hideNotice() {
    PanelInfo->hide();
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

void TFormMain::bringToFront() {
    setWindowState((windowState() & ~Qt::WindowMinimized) | Qt::WindowActive);
    show();
    raise();
    activateWindow();
}

void TFormMain::closeWindow() {
    if (!shownOnce()) {
        // Still being created: the program ends instead of showing the window.
        closeRequested_ = true;
        return;
    }
    closeConfirmed_ = true;
    // After the handler that asked has returned, as a posted close would.
    QMetaObject::invokeMethod(this, &QWidget::close, Qt::QueuedConnection);
}

} // namespace music
