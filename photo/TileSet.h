#pragma once

#include "SelectedRows.h"
#include "TileGrid.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <vector>

namespace photo {

// Where the pictures of a set of tiles come from.
enum class TileSource : uint8_t {
    DriveAlbum, // an image of a mounted player's database (number: its identifier)
    TouchAlbum, // an image of the touch's database copy, from its F3009 store (number: identifier)
    StoreSlot,  // a slot of the touch's 120 x 120 store (number: the slot; below 0: the file)
    CameraFile, // a camera-roll file in the data folder: a thumbnail, a picture or a movie
};

// The tiles of one view (an album, the camera roll, the photo library): their keys, where each
// lies, where its picture comes from, and which are selected. The selection is a set of tiles in
// the order they were selected, so two tiles of the same photo are selected on their own, and
// every selection command costs time in proportion to the tiles at most.
class TileSet {
public:
    void reset(TileSource source, QSize imageArea, int areaWidth);
    void append(const QString& key, int number, const QString& file = {});

    TileSource source() const { return source_; }
    int count() const { return int(keys_.size()); }
    const QString& key(int index) const { return keys_[size_t(index)]; }
    int number(int index) const { return numbers_[size_t(index)]; }
    QString file(int index) const { return files_.empty() ? QString() : files_[size_t(index)]; }
    QSize imageArea() const { return imageArea_; }
    const korvid::TileGrid& grid() const { return grid_; }
    QRect rect(int index) const { return grid_.rect(index); }
    // The tile a point of the content lies strictly inside, or -1.
    int indexAt(QPoint content) const { return grid_.indexAt(content, count()); }
    // The tiles a drag from a to b (content coordinates) reaches: a tile counts when the
    // rectangle crosses one of its edges or encloses it, on both axes; edges that coincide do not.
    QList<int> reachedBy(QPoint a, QPoint b) const;

    bool selected(int index) const { return selection_.Contains(index); }
    int selectedCount() const { return selection_.Count(); }
    bool select(int index) { return selection_.Add(index); }
    bool deselect(int index) { return selection_.Remove(index); }
    void selectAll();
    void invertSelection();
    void clearSelection() { selection_.Clear(); }
    // The keys of the selected tiles in selection order, each photo once.
    QStringList selectedKeys() const;

    // What the window showed of this set when it was left: scroll position and caption, and
    // what the tiles are of (an album's name, "iPod").
    int position = 0;
    QString caption;
    QString place;

private:
    TileSource source_ = TileSource::DriveAlbum;
    QSize imageArea_;
    korvid::TileGrid grid_;
    std::vector<QString> keys_;
    std::vector<int> numbers_;
    std::vector<QString> files_; // the local picture file of a tile that has one
    korvid::TSelectedRows selection_;
};

} // namespace photo
