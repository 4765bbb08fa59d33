#pragma once

// Writing one file of the plan: its bytes under a temporary name in its target's folder, hashed
// as they go, and, once read back, put in place under its final name and recorded.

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
    // `onBytes` hears of the bytes written so far.
    FileResult write(const ExportItem& item, FileResult result, std::optional<Done> previous,
                     std::unique_ptr<Pending>& pending, const std::function<void(qint64)>& onBytes);
    // Gives a checked copy its final name and records it.
    FileResult place(Pending& p);

private:
    bool stopping() const { return stop_ && stop_->load(); }
    static bool replaceOwn(int dirFd, const QByteArray& temp, const QByteArray& name, const Done& previous);

    int destFd_;
    Journal& journal_;
    ExportSource& source_;
    const std::atomic<bool>* stop_;
    QByteArray buffer_;
};

} // namespace korvid::exporting::detail
