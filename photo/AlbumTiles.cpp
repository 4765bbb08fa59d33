// The album tiles: building them for the selected album, the tabs that show them or the camera's,
// and the selection the export writes.

#include "MainController.h"

#include <algorithm>

namespace photo {

namespace {

// Image area of a drive album's tile for each view size, and of a touch album's.
constexpr QSize kDriveLarge{130, 88};
constexpr QSize kDriveSmall{50, 41};
constexpr QSize kTouchLarge{99, 99};
constexpr QSize kTouchSmall{55, 55};

} // namespace

QSize MainController::albumImageArea() const {
    if (DriveMode)
        return ViewCategory == 1 ? kDriveLarge : kDriveSmall;
    return ViewCategory == 1 ? kTouchLarge : kTouchSmall;
}

void MainController::ChangeView(const QString& button) {
    if (Copying)
        return;
    if (button == QLatin1String("ButtonLibrary") && !AlbumView) {
        AlbumView = true;
        if (albumTilesBuilt_) {
            // Back from the camera: the albums' tiles as they were left, selection included.
            // The library's synced photos stand in for the albums without a list of them.
            if (albumTiles_.source() == TileSource::StoreSlot)
                view_.setAlbumList({}, -1);
            else
                view_.setAlbumList(iPod_->PhotoAlbums, albumShown_);
            showTiles(albumTiles_);
            ShowNotifier(albumTiles_.caption);
            Q_EMIT tilesLoaded();
            return;
        }
        view_.setAlbumList(iPod_->PhotoAlbums, 0);
        loadAlbumTilesByMode();
    } else if (button == QLatin1String("ButtonCamera") && AlbumView) {
        if (tiles_ == &albumTiles_)
            albumTiles_.position = view_.tilePosition();
        AlbumView = false;
        LoadCameraTiles();
    }
}

void MainController::loadAlbumTilesByMode() {
    if (DriveMode)
        LoadAlbumTiles();
    else
        LoadTouchAlbumTiles();
}

void MainController::AlbumListClick() {
    if (Connected)
        loadAlbumTilesByMode();
}

void MainController::ViewRadioClick(int viewCategory) {
    ViewCategory = viewCategory;
    if (Connected)
        loadAlbumTilesByMode();
}

void MainController::showTiles(TileSet& tiles) {
    tiles_ = &tiles;
    inViewFirst_ = 0;
    inViewLast_ = -1;
    cache_.show(&tiles, ++tileSetNumber_);
    view_.showTiles(tiles.count(), tiles.grid(), tiles.position);
}

void MainController::clearTiles(TileSet& tiles, TileSource source, QSize imageArea) {
    ++loadGeneration_;
    tiles.reset(source, imageArea, view_.tileAreaWidth());
    showTiles(tiles);
}

void MainController::tilesInView(int first, int last) {
    cache_.inView(first, last);
    // The first paint of a tile set covers the screen; later ones may cover one tile that came.
    if (inViewFirst_ > inViewLast_) {
        inViewFirst_ = std::max(first, 0);
        inViewLast_ = std::min(last, tiles_ ? tiles_->count() - 1 : -1);
    }
    releaseDatabaseCopy();
}

void MainController::pictureArrived(int index) {
    view_.updateTile(index);
    releaseDatabaseCopy();
    if (!cache_.unreadable(index) || Copying)
        return;
    if (tiles_->source() == TileSource::DriveAlbum || tiles_->source() == TileSource::TouchAlbum) {
        tiles_->caption =
            QStringLiteral("%1 photos unreadable in %2").arg(cache_.unreadableCount()).arg(tiles_->place);
        ShowNotifier(tiles_->caption);
    }
}

void MainController::LoadAlbumTiles() {
    TileSet& tiles = albumTiles_;
    clearTiles(tiles, TileSource::DriveAlbum, albumImageArea());
    const int album = view_.selectedAlbum();
    albumShown_ = album;
    albumTilesBuilt_ = Connected;
    if (album < 0 || album >= iPod_->PhotoAlbumsItems.size()) {
        tiles.caption = QStringLiteral("No image in your iPod Photo Library");
        ShowNotifier(tiles.caption);
        releaseDatabaseCopy();
        return;
    }
    const QStringList& items = iPod_->PhotoAlbumsItems[album];
    for (qsizetype k = 1; k < items.size(); ++k) {
        bool ok = false;
        const int id = items[k].toInt(&ok);
        if (ok)
            tiles.append(items[k], id);
    }
    tiles.place = iPod_->PhotoAlbums.value(album);
    tiles.caption = QStringLiteral("Photos in album ") + tiles.place;
    showTiles(tiles);
    ShowNotifier(tiles.caption);
    releaseDatabaseCopy(); // with no tile there is no first screen to wait for
    Q_EMIT tilesLoaded();
}

// ---------------------------------------------------------------------------------------------
// Selection

void MainController::TileMouseDown(Qt::MouseButton button, bool shift, QPoint client, int scrollPos) {
    if (shift) {
        selectEnd_ = client;
    } else {
        if (button == Qt::RightButton)
            return; // the context menu opens instead
        selectStart_ = client;
        pressScrollPos_ = scrollPos;
        selecting_ = true;
        return;
    }
    // A Shift press ends a span from the last press, as a release would.
    const QPoint start(selectStart_.x(), selectStart_.y() + pressScrollPos_ - scrollPos);
    if (start == selectEnd_)
        ClickSelect(selectEnd_ + QPoint(0, scrollPos));
    else
        SelectByRectangle(start + QPoint(0, scrollPos), selectEnd_ + QPoint(0, scrollPos));
}

void MainController::TileMouseUp(QPoint client, int scrollPos) {
    if (!selecting_)
        return;
    selectEnd_ = client;
    // The start stays on the content it was pressed on, however far the box scrolled since.
    const QPoint start(selectStart_.x(), selectStart_.y() + pressScrollPos_ - scrollPos);
    if (start == selectEnd_)
        ClickSelect(selectEnd_ + QPoint(0, scrollPos));
    else
        SelectByRectangle(start + QPoint(0, scrollPos), selectEnd_ + QPoint(0, scrollPos));
    selecting_ = false;
}

void MainController::ClickSelect(QPoint p) {
    if (Copying)
        return;
    const int index = tiles_->indexAt(p);
    if (index < 0)
        ClearSelectClick();
    else if (tiles_->selected(index))
        DeselectTile(index);
    else
        SelectTile(index);
}

void MainController::SelectByRectangle(QPoint a, QPoint b) {
    if (Copying)
        return;
    for (int index : tiles_->reachedBy(a, b))
        SelectTile(index);
}

void MainController::SelectTile(int index) {
    if (tiles_->select(index))
        view_.updateTile(index);
}

void MainController::DeselectTile(int index) {
    if (tiles_->deselect(index))
        view_.updateTile(index);
}

void MainController::SelectAllClick() {
    if (!Connected)
        return;
    tiles_->selectAll();
    view_.updateTiles();
}

void MainController::InvertSelectClick() {
    if (!Connected)
        return;
    tiles_->invertSelection();
    view_.updateTiles();
}

void MainController::ClearSelectClick() {
    if (!Connected)
        return;
    tiles_->clearSelection();
    view_.updateTiles();
}

} // namespace photo
