// The photo window's second thread: database loads and the tiles' pictures.

#include "PhotoWorker.h"

#include "CameraPictures.h"
#include "iPodcomponent.h"

#include <algorithm>

namespace photo {

namespace {

// The drive albums' thumbnails are read at this mode (or the next above it that the image has).
constexpr int kDisplayMode = 7;
// The touch albums' store F3009 holds table mode 18: the connecter's mode 1, detail mode 3.
constexpr int kTouchAlbumMode = 1;
constexpr int kTouchAlbumDetailMode = 3;

// A padding that would leave nothing of the picture counts as none.
int usablePadding(int padding, int length) {
    return padding > 0 && 2 * padding < length ? padding : 0;
}

// The touch's stores keep whole rows from the top: the picture lies at the top, between side bars
// of the horizontal padding, over bars of twice the vertical padding at the bottom.
QImage withoutBars(const QImage& stored, int vertical, int horizontal) {
    const int hp = usablePadding(horizontal, stored.width());
    const int vp = usablePadding(vertical, stored.height());
    if (hp == 0 && vp == 0)
        return stored;
    return stored.copy(hp, 0, stored.width() - 2 * hp, stored.height() - 2 * vp);
}

} // namespace

PhotoWorker::PhotoWorker(const QString& installedPath, QObject* parent)
    : QObject(parent), installedPath_(installedPath) {
    thread_ = std::thread([this] { run(); });
}

PhotoWorker::~PhotoWorker() {
    {
        const std::lock_guard<std::mutex> lock(mutex_);
        stopping_ = true;
        loads_.clear();
        jobs_.clear();
    }
    wake_.notify_all();
    thread_.join();
}

void PhotoWorker::load(const Load& request, Loaded done) {
    {
        const std::lock_guard<std::mutex> lock(mutex_);
        jobs_.clear();
        Task t;
        t.isLoad = true;
        t.load = request;
        t.loaded = std::move(done);
        loads_.push_back(std::move(t));
    }
    wake_.notify_all();
}

void PhotoWorker::runLater() {
    {
        const std::lock_guard<std::mutex> lock(mutex_);
        if (!later_)
            return;
        laterReleased_ = true;
    }
    wake_.notify_all();
}

void PhotoWorker::decode(const Job& job) {
    {
        const std::lock_guard<std::mutex> lock(mutex_);
        jobs_.push_back(job);
    }
    wake_.notify_all();
}

std::vector<int> PhotoWorker::keepOnly(int set, int first, int last) {
    std::vector<int> dropped;
    const std::lock_guard<std::mutex> lock(mutex_);
    auto keep = std::stable_partition(jobs_.begin(), jobs_.end(), [&](const Job& j) {
        return j.set == set && j.index >= first && j.index <= last;
    });
    for (auto it = keep; it != jobs_.end(); ++it)
        if (it->set == set)
            dropped.push_back(it->index);
    jobs_.erase(keep, jobs_.end());
    return dropped;
}

void PhotoWorker::answer(std::function<void()> onWindowThread) {
    // Posted to this object: an answer still queued when the window goes is never run.
    QMetaObject::invokeMethod(this, std::move(onWindowThread), Qt::QueuedConnection);
}

void PhotoWorker::finishLater(bool answerIt) {
    std::function<void()> later;
    std::function<void()> done;
    {
        const std::lock_guard<std::mutex> lock(mutex_);
        later = std::move(later_);
        done = std::move(laterDone_);
        later_ = nullptr;
        laterDone_ = nullptr;
        laterReleased_ = false;
    }
    if (!later)
        return;
    later();
    if (answerIt && done)
        answer(std::move(done));
}

void PhotoWorker::run() {
    auto reader = std::make_shared<korvid::TiPod>();
    reader->setProcessInstalledPath(installedPath_);
    for (;;) {
        Task task;
        bool runLaterNow = false;
        {
            std::unique_lock<std::mutex> lock(mutex_);
            wake_.wait(lock, [this] {
                return stopping_ || !loads_.empty() || !jobs_.empty() || (later_ && laterReleased_);
            });
            if (stopping_) {
                lock.unlock();
                // A load's later work is made whole even when the window goes.
                finishLater(false);
                return;
            }
            if (later_ && (laterReleased_ || !loads_.empty())) {
                runLaterNow = true; // before the next load: it may undo what `later` does
            } else if (!loads_.empty()) {
                task = std::move(loads_.front());
                loads_.pop_front();
            } else {
                task.job = std::move(jobs_.front());
                jobs_.pop_front();
            }
        }
        if (runLaterNow) {
            finishLater(true);
            continue;
        }
        if (task.isLoad) {
            reader = std::make_shared<korvid::TiPod>();
            reader->setProcessInstalledPath(installedPath_);
            reader->setDrive(task.load.drive);
            if (task.load.before)
                task.load.before();
            if (!task.load.skipRead) {
                if (task.load.touch)
                    reader->read_photodatabasefortouch();
                else
                    reader->read_photodatabase();
            }
            // The window gets a component of its own over the same bytes.
            auto forWindow = std::make_shared<korvid::TiPod>();
            forWindow->sharePhotoDatabase(*reader);
            if (task.load.later) {
                // Set before the answer: the window may release it as soon as it has the answer.
                const std::lock_guard<std::mutex> lock(mutex_);
                later_ = std::move(task.load.later);
                laterDone_ = std::move(task.load.laterDone);
                laterReleased_ = false;
            }
            answer([done = std::move(task.loaded), forWindow] { done(forWindow); });
            continue;
        }
        const QImage picture = decodePicture(*reader, task.job);
        answer([this, set = task.job.set, index = task.job.index, picture] {
            if (decoded_)
                decoded_(set, index, picture);
        });
    }
}

QImage PhotoWorker::decodePicture(korvid::TiPod& reader, const Job& job) {
    QImage stored;
    try {
        switch (job.source) {
        case TileSource::DriveAlbum: {
            int mode = kDisplayMode;
            QString unused;
            reader.ReadImageByIDAndMode(job.number, mode, stored, unused, false);
            break;
        }
        case TileSource::TouchAlbum: {
            int mode = kTouchAlbumMode;
            reader.ReadImageFrom_F3009_1(job.number, mode, stored);
            QString path;
            int32_t offset = 0, size = 0, vertical = 0, horizontal = 0;
            reader.readImageDetailByIDAndMode(job.number, kTouchAlbumDetailMode, path, offset, size, vertical,
                                              horizontal);
            if (!stored.isNull())
                stored = withoutBars(stored, vertical, horizontal);
            break;
        }
        case TileSource::StoreSlot:
            // A library row the store has no slot for shows the local copy of its picture.
            if (job.number >= 0)
                reader.ReadImageFrom_120x120(job.number, stored);
            else if (!job.file.isEmpty())
                stored = cameraFileTile(job.file, job.box);
            break;
        case TileSource::CameraFile:
            // Thumbnail files, and newer devices' pictures themselves: decoded upright at about
            // the tile's size (a HEIC's own thumbnail, a JPEG at a reduced scale); movies get
            // the video tile.
            stored = cameraFileTile(job.file, job.box);
            break;
        }
    } catch (const std::exception&) {
        return {}; // unreadable: the tile says so
    }
    if (stored.isNull() || stored.width() <= 0 || stored.height() <= 0)
        return {};
    // Fitted into the tile's image area in proportion, in the format painting is quickest with.
    const QSize fitted = stored.size().scaled(job.box, Qt::KeepAspectRatio).expandedTo(QSize(1, 1));
    QImage shown = fitted == stored.size()
                       ? stored
                       : stored.scaled(fitted, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    return shown.convertToFormat(QImage::Format_RGB32);
}

} // namespace photo
