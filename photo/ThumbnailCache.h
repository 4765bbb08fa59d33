#pragma once

#include "PhotoWorker.h"

#include <QImage>

#include <functional>
#include <list>
#include <unordered_map>
#include <vector>

namespace photo {

class TileSet;

// The pictures of the tiles in view and near it: asked for when a tile is painted, decoded on the
// worker, kept up to a bound of memory with the least recently shown thrown out first. A tile
// whose picture cannot be read is remembered as such. Window thread only.
class ThumbnailCache {
public:
    // Room for pictures: a few screens of the largest tiles.
    static constexpr qint64 kDefaultBudget = 24 * 1024 * 1024;

    explicit ThumbnailCache(PhotoWorker& worker, qint64 budget = kDefaultBudget);

    // The tiles whose pictures are asked for from now on; the numbered set they belong to.
    void show(const TileSet* tiles, int set);
    int set() const { return set_; }

    // Tile i's picture, or null while it is being read (it is asked for then).
    QImage picture(int index);
    bool unreadable(int index) const;
    // The picture of tile `index` came back (shown or known unreadable).
    bool answered(int index) const;
    // The tiles first..last are in view: pictures a little before and after are read too, and
    // queued reads of tiles far from the view are dropped.
    void inView(int first, int last);

    int unreadableCount() const { return unreadableCount_; }
    qint64 bytes() const { return bytes_; }
    int cachedCount() const { return int(entries_.size()); }

    // Called when a picture arrived or was found unreadable, with the tile's index.
    std::function<void(int index)> onPicture;

private:
    enum State : uint8_t { None, Asked, Cached, Unreadable };
    struct Entry {
        QImage picture;
        std::list<int>::iterator age;
    };
    void ask(int index);
    void arrived(int set, int index, const QImage& picture);
    void trim();

    PhotoWorker& worker_;
    qint64 budget_;
    const TileSet* tiles_ = nullptr;
    int set_ = 0;
    std::vector<State> state_;
    std::unordered_map<int, Entry> entries_;
    std::list<int> ages_; // most recently shown first
    qint64 bytes_ = 0;
    int unreadableCount_ = 0;
};

} // namespace photo
