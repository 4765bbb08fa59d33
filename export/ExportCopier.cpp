#include "ExportCopier.h"

#include "SafeFiles.h"

#include <QFile>
#include <QRandomGenerator>

#include <xxhash.h>

#include <algorithm>
#include <cstring>

#include <fcntl.h>
#include <stdio.h>

namespace korvid::exporting::detail {

namespace {

// Writeback of a copy is started every this many bytes, so that its flush has little left to do.
constexpr qint64 kWritebackStep = qint64(8) << 20;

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

FileResult Copier::write(const ExportItem& item, FileResult result, std::optional<Done> previous,
                         std::unique_ptr<Pending>& pending, const std::function<void(qint64)>& onBytes) {
    QString error;
    const QString folder = result.target.left(result.target.lastIndexOf(QLatin1Char('/')) + 1);
    Fd dir = openFolder(destFd_, folder, true, error);
    if (dir.fd < 0) {
        result.reason = error;
        return result;
    }
    const QString in = pathIn(dir.fd);

    std::unique_ptr<SourceFile> file;
    if (item.isPlaylist())
        file = std::make_unique<MemoryFile>(item.content);
    else
        file = source_.open(item.source, error);
    if (!file) {
        result.reason = error;
        return result;
    }

    const QString temp = QLatin1String(kTempPrefix) +
                         QString::number(QRandomGenerator::system()->generate64(), 16) +
                         QLatin1String(kTempSuffix);
    journal_.noteTemporary(folder + temp);
    QString tempPath = in + temp;
    Fd out(createNewFile(tempPath));
    if (out.fd < 0) {
        result.reason = QStringLiteral("cannot create a file in %1: %2")
                            .arg(folder.isEmpty() ? QStringLiteral(".") : folder, systemError());
        return result;
    }
    const QByteArray tempName = QFile::encodeName(tempPath.mid(in.size()));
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
                result.reason = QStringLiteral("write error: ") + systemError();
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
    pending->previous = std::move(previous);
    pending->dir = std::move(dir);
    pending->folder = folder;
    pending->in = in;
    pending->tempName = tempName;
    pending->out = std::move(out);
    pending->sourceHash = XXH3_64bits_digest(state.get());
    pending->expected = expected;
    pending->sourceModified = file->modified();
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
        discard();
        result.reason = p.error;
        return result;
    }
    const QString name = nameOf(result.target);
    const QByteArray encodedName = QFile::encodeName(name);

    // An unrecorded file already under the name that holds these very bytes is this song
    // from a run cut off between placing it and recording it.
    struct stat there {};
    bool adopted = false;
    if (!p.previous && ::fstatat(dirFd, encodedName.constData(), &there, AT_SYMLINK_NOFOLLOW) == 0 &&
        S_ISREG(there.st_mode) && qint64(there.st_size) == p.expected) {
        Fd existing(::openat(dirFd, encodedName.constData(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK));
        quint64 h = 0;
        qint64 s = 0;
        adopted =
            existing.fd >= 0 && hashFile(existing.fd, buffer_, h, s) && s == p.expected && h == p.sourceHash;
        if (adopted)
            discard();
    }

    QString placed = p.in + name;
    if (!adopted && !(p.previous && replaceOwn(dirFd, p.tempName, encodedName, *p.previous))) {
        if (!renameWithoutReplacing(p.in + QString::fromLocal8Bit(p.tempName), placed)) {
            result.reason = QStringLiteral("cannot put the file in place: ") + systemError();
            discard();
            return result;
        }
    }
    const QString finalName = placed.mid(p.in.size());
    result.target = p.folder + finalName;

    struct stat st {};
    const QByteArray encodedFinal = QFile::encodeName(finalName);
    if (::fstatat(dirFd, encodedFinal.constData(), &st, AT_SYMLINK_NOFOLLOW) == 0) {
        Done d;
        d.target = result.target;
        d.sourceSize = p.expected;
        d.sourceModified = p.sourceModified;
        d.hash = p.sourceHash;
        d.targetSize = qint64(st.st_size);
        d.targetModifiedNs = mtimeNs(st);
        d.device = quint64(st.st_dev);
        d.inode = quint64(st.st_ino);
        d.birthNs = birthNs(dirFd, encodedFinal.constData());
        journal_.noteDone(p.item->key, d);
    }
    result.status = adopted ? FileResult::UpToDate : FileResult::Copied;
    result.bytes = adopted ? 0 : p.expected;
    return result;
}

// Swaps the new file in for the one an earlier run wrote there, if it is still that file;
// anything else under the name is put back as it was.
bool Copier::replaceOwn(int dirFd, const QByteArray& temp, const QByteArray& name, const Done& previous) {
    if (::renameat2(dirFd, temp.constData(), dirFd, name.constData(), RENAME_EXCHANGE) != 0)
        return false;
    struct stat st {};
    if (::fstatat(dirFd, temp.constData(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(st.st_mode) &&
        quint64(st.st_dev) == previous.device && quint64(st.st_ino) == previous.inode &&
        sameBirth(previous, dirFd, temp.constData())) {
        ::unlinkat(dirFd, temp.constData(), 0);
        return true;
    }
    ::renameat2(dirFd, temp.constData(), dirFd, name.constData(), RENAME_EXCHANGE);
    return false;
}

} // namespace korvid::exporting::detail
