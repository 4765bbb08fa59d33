#pragma once

#include <QByteArray>
#include <QString>

namespace photo::detail {

// A file that replaces `target` only when committed. Until then its bytes live under a fresh
// temporary name beside the target; anything short of a commit removes that name again.
class ReplacingFile {
public:
    ReplacingFile() = default;
    ~ReplacingFile();
    ReplacingFile(const ReplacingFile&) = delete;
    ReplacingFile& operator=(const ReplacingFile&) = delete;

    bool open(const QString& target, QString& error);
    int descriptor() const { return fd_; }
    bool write(const char* data, qint64 size, QString& error);
    // Syncs, closes and renames over the target. With `keptAs`, nothing at the target is
    // replaced: the file takes the next free name there (name(1).ext, ...), put in *keptAs.
    bool commit(QString& error, QString* keptAs = nullptr);
    // The text of a failure to write this file, with errno's message.
    QString failure(const char* what, int err) const;

private:
    void discard();

    QString target_;
    QByteArray tempPath_;
    int fd_ = -1;
};

} // namespace photo::detail
