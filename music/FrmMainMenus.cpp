// The music window's menus: the song menu, the category lists' menus and the selection commands
// they share with the keyboard.

#include "FrmMain.h"

#include "DizGrids.h"
#include "DizMenus.h"
#include "DizPanel.h"
#include "ExportLibraryUi.h"

#include <QAction>

namespace music {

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
    opensAddress(Help1, suite::WebLink::Site);
    opensAddress(CheckUpdate1, suite::WebLink::UpdateService);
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

void TFormMain::songMenuPopup() {
    const bool idle = playerLoaded() && !controller_->Copying();
    for (QAction* a : {CopySong, SelectAllSong, InvertSelectSong, ClearSelectSong})
        a->setEnabled(idle);
    StopCopy->setEnabled(!idle);
}

void TFormMain::categoryMenuPopup(int list) {
    for (QAction* a : listMenus_[list]->actions())
        a->setEnabled(playerLoaded());
}

void TFormMain::PanelSelectClick() {
    const QPoint below = mapToGlobal(QPoint(PanelSelect->x(), PanelSelect->y() + PanelSelect->height()));
    DizPopupMenuSongs->Popup(below.x(), below.y());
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

} // namespace music
