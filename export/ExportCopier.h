#pragma once

// Writing one file of the plan: its bytes under a temporary name in its target's folder, hashed
// as they go, and, once read back, recorded and put in place under its final name.

#include "ExportChecker.h"
#include "ExportJournal.h"
#include "ExportRun.h"

#include <QByteArray>

#include <atomic>
#include <functional>
#include <memory>
#include <optional>

namespace korvid::exporting::detail {

class Copier {
public:
    Copier(int destFd, Journal& journal, ExportSource& source, const std::atomic<bool>* stop);

    // The file's result when it is settled here; otherwise `pending` holds its written copy.
    // A playlist's or a made file's bytes are `content`; a song's are read from the source.
    // `onBytes` hears of the bytes written so far. A made file's record keeps `madeFromSize` and
    // `madeFromFingerprint` (what it was made from) as its source.
    FileResult write(const ExportItem& item, const QByteArray& content, FileResult result,
                     std::optional<Replacing> replacing, std::unique_ptr<Pending>& pending,
                     const std::function<void(qint64)>& onBytes, qint64 madeFromSize = -1,
                     qint64 madeFromFingerprint = 0);
    // Gives a checked copy its final name: in place of the export's own file it replaces, else
    // the planned name or, when that is taken, the first free "(n)" form of it.
    FileResult place(Pending& p);

    // Whether a write found the disk full: nothing more will fit, so the run ends.
    bool diskFull() const { return diskFull_; }

private:
    bool stopping() const { return stop_ && stop_->load(); }
    // A failure's reason, noting a full disk.
    QString failure(const QString& what, int error);
    bool nameNew(Pending& p, Done& record);
    // The planned name only: false with errno EEXIST when something holds it.
    bool namePlanned(Pending& p, Done& record);
    static bool replaceOwn(int dirFd, const QByteArray& temp, const QByteArray& name, const Replacing& own);

    int destFd_;
    Journal& journal_;
    ExportSource& source_;
    const std::atomic<bool>* stop_;
    QByteArray buffer_;
    bool diskFull_ = false;
};

} // namespace korvid::exporting::detail
