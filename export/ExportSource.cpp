/*
 * Reads a player's music database and song files, either from a player mounted as a folder or from
 * a disk image of a Mac-formatted volume, behind the ExportSource interface. ExportSource::open
 * picks the kind: a folder gets DriveSource, and anything else is tried as an image and gets
 * ImageSource. Both load the library, stat a colon path, open it as a SourceFile read front to
 * back, and read a byte range. The database is loaded from a temporary copy of its bytes, never
 * from the player's own path. readWhole and the base readRange are built only on stat and open, so
 * they work for any source, while both sources also give their own direct readRange.
 */
#include "ExportSource.h"

#include "DriveSession.h"
#include "FileIsReady.h"
#include "HfsError.h"
#include "PlayerPathResolver.h"
#include "TiPodError.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QTemporaryDir>

#include <cerrno>
#include <cstring>
#include <stdexcept>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace korvid::exporting {

namespace {

// Turns a message into a std::runtime_error; being noreturn, a caller needs no return value after
// a failed check.
[[noreturn]] void fail(const QString& message) {
    throw std::runtime_error(message.toStdString());
}

// Loads database bytes through a private copy: the load reads a path, and the player's own file
// must not be followed as a path (it could be a link out of the player).
void loadFromBytes(TiPod& ipod, const QByteArray& bytes, bool compressed) {
    // The temporary folder and the copy inside it are removed when this function returns or
    // throws.
    QTemporaryDir dir;
    if (!dir.isValid())
        fail(QStringLiteral("cannot make a temporary folder: ") + dir.errorString());
    // The copy takes the name of the file it stands for; the compressed one goes to loadtunes, the
    // other to loadtunes_b30.
    const QString path = dir.filePath(compressed ? QStringLiteral("iTunesCDB") : QStringLiteral("iTunesDB"));
    QFile file(path);
    // A short write or a failed flush fails here, so a half-written copy is never loaded as a
    // broken database.
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.flush())
        fail(QStringLiteral("cannot write a temporary copy of the database: ") + file.errorString());
    file.close();
    QString error;
    // Errors sent to the reporter and thrown exceptions both end up in `error`, the last one
    // winning; the reporter is cleared afterwards so the lambda never outlives the local it
    // captures.
    ipod.setErrorReporter([&error](const QString& text) { error = text; });
    try {
        if (compressed)
            ipod.loadtunes(path);
        else
            ipod.loadtunes_b30(path);
    } catch (const std::exception& e) {
        error = QString::fromLocal8Bit(e.what());
    }
    ipod.setErrorReporter({});
    // The temporary path is replaced in the message, so the user is not shown a folder that no
    // longer exists.
    if (!error.isEmpty())
        fail(QStringLiteral("cannot read the music database: ") +
             error.replace(path, QStringLiteral("database")));
}

