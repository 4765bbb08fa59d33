#include "ExportRun.h"

#include "ExportChecker.h"
#include "ExportCopier.h"
#include "ExportFolder.h"
#include "ExportJournal.h"
#include "SafeFiles.h"

#include <QDir>
#include <QFile>

#include <xxhash.h>

#include <algorithm>
#include <cerrno>
#include <deque>
#include <memory>
#include <optional>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>

namespace korvid::exporting {

namespace {

using namespace detail;

// Copies waiting for their check: enough to keep the disk busy while the next file is read,
// few enough that a stop or a kill leaves little to redo.
constexpr size_t kMaxInFlight = 8;
constexpr qint64 kMaxInFlightBytes = qint64(256) << 20;

class Runner {
public:
    Runner(const ExportPlan& plan, ExportSource& source, const QString& dest, const RunOptions& options)
        : plan_(plan), source_(source), options_(options) {
        refuseInsideSource(dest, source.location());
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
        if (journal_ && !options_.dryRun)
            removeTemporaries();
        struct Planned {
            qint64 size = -1;
            qint64 modified = 0;
        };
        QVector<Planned> sources(plan_.items.size());
        for (qsizetype i = 0; i < plan_.items.size(); ++i) {
            const ExportItem& item = plan_.items[i];
            if (item.isPlaylist())
                sources[i].size = item.content.size();
            else if (!source_.stat(item.source, sources[i].size, sources[i].modified))
                sources[i].size = -1;
            progress_.bytesTotal += std::max<qint64>(0, sources[i].size);
        }
        progress_.filesTotal = int(plan_.items.size());
        report();

        for (qsizetype i = 0; i < plan_.items.size(); ++i) {
            if (stopping()) {
                summary_.stopped = true;
                break;
            }
            const ExportItem& item = plan_.items[i];
            std::unique_ptr<Pending> pending;
            FileResult result = one(item, sources[i].size, sources[i].modified, pending);
            if (pending) {
                inFlightBytes_ += pending->expected;
                checker().submit(pending.get());
                inFlight_.push_back(std::move(pending));
                while (inFlight_.size() > kMaxInFlight || inFlightBytes_ > kMaxInFlightBytes)
                    finishOldest();
            } else {
                // A stopped file is the last one heard of: the whole copies before it come first.
                if (result.status == FileResult::Stopped)
                    finishAll();
                deliver(result);
                if (result.status == FileResult::Stopped)
                    break;
            }
            while (!inFlight_.empty() && checker().isChecked(inFlight_.front().get()))
                finishOldest();
            ++progress_.filesDone;
            progress_.bytesDone = bytesBefore_ += std::max<qint64>(0, sources[i].size);
            report();
        }
        finishAll();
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

    Checker& checker() {
        if (!checker_)
            checker_ = std::make_unique<Checker>();
        return *checker_;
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
            break;
        case FileResult::Failed:
            ++summary_.failed;
            break;
        case FileResult::Stopped:
            summary_.stopped = true;
            break;
        }
        if (options_.fileDone)
            options_.fileDone(result);
    }

    void finishOldest() {
        std::unique_ptr<Pending> p = std::move(inFlight_.front());
        inFlight_.pop_front();
        checker().wait(p.get());
        inFlightBytes_ -= p->expected;
        deliver(copier_->place(*p));
    }
    void finishAll() {
        while (!inFlight_.empty())
            finishOldest();
    }

    void removeTemporaries() {
        for (const QString& temp : journal_->temporaries()) {
            QString error;
            const Fd dir =
                openFolder(dest_.fd, temp.left(temp.lastIndexOf(QLatin1Char('/')) + 1), false, error);
            const QString name = nameOf(temp);
            if (dir.fd < 0 || !name.startsWith(QLatin1String(kTempPrefix)))
                continue;
            struct stat st {};
            const QByteArray encoded = QFile::encodeName(name);
            if (::fstatat(dir.fd, encoded.constData(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(st.st_mode))
                ::unlinkat(dir.fd, encoded.constData(), 0);
        }
    }

    bool stillCurrent(const Done& d, qint64 size, qint64 modified, const ExportItem& item) const {
        // One call for all the record compares: on a run with nothing to do this is most of
        // the work per file.
        struct statx stx {};
        const QByteArray target = QFile::encodeName(d.target);
        if (::statx(dest_.fd, target.constData(), AT_SYMLINK_NOFOLLOW, STATX_BASIC_STATS | STATX_BTIME,
                    &stx) != 0 ||
            !S_ISREG(stx.stx_mode))
            return false;
        const qint64 born = stx.stx_mask & STATX_BTIME
                                ? qint64(stx.stx_btime.tv_sec) * 1000000000 + stx.stx_btime.tv_nsec
                                : 0;
        if (quint64(makedev(stx.stx_dev_major, stx.stx_dev_minor)) != d.device || stx.stx_ino != d.inode ||
            qint64(stx.stx_size) != d.targetSize ||
            qint64(stx.stx_mtime.tv_sec) * 1000000000 + stx.stx_mtime.tv_nsec != d.targetModifiedNs ||
            (d.birthNs != 0 && born != d.birthNs))
            return false;
        if (item.isPlaylist())
            return d.hash == XXH3_64bits(item.content.constData(), size_t(item.content.size()));
        return d.sourceSize == size && d.sourceModified == modified;
    }

    // The file's result when it is settled here; otherwise `pending` holds its written copy.
    FileResult one(const ExportItem& item, qint64 size, qint64 modified, std::unique_ptr<Pending>& pending) {
        FileResult result;
        result.source = item.source;
        result.target = item.target;
        if (size < 0) {
            result.reason = QStringLiteral("not found on the player");
            return result;
        }
        const Done* done = journal_ ? journal_->find(item.key) : nullptr;
        if (done && stillCurrent(*done, size, modified, item)) {
            result.status = FileResult::UpToDate;
            result.target = done->target;
            return result;
        }
        if (options_.dryRun) {
            result.status = FileResult::WouldCopy;
            result.bytes = size;
            return result;
        }
        // A target an earlier run wrote may be replaced, and only while it is still that file.
        std::optional<Done> previous;
        if (done) {
            previous = *done;
            result.target = done->target;
        }
        return copier_->write(item, std::move(result), std::move(previous), pending, [this](qint64 written) {
            progress_.bytesDone = bytesBefore_ + written;
            report();
        });
    }

    const ExportPlan& plan_;
    ExportSource& source_;
    const RunOptions& options_;
    Fd dest_;
    std::unique_ptr<Journal> journal_;
    std::unique_ptr<Copier> copier_;
    Progress progress_;
    qint64 bytesBefore_ = 0;
    RunSummary summary_;
    std::deque<std::unique_ptr<Pending>> inFlight_;
    qint64 inFlightBytes_ = 0;
    std::unique_ptr<Checker> checker_; // last: its thread ends before the copies it checks go
};

} // namespace

RunSummary runExport(const ExportPlan& plan, ExportSource& source, const QString& dest,
                     const RunOptions& options) {
    return Runner(plan, source, dest, options).run();
}

} // namespace korvid::exporting
