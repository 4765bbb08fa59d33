// The tiles' pictures: decoded on demand on the worker, kept within a bound of memory.

#include "ThumbnailCache.h"

#include "TileSet.h"

#include <algorithm>

namespace photo {

ThumbnailCache::ThumbnailCache(PhotoWorker& worker, qint64 budget) : worker_(worker), budget_(budget) {
    // The worker's decode answers all come back through arrived(); the set number travels with
    // each job so that answers for a set replaced by show() can be told apart and dropped.
    worker_.setDecoded([this](int set, int index, const QImage& picture) { arrived(set, index, picture); });
}

void ThumbnailCache::show(const TileSet* tiles, int set) {
    tiles_ = tiles;
    set_ = set;
    // Every tile starts as None; with no TileSet the state is empty, so picture() returns null for
    // any index and inView() does nothing.
    state_.assign(tiles ? size_t(tiles->count()) : 0, None);
    entries_.clear();
    ages_.clear();
    bytes_ = 0;
    unreadableCount_ = 0;
    worker_.keepOnly(set, 0, -1);
}

QImage ThumbnailCache::picture(int index) {
    if (index < 0 || size_t(index) >= state_.size())
        return {};
    if (state_[size_t(index)] == Cached) {
        Entry& e = entries_[index];
        // splice moves the entry's node to the front without invalidating the iterator stored in
        // the Entry, so a picture just painted is the last one trim() throws out.
        ages_.splice(ages_.begin(), ages_, e.age);
        return e.picture;
    }
    // ask() only sends a job for a None tile, so repeated paints of an Asked or Unreadable tile
    // cost nothing and still get a null picture.
    ask(index);
    return {};
}

bool ThumbnailCache::unreadable(int index) const {
    return index >= 0 && size_t(index) < state_.size() && state_[size_t(index)] == Unreadable;
}

bool ThumbnailCache::answered(int index) const {
    return index >= 0 && size_t(index) < state_.size() &&
           (state_[size_t(index)] == Cached || state_[size_t(index)] == Unreadable);
}

void ThumbnailCache::inView(int first, int last) {
    if (!tiles_ || first > last)
        return;
    // One screen's worth on each side: first 20, last 29 gives span 10, low 10 and high 39,
    // clamped to the last tile.
    const int span = last - first + 1;
    const int low = std::max(0, first - span);
    const int high = std::min(int(state_.size()) - 1, last + span);
    // Reads the worker dropped go back to None, so the tile is asked again once it comes near the
    // view.
    for (int index : worker_.keepOnly(set_, low, high))
        if (state_[size_t(index)] == Asked)
            state_[size_t(index)] = None;
    // The screen after this one first, then the one before: scrolling goes down more often.
    for (int i = last + 1; i <= high; ++i)
        ask(i);
    // The tiles first..last themselves are not asked here; painting them asks through picture().
    for (int i = first - 1; i >= low; --i)
        ask(i);
}

void ThumbnailCache::ask(int index) {
    if (!tiles_ || state_[size_t(index)] != None)
        return;
    state_[size_t(index)] = Asked;
    PhotoWorker::Job job;
    job.set = set_;
    job.index = index;
    job.source = tiles_->source();
    job.number = tiles_->number(index);
    job.file = tiles_->file(index);
    job.box = tiles_->imageArea();
    worker_.decode(job);
}

void ThumbnailCache::arrived(int set, int index, const QImage& picture) {
    // An answer is kept only while its tile is still Asked; one reset to None by inView() or
    // show() meanwhile is ignored.
    if (set != set_ || index < 0 || size_t(index) >= state_.size() || state_[size_t(index)] != Asked)
        return;
    if (picture.isNull()) {
        state_[size_t(index)] = Unreadable;
        ++unreadableCount_;
    } else {
        state_[size_t(index)] = Cached;
        ages_.push_front(index);
        entries_[index] = {picture, ages_.begin()};
        bytes_ += picture.sizeInBytes();
        trim();
    }
    if (onPicture)
        onPicture(index);
}

void ThumbnailCache::trim() {
    // The newest picture always stays, whatever its size.
    while (bytes_ > budget_ && ages_.size() > 1) {
        const int oldest = ages_.back();
        ages_.pop_back();
        auto it = entries_.find(oldest);
        bytes_ -= it->second.picture.sizeInBytes();
        entries_.erase(it);
        // An evicted tile goes back to None, so painting it again asks the worker anew.
        state_[size_t(oldest)] = None;
    }
}

} // namespace photo
