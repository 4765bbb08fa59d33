#include "ExportCopier.h"

#include "ExportOwnership.h"
#include "SafeFiles.h"

#include <QFile>

#include <xxhash.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <stdio.h>

namespace korvid::exporting::detail {

namespace {

// Writeback of a copy is started every this many bytes, so that its flush has little left to do.
constexpr qint64 kWritebackStep = qint64(8) << 20;
// Races only: a name found free and then taken before the rename that claims it.
constexpr int kClaimAttempts = 100;

class MemoryFile : public SourceFile {
public:
    explicit MemoryFile(const QByteArray& bytes) : bytes_(bytes) {}
    qint64 size() const override { return bytes_.size(); }
    qint64 modified() const override { return 0; }
    qint64 read(char* buffer, qint64 max) override {
        const qint64 n = std::min<qint64>(max, bytes_.size() - done_);
        std::memcpy(buffer, bytes_.constData() + done_, size_t(n));
        done_ += n;
        return n;
    }

private:
    const QByteArray& bytes_;
    qint64 done_ = 0;
};

} // namespace

Copier::Copier(int destFd, Journal& journal, ExportSource& source, const std::atomic<bool>* stop)
    : destFd_(destFd), journal_(journal), source_(source), stop_(stop),
      buffer_(qsizetype(kChunk), Qt::Uninitialized) {}

QString Copier::failure(const QString& what, int error) {
    if (isNoSpace(error)) {
        diskFull_ = true;
        return QStringLiteral("no space left on the disk");
    }
    return what + QString::fromLocal8Bit(std::strerror(error));
}

FileResult Copier::write(const ExportItem& item, const QByteArray& content, FileResult result,
                         std::optional<Replacing> replacing, std::unique_ptr<Pending>& pending,
                         const std::function<void(qint64)>& onBytes, qint64 madeFromSize,
                         qint64 madeFromFingerprint) {
    QString error;
    const QString folder = folderOf(result.target);
    Fd dir = openFolder(destFd_, folder, true, error);
    if (dir.fd < 0) {
        result.reason = isNoSpace(errno) ? failure({}, errno) : error;
        return result;
    }
    const QString in = pathIn(dir.fd);

    std::unique_ptr<SourceFile> file;
    if (item.madeInMemory())
        file = std::make_unique<MemoryFile>(content);
    else
        file = source_.open(item.source, error);
    if (!file) {
        result.reason = error;
        return result;
    }

    const QString temp = newTempName();
    if (!journal_.noteTemporary(folder + temp)) {
        result.reason = failure(QStringLiteral("cannot write the export record: "), errno);
        return result;
    }
    const QByteArray tempName = QFile::encodeName(temp);
    Fd out(
        ::openat(dir.fd, tempName.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644));
    if (out.fd < 0) {
        result.reason = failure(QStringLiteral("cannot create a file in %1: ")
                                    .arg(folder.isEmpty() ? QStringLiteral(".") : folder),
                                errno);
        return result;
    }
    auto discard = [&] {
        ::unlinkat(dir.fd, tempName.constData(), 0);
    };

    std::unique_ptr<XXH3_state_t, decltype(&XXH3_freeState)> state(XXH3_createState(), XXH3_freeState);
    XXH3_64bits_reset(state.get());
    qint64 written = 0;
    qint64 flushed = 0;
    const qint64 expected = file->size();
    try {
        for (;;) {
            if (stopping()) {
                discard();
                result.status = FileResult::Stopped;
                result.reason = QStringLiteral("stopped");
                return result;
            }
            const qint64 n = file->read(buffer_.data(), buffer_.size());
            if (n == 0)
                break;
            XXH3_64bits_update(state.get(), buffer_.constData(), size_t(n));
            if (!writeAll(out.fd, buffer_.constData(), n)) {
                result.reason = failure(QStringLiteral("write error: "), errno);
                discard();
                return result;
            }
            written += n;
            if (written - flushed >= kWritebackStep) {
                ::sync_file_range(out.fd, flushed, written - flushed, SYNC_FILE_RANGE_WRITE);
                flushed = written;
            }
            onBytes(std::min(written, expected));
        }
    } catch (const std::exception& e) {
        discard();
        result.reason = QStringLiteral("cannot read from the player: ") + QString::fromLocal8Bit(e.what());
        return result;
    }
    if (written != expected) {
        discard();
        result.reason = QStringLiteral("the file changed on the player while it was read");
        return result;
    }
    if (written > flushed)
        ::sync_file_range(out.fd, flushed, written - flushed, SYNC_FILE_RANGE_WRITE);

    pending = std::make_unique<Pending>();
    pending->item = &item;
    pending->result = std::move(result);
    pending->replacing = std::move(replacing);
    pending->dir = std::move(dir);
    pending->folder = folder;
    pending->in = in;
    pending->tempName = tempName;
    pending->out = std::move(out);
    pending->sourceHash = XXH3_64bits_digest(state.get());
    pending->expected = expected;
    pending->sourceModified = file->modified();
    pending->recordSourceSize = madeFromSize;
    pending->recordSourceModified = madeFromFingerprint;
    return {};
}

FileResult Copier::place(Pending& p) {
    FileResult result = std::move(p.result);
    p.out = Fd();
    const int dirFd = p.dir.fd;
    auto discard = [&] {
        ::unlinkat(dirFd, p.tempName.constData(), 0);
    };
    if (!p.error.isEmpty()) {
        if (isNoSpace(p.errorCode))
            diskFull_ = true;
        discard();
        result.reason = p.error;
        return result;
    }
    // The record is written before the file gets its name, with the numbers it keeps through
    // the rename: a run cut off between the two leaves a file the next one knows as its own.
    Done record;
    const bool madeFrom = p.recordSourceSize >= 0;
    record.sourceSize = madeFrom ? p.recordSourceSize : p.expected;
    record.sourceModified = madeFrom ? p.recordSourceModified : p.sourceModified;
    record.hash = p.tagged ? p.writtenHash : p.sourceHash;
    if (p.item->tags)
        record.tags = tagSignature(*p.item->tags);
    if (!describeFile(dirFd, p.tempName, record)) {
        discard();
        result.reason = QStringLiteral("the copy is gone from the target folder");
        return result;
    }
    const QString& key = p.item->key;
    const Done* found = journal_.find(key);
    const std::optional<Done> before = found ? std::optional<Done>(*found) : std::nullopt;

    bool placed = false;
    if (p.replacing) {
        record.target = p.replacing->now.target;
        if (!journal_.noteDone(key, record)) {
            discard();
            result.reason = failure(QStringLiteral("cannot write the export record: "), errno);
            return result;
        }
        placed = replaceOwn(dirFd, p.tempName, QFile::encodeName(nameOf(record.target)), *p.replacing);
        if (!placed)
            journal_.restore(key, before);
    }
    if (!placed && !(p.item->keepForeign ? namePlanned(p, record) : nameNew(p, record))) {
        const int error = errno;
        journal_.restore(key, before);
        discard();
        if (p.item->keepForeign && error == EEXIST) {
            result.status = FileResult::Kept;
            result.reason = QStringLiteral("a file the export did not write has this name; it stays");
            return result;
        }
        result.reason = failure(QStringLiteral("cannot put the file in place: "), error);
        return result;
    }
    result.target = record.target;
    result.status = FileResult::Copied;
    result.bytes = p.tagged ? p.writtenSize : p.expected;
    result.note = p.note;
    return result;
}

bool Copier::namePlanned(Pending& p, Done& record) {
    const QString name = nameOf(p.item->target);
    record.target = p.folder + name;
    if (!journal_.noteDone(p.item->key, record))
        return false;
    return renameNoReplace(p.in + QString::fromLocal8Bit(p.tempName), p.in + name);
}

// Renames the copy to the planned name, or the first free "(n)" form of it, noting each name in
// the record before trying it. False with errno set when no name could be given.
bool Copier::nameNew(Pending& p, Done& record) {
    const QString planned = nameOf(p.item->target);
    auto taken = [&p](const QString& name) {
        struct stat st {};
        return ::fstatat(p.dir.fd, QFile::encodeName(name).constData(), &st, AT_SYMLINK_NOFOLLOW) == 0 ||
               errno != ENOENT;
    };
    for (int attempt = 0; attempt < kClaimAttempts; ++attempt) {
        const QString name = taken(planned) ? MakeUniqueFileName(planned, taken) : planned;
        record.target = p.folder + name;
        if (!journal_.noteDone(p.item->key, record))
            return false;
        if (renameNoReplace(p.in + QString::fromLocal8Bit(p.tempName), p.in + name))
            return true;
        if (errno != EEXIST)
            return false;
    }
    errno = EEXIST;
    return false;
}

// Swaps the new file in for the export's own one, if it is still that very file, as it was when
// it was looked at; anything else under the name is put back as it was.
bool Copier::replaceOwn(int dirFd, const QByteArray& temp, const QByteArray& name, const Replacing& own) {
    if (::renameat2(dirFd, temp.constData(), dirFd, name.constData(), RENAME_EXCHANGE) != 0)
        return false;
    Done there;
    if (describeFile(dirFd, temp, there) && there.device == own.now.device && there.inode == own.now.inode &&
        there.targetSize == own.now.targetSize && there.targetModifiedNs == own.now.targetModifiedNs &&
        (own.now.birthNs == 0 || there.birthNs == own.now.birthNs)) {
        ::unlinkat(dirFd, temp.constData(), 0);
        return true;
    }
    ::renameat2(dirFd, temp.constData(), dirFd, name.constData(), RENAME_EXCHANGE);
    return false;
}

} // namespace korvid::exporting::detail