// Bytes of an open file, checked against its size first: offsets and sizes come from a database.
QByteArray readAt(int fd, qint64 offset, qint64 size, QString& error) {
    // The check `size > st_size - offset` avoids overflowing offset + size: for a 100-byte file,
    // offset 90 and size 20 give 20 > 10 and are refused.
    struct stat st {};
    if (::fstat(fd, &st) != 0 || offset < 0 || size < 0 || offset > st.st_size ||
        size > st.st_size - offset) {
        error = QStringLiteral("the picture lies outside its file on the player");
        return {};
    }
    QByteArray bytes(qsizetype(size), Qt::Uninitialized);
    qint64 done = 0;
    // A short read goes on from where it stopped and EINTR is retried; a read of zero means the
    // file shrank since fstat.
    while (done < size) {
        const ssize_t n = ::pread(fd, bytes.data() + done, size_t(size - done), off_t(offset + done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            error = n < 0 ? QStringLiteral("read error: ") + QString::fromLocal8Bit(std::strerror(errno))
                          : QStringLiteral("the file on the player ended early");
            return {};
        }
        done += n;
    }
    return bytes;
}

// ":A:B:c.mp3" becomes "A/B/c.mp3"; leading slashes are dropped so the path is relative to the
// volume's root.
QString colonToSlash(const QString& colonPath) {
    QString path = colonPath;
    path.replace(QLatin1Char(':'), QLatin1Char('/'));
    while (path.startsWith(QLatin1Char('/')))
        path.remove(0, 1);
    return path;
}

// Owns the descriptor, closing it when destroyed; size and modification time are fixed when the
// file is opened.
class FdFile : public SourceFile {
public:
    FdFile(int fd, qint64 size, qint64 modified) : fd_(fd), size_(size), modified_(modified) {}
    ~FdFile() override { ::close(fd_); }
    qint64 size() const override { return size_; }
    qint64 modified() const override { return modified_; }
    qint64 read(char* buffer, qint64 max) override {
        // A file that grows while it is read is read to its size at open plus one byte, so the
        // copy ends as a size mismatch rather than going on for ever.
        max = std::min(max, size_ + 1 - done_);
        // Once done_ reaches size_ + 1 every call returns 0: for a 100-byte file one extra byte
        // may be read, done_ becomes 101, and the next call ends the file.
        if (max <= 0)
            return 0;
        for (;;) {
            const ssize_t n = ::read(fd_, buffer, size_t(max));
            if (n < 0 && errno == EINTR)
                continue;
            if (n < 0)
                throw std::runtime_error(std::string("read error: ") + std::strerror(errno));
            done_ += n;
            return n;
        }
    }

private:
    int fd_;
    qint64 size_;
    qint64 modified_;
    qint64 done_ = 0;
};

// A player mounted as a folder; every path below root_ is found and opened through resolver_.
class DriveSource : public ExportSource {
public:
    explicit DriveSource(const QString& root) : root_(QDir::cleanPath(root)) {}

    void loadLibrary(TiPod& ipod) override {
        // The compressed database is tried first; the first that opens is loaded, and with neither
        // the load fails.
        for (const bool compressed : {true, false}) {
            const QString relative = compressed ? QStringLiteral("iPod_Control/iTunes/iTunesCDB")
                                                : QStringLiteral("iPod_Control/iTunes/iTunesDB");
            const int fd = resolver_.openFile(root_, relative);
            if (fd < 0)
                continue;
            QByteArray bytes;
            // The descriptor is closed on both paths, after a whole read and before a failed read
            // is reported.
            try {
                bytes = readWholeFile(fd, relative);
                ::close(fd);
            } catch (const std::exception& e) {
                ::close(fd);
                fail(QStringLiteral("cannot read %1: %2").arg(relative, QString::fromLocal8Bit(e.what())));
            }
            ipod.setDrive(root_);
            loadFromBytes(ipod, bytes, compressed);
            return;
        }
        fail(QStringLiteral("no music database (iPod_Control/iTunes/iTunesDB) in ") + root_);
    }

    std::unique_ptr<SourceFile> open(const QString& colonPath, QString& error) override {
        const auto at = resolver_.locate(root_, colonPath, QLatin1Char(':'));
        const int fd = PlayerPathResolver::openRegular(at);
        if (fd < 0) {
            // errno is read straight after the failed open, so a missing file reads differently
            // from any other error.
            error = errno == ENOENT
                        ? QStringLiteral("not found on the player")
                        : QStringLiteral("cannot open: ") + QString::fromLocal8Bit(std::strerror(errno));
            return nullptr;
        }
        struct stat st {};
        ::fstat(fd, &st);
        // Only whole seconds of the modification time are kept, the same unit stat gives, so the
        // two agree on an unchanged file.
        return std::make_unique<FdFile>(fd, qint64(st.st_size), qint64(st.st_mtim.tv_sec));
    }

    bool stat(const QString& colonPath, qint64& size, qint64& modified) override {
        const auto at = resolver_.locate(root_, colonPath, QLatin1Char(':'));
        struct stat st {};
        // A missing entry, an empty name, a link (not followed) or anything but a plain file gives
        // false, and size and modified are then left as they were.
        if (!at.found() || at.name.isEmpty() ||
            ::fstatat(at.dirFd, at.name.constData(), &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(st.st_mode))
            return false;
        size = qint64(st.st_size);
        modified = qint64(st.st_mtim.tv_sec);
        return true;
    }

    QString location() const override { return root_; }

    QByteArray readRange(const QString& colonPath, qint64 offset, qint64 size, QString& error) override {
        // One file stays open: a different path closes the old one first. A failed open leaves
        // open_ empty with openPath_ set, so further reads of that path fail at once without
        // another open.
        if (colonPath != openPath_) {
            open_.reset();
            openPath_ = colonPath;
            const int fd =
                PlayerPathResolver::openRegular(resolver_.locate(root_, colonPath, QLatin1Char(':')));
            if (fd >= 0)
                open_ = std::make_unique<OpenFile>(fd);
        }
        if (!open_) {
            error = QStringLiteral("not found on the player");
            return {};
        }
        return readAt(open_->fd, offset, size, error);
    }

private:
    // Closes the cached descriptor when readRange moves to another file or the source goes.
    struct OpenFile {
        int fd;
        explicit OpenFile(int fd) : fd(fd) {}
        ~OpenFile() { ::close(fd); }
    };

    QString root_;
    PlayerPathResolver resolver_;
    // A store is read a picture at a time: the file last read stays open.
    QString openPath_;
    std::unique_ptr<OpenFile> open_;
};

// Reads a file's data fork from the image in order; volume_ is a reference into the ImageSource's
// session, which must outlive this file.
class ForkFile : public SourceFile {
public:
    ForkFile(const extractor::HfsVolume& volume, extractor::Fork fork, qint64 modified)
        : volume_(volume), fork_(std::move(fork)), modified_(modified) {}
    qint64 size() const override { return qint64(fork_.logicalSize); }
    qint64 modified() const override { return modified_; }
    qint64 read(char* buffer, qint64 max) override {
        // Reads end at the fork's logical size; errors from readFork pass to the caller.
        const qint64 n = std::min<qint64>(max, size() - done_);
        if (n <= 0)
            return 0;
        volume_.readFork(fork_, uint64_t(done_), reinterpret_cast<uint8_t*>(buffer), size_t(n));
        done_ += n;
        return n;
    }

private:
    const extractor::HfsVolume& volume_;
    extractor::Fork fork_;
    qint64 modified_;
    qint64 done_ = 0;
};

// Names on the volume are composed and compared without regard to case, as the player does.
QString foldedPath(const QString& path) {
    // Composed and decomposed forms of the same accented name, in any case, give one key.
    return path.normalized(QString::NormalizationForm_C).toCaseFolded();
}

class ImageSource : public ExportSource {
public:
    // Every catalog entry that is not a folder is indexed by its folded path; when two paths fold
    // alike, QHash::insert keeps the later entry.
    explicit ImageSource(const QString& image) : image_(image) {
        session_ = extractor::DriveSession::open(std::make_unique<extractor::FileSource>(image));
        for (size_t i = 0; i < session_.catalog.entries.size(); ++i) {
            const auto& entry = session_.catalog.entries[i];
            if (!entry.folder)
                byPath_.insert(foldedPath(entry.path), i);
        }
    }

    void loadLibrary(TiPod& ipod) override {
        for (const bool compressed : {true, false}) {
            const QString path = compressed ? QStringLiteral("iPod_Control/iTunes/iTunesCDB")
                                            : QStringLiteral("iPod_Control/iTunes/iTunesDB");
            const auto* entry = find(path);
            if (!entry)
                continue;
            // The size from the catalog is checked before the buffer is made, so an absurd size
            // never becomes an allocation.
            if (entry->size > uint64_t(kMaxWholeFileBytes))
                fail(QStringLiteral("the music database is larger than any player's"));
            QByteArray bytes(qsizetype(entry->size), Qt::Uninitialized);
            const auto fork =
                session_.volume->fork(entry->dataFork.data(), entry->dataFork.size(), entry->forkOwner);
            session_.volume->readFork(fork, 0, reinterpret_cast<uint8_t*>(bytes.data()),
                                      size_t(bytes.size()));
            loadFromBytes(ipod, bytes, compressed);
            return;
        }
        fail(QStringLiteral("no music database (iPod_Control/iTunes/iTunesDB) on the image ") + image_);
    }

    std::unique_ptr<SourceFile> open(const QString& colonPath, QString& error) override {
        // Colon paths become slash paths, then find folds them to match the index.
        const auto* entry = find(colonToSlash(colonPath));
        if (!entry) {
            error = QStringLiteral("not found on the player");
            return nullptr;
        }
        try {
            auto fork =
                session_.volume->fork(entry->dataFork.data(), entry->dataFork.size(), entry->forkOwner);
            return std::make_unique<ForkFile>(*session_.volume, std::move(fork), entry->modified);
        } catch (const std::exception& e) {
            error = QString::fromLocal8Bit(e.what());
            return nullptr;
        }
    }

    bool stat(const QString& colonPath, qint64& size, qint64& modified) override {
        const auto* entry = find(colonToSlash(colonPath));
        if (!entry)
            return false;
        size = qint64(entry->size);
        modified = entry->modified;
        return true;
    }

    QString location() const override { return image_; }

    QByteArray readRange(const QString& colonPath, qint64 offset, qint64 size, QString& error) override {
        const auto* entry = find(colonToSlash(colonPath));
        if (!entry) {
            error = QStringLiteral("not found on the player");
            return {};
        }
        // Negatives are refused before the unsigned casts; the subtraction keeps the bound free of
        // overflow, as in readAt.
        if (offset < 0 || size < 0 || uint64_t(offset) > entry->size ||
            uint64_t(size) > entry->size - uint64_t(offset)) {
            error = QStringLiteral("the picture lies outside its file on the player");
            return {};
        }
        try {
            const auto fork =
                session_.volume->fork(entry->dataFork.data(), entry->dataFork.size(), entry->forkOwner);
            QByteArray bytes(qsizetype(size), Qt::Uninitialized);
            session_.volume->readFork(fork, uint64_t(offset), reinterpret_cast<uint8_t*>(bytes.data()),
                                      size_t(size));
            return bytes;
        } catch (const std::exception& e) {
            error = QString::fromLocal8Bit(e.what());
            return {};
        }
    }

private:
    // The pointer points into session_'s catalog and stays valid as long as this source does.
    const extractor::CatalogEntry* find(const QString& path) const {
        const auto it = byPath_.constFind(foldedPath(path));
        return it == byPath_.constEnd() ? nullptr : &session_.catalog.entries[*it];
    }

    QString image_;
    extractor::DriveSession session_;
    QHash<QString, size_t> byPath_;
};

} // namespace

// The size from stat is read in full, with the stop check before each read; `missing` becomes true
// only when stat fails, and a size above `limit` is refused before any buffer is made.
QByteArray ExportSource::readWhole(const QString& colonPath, qint64 limit, QString& error, bool* missing) {
    qint64 size = 0, modified = 0;
    if (missing)
        *missing = false;
    if (!stat(colonPath, size, modified)) {
        if (missing)
            *missing = true;
        error = QStringLiteral("not found on the player");
        return {};
    }
    if (size > limit) {
        error = QStringLiteral("larger than any player's");
        return {};
    }
    std::unique_ptr<SourceFile> file = open(colonPath, error);
    if (!file)
        return {};
    QByteArray bytes(qsizetype(size), Qt::Uninitialized);
    qint64 got = 0;
    try {
        while (got < size) {
            if (stopping()) {
                error = QStringLiteral("stopped");
                return {};
            }
            const qint64 n = file->read(bytes.data() + got, size - got);
            // A read of zero before `size` bytes means the file shrank; the check after the loop
            // reports it.
            if (n == 0)
                break;
            got += n;
        }
    } catch (const std::exception& e) {
        error = QString::fromLocal8Bit(e.what());
        return {};
    }
    if (got != size) {
        error = QStringLiteral("the file ended early");
        return {};
    }
    return bytes;
}

// SourceFile reads only in order, so the bytes before `offset` are read and thrown away; the
// buffer is at most 1 MiB, and a 100-byte range at offset 3 MiB is reached in 100-byte reads.
QByteArray ExportSource::readRange(const QString& colonPath, qint64 offset, qint64 size, QString& error) {
    std::unique_ptr<SourceFile> file = open(colonPath, error);
    if (!file)
        return {};
    if (offset < 0 || size < 0 || offset > file->size() || size > file->size() - offset) {
        error = QStringLiteral("the picture lies outside its file on the player");
        return {};
    }
    QByteArray bytes(qsizetype(std::min<qint64>(size, 1 << 20)), Qt::Uninitialized);
    QByteArray out;
    qint64 at = 0;
    try {
        while (at < offset + size) {
            const qint64 n = file->read(bytes.data(), std::min<qint64>(bytes.size(), offset + size - at));
            if (n == 0)
                break;
            // Only the part of this chunk at or after `offset` is kept: with offset 250, a
            // 100-byte chunk at 200 gives from = 250, so its last 50 bytes are appended.
            const qint64 from = std::max<qint64>(at, offset);
            if (at + n > from)
                out.append(bytes.constData() + (from - at), qsizetype(at + n - from));
            at += n;
        }
    } catch (const std::exception& e) {
        error = QString::fromLocal8Bit(e.what());
        return {};
    }
    // Fewer bytes than asked means the file ended before the range did.
    if (out.size() != size) {
        error = QStringLiteral("the file on the player ended early");
        return {};
    }
    return out;
}

// A missing path fails, a folder is read as a mounted player, and anything else is read as an
// image; HfsError becomes a message naming the path, while other exceptions pass through.
std::unique_ptr<ExportSource> ExportSource::open(const QString& path) {
    const QFileInfo info(path);
    if (!info.exists())
        fail(QStringLiteral("no such folder or image: ") + path);
    if (info.isDir())
        return std::make_unique<DriveSource>(info.absoluteFilePath());
    try {
        return std::make_unique<ImageSource>(info.absoluteFilePath());
    } catch (const extractor::HfsError& e) {
        fail(QStringLiteral("%1 is not a readable Mac-formatted player image: %2")
                 .arg(path, QString::fromLocal8Bit(e.what())));
    }
}

} // namespace korvid::exporting
