// The album tiles: loading them for the selected album, the deferred repaint while scrolling, and
// the selection the export writes.

#include "MainController.h"

#include "RoundHalfEven.h"

#include <algorithm>

namespace photo {

namespace {

// Image area of a drive album's tile for each view size, and how many tiles paint at once while
// the album loads.
struct TileGeometry {
    int width;
    int height;
    int paintedWhileLoading;
};
constexpr TileGeometry kLarge{130, 88, 36};
constexpr TileGeometry kSmall{50, 41, 50};
constexpr int kFirstLeft = 10;
constexpr int kFirstTop = 10;
constexpr int kTileBorder = 6;
constexpr int kTileGap = 16;
constexpr int kDisplayMode = 7;

// Strictly inside: a point on a tile's edge is not in it.
bool strictlyInside(int low, int value, int length) {
    return low < value && value < low + length;
}

// The overlap rule of a drag rectangle along one axis.
bool overlaps(int low, int length, int a, int b) {
    return strictlyInside(low, a, length) || strictlyInside(low, b, length) || (a < low && low + length < b);
}

} // namespace

void MainController::ChangeView(const QString& button) {
    if (Copying)
        return;
    if (button == QLatin1String("ButtonLibrary") && !AlbumView) {
        AlbumView = true;
        view_.setAlbumList(iPod_->PhotoAlbums, true);
        loadAlbumTilesByMode();
    } else if (button == QLatin1String("ButtonCamera") && AlbumView) {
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

void MainController::clearTiles() {
    const int count = view_.tileCount();
    for (int i = count - 1; i >= 0; --i) {
        view_.removeTile(i);
        // Only every so often: a thousand captions would cost more than the tiles themselves.
        if (i % 64 == 0)
            ShowNotifier(QStringLiteral("Waiting...%1/%2").arg(i).arg(count));
    }
    tiles_.clear();
    iPod_->PhotoImagesSelectList.clear();
}

void MainController::LoadAlbumTiles() {
    const int generation = ++loadGeneration_;
    clearTiles();
    const int album = view_.selectedAlbum();
    if (album < 0 || album >= iPod_->PhotoAlbumsItems.size()) {
        ShowNotifier(QStringLiteral("No image in your iPod Photo Library"));
        return;
    }
    // Copies: a load that lets events in must not walk lists a newer load replaced.
    const QStringList items = iPod_->PhotoAlbumsItems[album];
    const QString name = iPod_->PhotoAlbums.value(album);
    const TileGeometry g = ViewCategory == 1 ? kLarge : kSmall;
    const int tileWidth = g.width + kTileBorder;
    const int tileHeight = g.height + kTileBorder;
    const int areaWidth = view_.tileAreaWidth();
    const int n = int(items.size()) - 1;
    int left = kFirstLeft;
    int top = kFirstTop;
    int unreadable = 0;
    for (int k = 1; k <= n; ++k) {
        view_.serveEvents();
        if (generation != loadGeneration_ || closing_)
            return; // another load took the tiles over
        bool ok = false;
        const int id = items[k].toInt(&ok);
        QImage bitmap;
        if (ok) {
            int mode = kDisplayMode;
            QString unused;
            try {
                iPod_->ReadImageByIDAndMode(id, mode, bitmap, unused, false);
            } catch (const std::exception& e) {
                CreateAccessLog(QStringLiteral("LoadAlbumTiles:") + QString::fromLocal8Bit(e.what()));
            }
        }
        if (bitmap.isNull()) {
            ++unreadable;
            continue;
        }
        const QRect rect(left, top, tileWidth, tileHeight);
        tiles_.push_back({QString::number(id), rect, false});
        const int tag = int(tiles_.size());
        view_.addTile(tiles_.back().key, tag, rect, bitmap, tag < g.paintedWhileLoading);
        left += g.width + kTileGap;
        if (left + tileWidth > areaWidth - kTileBorder) {
            left = kFirstLeft;
            top += g.height + kTileGap;
        }
        ShowNotifier(QStringLiteral("Reading iPod photos...%1/%2").arg(k).arg(n));
    }
    if (unreadable > 0)
        ShowNotifier(QStringLiteral("%1 of %2 photos unreadable in %3").arg(unreadable).arg(n).arg(name));
    else
        ShowNotifier(QStringLiteral("Photos in album ") + name);
    Q_EMIT tilesLoaded();
}

int MainController::tileOrdinalNear(qint64 count, qint64 position, qint64 range) {
    if (range <= 0)
        return 0;
    return int(korvid::RoundHalfEven(count * position, range));
}

std::pair<int, int> MainController::deferredRepaintRange(int position, int range) const {
    const int count = int(tiles_.size());
    int first = tileOrdinalNear(count, position, range);
    int back = ViewCategory == 1 ? 6 : 8;
    const int ahead = ViewCategory == 1 ? 12 : 58;
    if (first - back > 0)
        first -= back;
    else
        back = 0;
    if (first > count - 1)
        return {0, -1};
    return {first, std::min(count - 1, first + back + ahead + 1)};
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
    for (size_t i = 0; i < tiles_.size(); ++i) {
        const QRect& r = tiles_[i].rect;
        if (strictlyInside(r.left(), p.x(), r.width()) && strictlyInside(r.top(), p.y(), r.height())) {
            if (tiles_[i].selected)
                DeselectTile(int(i));
            else
                SelectTile(int(i));
            return;
        }
    }
    ClearSelectClick();
}

void MainController::SelectByRectangle(QPoint a, QPoint b) {
    if (Copying)
        return;
    const int x1 = std::min(a.x(), b.x());
    const int x2 = std::max(a.x(), b.x());
    const int y1 = std::min(a.y(), b.y());
    const int y2 = std::max(a.y(), b.y());
    for (size_t i = 0; i < tiles_.size(); ++i) {
        const QRect& r = tiles_[i].rect;
        if (overlaps(r.left(), r.width(), x1, x2) && overlaps(r.top(), r.height(), y1, y2))
            SelectTile(int(i));
        if (r.top() > y2)
            break;
    }
}

void MainController::SelectTile(int index) {
    Tile& t = tiles_[size_t(index)];
    if (!t.selected) {
        t.selected = true;
        view_.setTileSelected(index, true);
    }
    if (!iPod_->PhotoImagesSelectList.contains(t.key))
        iPod_->PhotoImagesSelectList.append(t.key);
}

void MainController::DeselectTile(int index) {
    Tile& t = tiles_[size_t(index)];
    if (t.selected) {
        t.selected = false;
        view_.setTileSelected(index, false);
    }
    iPod_->PhotoImagesSelectList.removeAll(t.key);
}

void MainController::SelectAllClick() {
    if (!Connected)
        return;
    for (size_t i = 0; i < tiles_.size(); ++i)
        if (!tiles_[i].selected)
            SelectTile(int(i));
}

void MainController::InvertSelectClick() {
    if (!Connected)
        return;
    for (size_t i = 0; i < tiles_.size(); ++i) {
        if (tiles_[i].selected)
            DeselectTile(int(i));
        else
            SelectTile(int(i));
    }
}

void MainController::ClearSelectClick() {
    if (!Connected)
        return;
    for (size_t i = 0; i < tiles_.size() && !iPod_->PhotoImagesSelectList.isEmpty(); ++i)
        if (tiles_[i].selected)
            DeselectTile(int(i));
}

} // namespace photo
