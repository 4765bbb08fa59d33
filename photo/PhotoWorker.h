#pragma once

#include "TileSet.h"

#include <QImage>
#include <QObject>
#include <QSize>
#include <QString>

#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

namespace korvid {
class TiPod;
}

namespace photo {

// The photo window's second thread: it reads a player's photo database and decodes the tiles'
// pictures, so that neither a 60,000-photo database nor a screen of thumbnails holds the window
// up. It reads with a component of its own; a load hands the window a second component that
// shares the loaded bytes. Requests are made on the window's thread and answered there, by the
// callbacks given, in the order they finish.
class PhotoWorker : public QObject {
    Q_OBJECT
public:
    explicit PhotoWorker(const QString& installedPath, QObject* parent = nullptr);
    ~PhotoWorker() override;

    // A database to read: the mounted player at `drive`, or the connecter's copy of a touch's.
    struct Load {
        bool touch = false;
        QString drive;
        // No database to read: the answer holds none.
        bool skipRead = false;
        // Run on the worker before the read.
        std::function<void()> before;
        // Run on the worker after the answer, once the window calls runLater(), so that it never
        // holds up the first pictures; in any case before the next load's `before` and before the
        // worker ends. `laterDone` then runs on the window thread (not when the worker ends).
        std::function<void()> later;
        std::function<void()> laterDone;
    };
    using Loaded = std::function<void(std::shared_ptr<korvid::TiPod>)>;
    // Reads the database; queued decodes are dropped (they belong to tiles of the older one).
    void load(const Load& request, Loaded done);
    // Lets the answered load's `later` run ahead of the queued decodes.
    void runLater();

    // One picture to decode for tile `index` of the tiles numbered `set`, fitted into `box`.
    struct Job {
        int set = 0;
        int index = 0;
        TileSource source = TileSource::DriveAlbum;
        int number = 0;
        QString file;
        QSize box;
    };
    // `decoded` gets the set, the index and the picture (null when it cannot be read).
    using Decoded = std::function<void(int set, int index, const QImage& picture)>;
    void setDecoded(Decoded decoded) { decoded_ = std::move(decoded); }
    void decode(const Job& job);
    // Drops queued decodes of other sets and of tiles outside first..last; returns their indexes.
    std::vector<int> keepOnly(int set, int first, int last);

    // Decodes one picture as the worker does (on any thread, with the caller's component).
    static QImage decodePicture(korvid::TiPod& reader, const Job& job);

private:
    struct Task {
        bool isLoad = false;
        Load load;
        Loaded loaded;
        Job job;
    };
    void run();
    void answer(std::function<void()> onWindowThread);
    // Runs the pending `later` of the last load, if any (worker thread, without the lock).
    void finishLater(bool answerIt);

    std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<Task> loads_;
    std::deque<Job> jobs_;
    std::function<void()> later_;
    std::function<void()> laterDone_;
    bool laterReleased_ = false;
    bool stopping_ = false;
    QString installedPath_;
    Decoded decoded_;
    std::shared_ptr<bool> alive_;
    std::thread thread_;
};

} // namespace photo
