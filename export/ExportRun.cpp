#include "ExportRun.h"

#include "ExportChecker.h"
#include "ExportCopier.h"
#include "ExportFolder.h"
#include "ExportJournal.h"
#include "ExportOwnership.h"
#include "PictureFiles.h"
#include "SafeFiles.h"

#include <QDir>
#include <QFile>
#include <QSet>

#include <xxhash.h>

#include <algorithm>
#include <cerrno>
#include <deque>
#include <memory>
#include <optional>

#include <fcntl.h>
#include <sys/stat.h>

namespace korvid::exporting {

namespace {

using namespace detail;

// Copies waiting for their check: enough to keep the disk busy while the next file is read,
// few enough that a stop or a kill leaves little to redo.
constexpr size_t kMaxInFlight = 8;
constexpr qint64 kMaxInFlightBytes = qint64(256) << 20;

// What the player says of an item's file before anything is copied.
struct SourceState {
    qint64 size = -1; // -1: not there
    qint64 modified = 0;
};

class Runner {
public:
    Runner(const ExportPlan& plan, ExportSource& source, const QString& dest, const RunOptions& options)
        : plan_(plan), source_(source), options_(options), buffer_(qsizetype(kChunk), Qt::Uninitialized),
          written_(plan.items.size()), reported_(plan.items.size(), false) {
        refuseOverlap(dest, source.location());
        if (!options.dryRun && !QDir().mkpath(dest))
            fail(QStringLiteral("cannot make the target folder %1").arg(dest));
        dest_ = Fd(::open(QFile::encodeName(dest).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        if (dest_.fd < 0 && !(options.dryRun && errno == ENOENT))
            fail(QStringLiteral("cannot open the target folder %1: %2").arg(dest, systemError()));
        if (dest_.fd >= 0)
            journal_ = std::make_unique<Journal>(dest_.fd, options.dryRun);
        if (journal_ && !options.dryRun)
            copier_ = std::make_unique<Copier>(dest_.fd, *journal_, source_, options.stop);
    }

    RunSummary run() {
        if (journal_) {
            summary_.recordSetAside = journal_->setAside();
            if (!options_.dryRun)
                removeTemporaries();
        }
        const QVector<SourceState> sources = checkSources();
        copyAll(sources);
        finishAll();
        const QString why = summary_.diskFull ? QStringLiteral("not copied: the disk is full")
                                              : QStringLiteral("not copied: the export was stopped");
        for (qsizetype i = 0; i < plan_.items.size(); ++i)
            if (!reported_[i])
                deliver(settled(i, FileResult::NotReached, why));
        if (journal_ && !options_.dryRun) {
            journal_->sync();
            journal_->compact();
        }
        return summary_;
    }

private:
    bool stopping() const { return options_.stop && options_.stop->load(); }
    void report() {
        if (options_.progress)
            options_.progress(progress_);
    }

    // The player's sizes and times, looked at before anything is copied (on an iPod touch one
    // question over the cable each, so it shows and can be stopped).
    QVector<SourceState> checkSources() {
        QVector<SourceState> sources(plan_.items.size());
        progress_.checking = true;
        progress_.filesTotal = int(plan_.items.size());
        report();
        for (qsizetype i = 0; i < plan_.items.size(); ++i) {
            if (stopping()) {
                summary_.stopped = true;
                return sources;
            }
            const ExportItem& item = plan_.items[i];
            if (item.kind == ExportItem::Song &&
                !source_.stat(item.source, sources[i].size, sources[i].modified))
                sources[i].size = -1;
            // A made file's picture is read once, when the file's turn comes.
            if (item.kind == ExportItem::Made && item.picture)
                sources[i].size = item.picture->size;
            progress_.bytesTotal += std::max<qint64>(0, sources[i].size);
            progress_.filesDone = int(i + 1);
            report();
        }
        progress_.checking = false;
        progress_.filesDone = 0;
        report();
        return sources;
    }

    void copyAll(const QVector<SourceState>& sources) {
        for (qsizetype i = 0; i < plan_.items.size() && !summary_.stopped; ++i) {
            if (stopping()) {
                summary_.stopped = true;
                break;
            }
            if (copier_ && copier_->diskFull()) {
                summary_.diskFull = true;
                break;
            }
            // A playlist names the files as they were written: every song is settled first.
            if (plan_.items[i].isPlaylist())
                finishAll();
            std::unique_ptr<Pending> pending;
            FileResult result = one(i, sources[i], pending);
            if (pending) {
                inFlightBytes_ += pending->expected;
                ++inFlightCount_;
                checker().submit(pending.get());
                queue_.push_back({std::move(pending), {}});
            } else {
                const bool stopped = result.status == FileResult::Stopped;
                queue_.push_back({nullptr, std::move(result)});
                // A stopped file is the last one heard of: the whole copies before it come first.
                if (stopped)
                    summary_.stopped = true;
            }
            while (inFlightCount_ > kMaxInFlight || inFlightBytes_ > kMaxInFlightBytes)
                finishOldest();
            while (!queue_.empty() &&
                   (!queue_.front().pending || checker().isChecked(queue_.front().pending.get())))
                finishOldest();
            ++progress_.filesDone;
            progress_.bytesDone = bytesBefore_ +=
                std::max<qint64>(0, plan_.items[i].isPlaylist() ? lastPlaylistBytes_ : sources[i].size);
            report();
        }
        if (copier_ && copier_->diskFull())
            summary_.diskFull = true;
    }

    Checker& checker() {
        if (!checker_)
            checker_ = std::make_unique<Checker>();
        return *checker_;
    }

    FileResult settled(qsizetype i, FileResult::Status status, const QString& reason) const {
        const ExportItem& item = plan_.items[i];
        FileResult r;
        r.status = status;
        r.index = int(i);
        r.title = item.title;
        r.source = item.source;
        r.target = item.target;
        r.reason = reason;
        return r;
    }

    void deliver(const FileResult& result) {
        switch (result.status) {
        case FileResult::Copied:
            ++summary_.copied;
            summary_.bytesCopied += result.bytes;
            break;
        case FileResult::UpToDate:
            ++summary_.upToDate;
            break;
        case FileResult::WouldCopy:
            ++summary_.wouldCopy;
            summary_.bytesWouldCopy += result.bytes;
            break;
        case FileResult::Failed:
            ++summary_.failed;
            break;
        case FileResult::Stopped:
            summary_.stopped = true;
            break;
        case FileResult::NotReached:
            ++summary_.notReached;
            break;
        case FileResult::Kept:
            ++summary_.kept;
            break;
        }
        if (!result.note.isEmpty())
            ++summary_.untagged;
        if (result.index >= 0 && result.index < reported_.size()) {
            reported_[result.index] = true;
            const bool there = result.status == FileResult::Copied || result.status == FileResult::UpToDate ||
                               result.status == FileResult::WouldCopy;
            written_[result.index] = there ? result.target : QString();
        }
        if (options_.fileDone)
            options_.fileDone(result);
    }

    void finishOldest() {
        Slot slot = std::move(queue_.front());
        queue_.pop_front();
        if (!slot.pending) {
            deliver(slot.settled);
            return;
        }
        checker().wait(slot.pending.get());
        inFlightBytes_ -= slot.pending->expected;
        --inFlightCount_;
        deliver(copier_->place(*slot.pending));
    }
    void finishAll() {
        while (!queue_.empty())
            finishOldest();
    }

    // Leftovers of a run cut off mid-file, as its record names them: only files named as the
    // export names its own temporary files, and only plain files, are removed.
    void removeTemporaries() {
        for (const QString& temp : journal_->temporaries()) {
            QString error;
            const Fd dir = openFolder(dest_.fd, folderOf(temp), false, error);
            const QString name = nameOf(temp);
            if (dir.fd < 0 || !isTempName(name))
                continue;
            struct stat st {};
            const QByteArray encoded = QFile::encodeName(name);
            if (::fstatat(dir.fd, encoded.constData(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(st.st_mode))
                ::unlinkat(dir.fd, encoded.constData(), 0);
        }
    }

    static bool sourceUnchanged(const Done& d, const ExportItem& item, const SourceState& source,
                                const QByteArray& content) {
        if (item.isPlaylist())
            return d.hash == XXH3_64bits(content.constData(), size_t(content.size())) &&
                   d.sourceSize == content.size();
        // A copy is current only with the tags this run would give it (none without --ratings).
        const QString tags = item.tags ? tagSignature(*item.tags) : QString();
        return d.sourceSize == source.size && d.sourceModified == source.modified && d.tags == tags;
    }

    // Whether something holds the item's planned name (an own file of the export aside).
    bool plannedNameTaken(const ExportItem& item) {
        if (dest_.fd < 0)
            return false;
        QString error;
        bool missing = false;
        const Fd dir = openFolder(dest_.fd, folderOf(item.target), false, error, &missing);
        if (dir.fd < 0)
            return !missing;
        struct stat st {};
        return ::fstatat(dir.fd, QFile::encodeName(nameOf(item.target)).constData(), &st,
                         AT_SYMLINK_NOFOLLOW) == 0 ||
               errno != ENOENT;
    }

    // The name a dry run's copy would get: the planned one, or the first free "(n)" form of it
    // against the folder as it is and the names this run would give before. Empty, with `error`
    // set, when a folder on the way is in the way.
    QString nameForDryRun(const ExportItem& item, QString& error) {
        const QString folder = folderOf(item.target);
        bool missing = true;
        Fd dir;
        if (dest_.fd >= 0) {
            dir = openFolder(dest_.fd, folder, false, error, &missing);
            if (dir.fd < 0 && !missing)
                return {};
            error.clear();
        }
        auto taken = [&](const QString& name) {
            struct stat st {};
            return claimed_.contains(folder + name) ||
                   (dir.fd >= 0 &&
                    (::fstatat(dir.fd, QFile::encodeName(name).constData(), &st, AT_SYMLINK_NOFOLLOW) == 0 ||
                     errno != ENOENT));
        };
        const QString planned = nameOf(item.target);
        const QString name = taken(planned) ? MakeUniqueFileName(planned, taken) : planned;
        claimed_.insert(folder + name);
        return folder + name;
    }

    // The file's result when it is settled here; otherwise `pending` holds its written copy.
    FileResult one(qsizetype i, const SourceState& source, std::unique_ptr<Pending>& pending) {
        const ExportItem& item = plan_.items[i];
        FileResult result = settled(i, FileResult::Failed, {});
        if (item.kind == ExportItem::NoFile) {
            result.reason = QStringLiteral("no file on the player");
            return result;
        }
        QByteArray content;
        qint64 size = source.size;
        SourceState current = source;
        PictureSource picture;
        if (item.isPlaylist()) {
            content = playlistText(plan_, item, [this](int k) { return written_.value(k); });
            size = content.size();
            progress_.bytesTotal += size;
            lastPlaylistBytes_ = size;
        } else if (item.kind == ExportItem::Made) {
            if (!item.picture ||
                !readStoredPicture(source_, *item.picture, plan_.family, picture, result.reason))
                return result;
            current = {picture.size, picture.fingerprint};
        } else if (size < 0) {
            result.reason = QStringLiteral("not found on the player");
            return result;
        }
        const Done* done = journal_ ? journal_->find(item.key) : nullptr;
        TargetState state;
        if (done)
            state = checkTarget(dest_.fd, *done, buffer_);
        if (state.own && sourceUnchanged(*done, item, current, content)) {
            // Known by its bytes after a move or a remount: the record learns its new numbers, so
            // that the next run need not read it again.
            if (state.renumbered && !options_.dryRun)
                journal_->noteDone(item.key, state.now);
            result.status = FileResult::UpToDate;
            result.target = done->target;
            return result;
        }
        if (item.keepForeign && !state.own && plannedNameTaken(item)) {
            result.status = FileResult::Kept;
            result.reason = QStringLiteral("a file the export did not write has this name; it stays");
            return result;
        }
        if (item.kind == ExportItem::Made) {
            content = makePictureFile(*item.picture, picture.bytes, plan_.family, result.reason);
            if (content.isEmpty())
                return result;
            size = content.size();
        }
        if (options_.dryRun) {
            QString error;
            result.target = state.own ? done->target : nameForDryRun(item, error);
            if (result.target.isEmpty()) {
                result.target = item.target;
                result.reason = error;
                return result;
            }
            result.status = FileResult::WouldCopy;
            result.bytes = size;
            return result;
        }
        // The export's own file of an earlier run is brought up to date under its name; anything
        // else under a name stays, and the copy gets a name of its own.
        std::optional<Replacing> replacing;
        if (state.own) {
            replacing = Replacing{state.now};
            result.target = done->target;
        }
        const bool made = item.kind == ExportItem::Made;
        return copier_->write(
            item, content, std::move(result), std::move(replacing), pending,
            [this](qint64 written) {
                progress_.bytesDone = bytesBefore_ + written;
                report();
            },
            made ? picture.size : -1, made ? picture.fingerprint : 0);
    }

    struct Slot {
        std::unique_ptr<Pending> pending; // a copy waiting for its check, or
        FileResult settled;               // a result known at once
    };

    const ExportPlan& plan_;
    ExportSource& source_;
    const RunOptions& options_;
    Fd dest_;
    std::unique_ptr<Journal> journal_;
    std::unique_ptr<Copier> copier_;
    QByteArray buffer_;
    Progress progress_;
    qint64 bytesBefore_ = 0;
    qint64 lastPlaylistBytes_ = 0; // a playlist's size is known only once its songs are settled
    RunSummary summary_;
    QVector<QString> written_; // per item: its target when it is there (or would be)
    QVector<bool> reported_;
    QSet<QString> claimed_; // names a dry run would give
    std::deque<Slot> queue_;
    size_t inFlightCount_ = 0;
    qint64 inFlightBytes_ = 0;
    std::unique_ptr<Checker> checker_; // last: its thread ends before the copies it checks go
};

} // namespace

RunSummary runExport(const ExportPlan& plan, ExportSource& source, const QString& dest,
                     const RunOptions& options) {
    return Runner(plan, source, dest, options).run();
}

} // namespace korvid::exporting
