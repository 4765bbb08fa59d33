// The music window's song table and category lists: filling them from the library, filtering
// and searching, and reading the selection back.

#include "FrmMain.h"

#include "DizEdit.h"
#include "DizGrids.h"
#include "FrmMainLayout.h"

#include <QCoreApplication>

namespace music {

namespace {

using namespace layout;

const QString kAll = QStringLiteral("All ...");

// A search stops filling the table when something else rebuilt it while the search let events
// in: the table is no longer the search's, and the library may not be the one it walked.
struct SearchInterrupted {};

QString exceptionText(const std::exception& e) {
    return QString::fromLocal8Bit(e.what());
}

} // namespace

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

void TFormMain::setGridsIgnoreSelection(bool ignore) {
    SongsGrid->SetSelectIgnore(ignore);
    for (korvid::TDizStringGrid* list : lists_)
        list->SetSelectIgnore(ignore);
}

void TFormMain::setSearchBoxVisible(bool visible) {
    Edit1->setVisible(visible);
}

} // namespace music
