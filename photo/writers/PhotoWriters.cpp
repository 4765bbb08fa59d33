#include "PhotoWriters.h"

#include "FileNames.h"
#include "ImageEncoding.h"
#include "ReplacingFile.h"

#include <QFile>
#include <QScopeGuard>

#include <algorithm>
#include <cerrno>
#include <memory>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace photo {

namespace {

constexpr qsizetype kMaxNameBytes = 255;
// An extension longer than this is no file type worth keeping whole when a name must be cut.
constexpr qsizetype kMaxKeptExtensionBytes = 32;
// Reads from a player go in large blocks: many small reads cost far more than the memory.
constexpr qint64 kCopyBlock = 1 << 20;
// One in-kernel copy call at a time never asks for more than this, so a stop stays prompt.
constexpr qint64 kRangeStep = 64 << 20;

void setError(QString* error, const QString& text) {
    if (error)
        *error = text;
}

// The first characters of `text` that fit in `budget` UTF-8 bytes, never parting a surrogate pair.
QString leadingUtf8(const QString& text, qsizetype budget) {
    qsizetype bytes = 0;
    qsizetype end = 0;
    while (end < text.size()) {
        const bool pair = text[end].isHighSurrogate() && end + 1 < text.size();
        const qsizetype width = pair ? 2 : 1;
        const qsizetype cost = QStringView(text).mid(end, width).toUtf8().size();
        if (bytes + cost > budget)
            break;
        bytes += cost;
        end += width;
    }
    return text.left(end);
}

bool fallBackFromRangeCopy(int err) {
    return err == EXDEV || err == EINVAL || err == ENOSYS || err == EOPNOTSUPP || err == ENOTSUP ||
           err == EBADF || err == EPERM;
}

} // namespace

QString plainFileName(const QString& name) {
    const QString plain = suite::withoutUnsafeNameChars(name);
    if (plain.isEmpty() || plain == QLatin1String(".") || plain == QLatin1String(".."))
        return {};
    if (plain.toUtf8().size() <= kMaxNameBytes)
        return plain;
    const qsizetype dot = plain.lastIndexOf(QLatin1Char('.'));
    QString extension = dot > 0 ? plain.mid(dot) : QString();
    if (extension.toUtf8().size() > kMaxKeptExtensionBytes)
        extension.clear();
    const QString stem = extension.isEmpty() ? plain : plain.left(dot);
    return leadingUtf8(stem, kMaxNameBytes - extension.toUtf8().size()) + extension;
}

namespace {

bool writeImage(const QImage& bitmap, ImageFileFormat format, const QString& target, QString* error,
                int jpegQuality, QString* keptAs) {
    QString failure;
    QByteArray bytes;
    bool encoded = false;
    switch (format) {
    case ImageFileFormat::Jpeg:
        encoded = detail::encodeJpeg(bitmap, jpegQuality, bytes, failure);
        break;
    case ImageFileFormat::Bmp:
        encoded = detail::encodeBmp(bitmap, bytes, failure);
        break;
    }
    if (!encoded) {
        if (failure.isEmpty())
            failure = QStringLiteral("unknown file format %1").arg(static_cast<int>(format));
        setError(error, QStringLiteral("Cannot write \"%1\": %2").arg(target, failure));
        return false;
    }
    detail::ReplacingFile file;
    if (!file.open(target, failure) || !file.write(bytes.constData(), bytes.size(), failure) ||
        !file.commit(failure, keptAs)) {
        setError(error, failure);
        return false;
    }
    return true;
}

bool copyFile(const QString& source, const QString& target, QString* error, QString* keptAs) {
    const auto sourceFailure = [&](const QString& why) {
        setError(error, QStringLiteral("Cannot copy \"%1\": %2").arg(source, why));
        return false;
    };
    // No link is followed at the last step and no FIFO or device can block the open; what is
    // not a regular file is refused before a byte is read.
    const int in = ::open(QFile::encodeName(source).constData(),
                          O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (in < 0)
        return sourceFailure(errno == ELOOP ? QStringLiteral("it is a symbolic link")
                                            : qt_error_string(errno));
    const auto closeSource = qScopeGuard([in] { ::close(in); });
    struct stat st {};
    if (::fstat(in, &st) != 0)
        return sourceFailure(qt_error_string(errno));
    if (!S_ISREG(st.st_mode))
        return sourceFailure(QStringLiteral("not a regular file"));

    QString failure;
    detail::ReplacingFile out;
    if (!out.open(target, failure)) {
        setError(error, failure);
        return false;
    }
    // The size seen at the open bounds the work; a file that changes meanwhile is no copy.
    qint64 left = st.st_size;
    bool inKernel = true;
    std::unique_ptr<char[]> block;
    while (left > 0) {
        if (inKernel) {
            const ssize_t n = ::copy_file_range(in, nullptr, out.descriptor(), nullptr,
                                                static_cast<size_t>(std::min(left, kRangeStep)), 0);
            if (n > 0) {
                left -= n;
                continue;
            }
            if (n < 0 && errno == EINTR)
                continue;
            if (n < 0 && !fallBackFromRangeCopy(errno)) {
                setError(error, QStringLiteral("Cannot copy \"%1\" to \"%2\": %3")
                                    .arg(source, target, qt_error_string(errno)));
                return false;
            }
            // Unsupported here, or an early end: plain reads say which.
            inKernel = false;
            block = std::make_unique<char[]>(static_cast<size_t>(kCopyBlock));
            continue;
        }
        const ssize_t n = ::read(in, block.get(), static_cast<size_t>(std::min(left, kCopyBlock)));
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return sourceFailure(qt_error_string(errno));
        if (n == 0)
            return sourceFailure(QStringLiteral("the file became shorter while it was copied"));
        if (!out.write(block.get(), n, failure)) {
            setError(error, failure);
            return false;
        }
        left -= n;
    }
    char probe = 0;
    ssize_t more = 0;
    do
        more = ::read(in, &probe, 1);
    while (more < 0 && errno == EINTR);
    if (more < 0)
        return sourceFailure(qt_error_string(errno));
    if (more > 0)
        return sourceFailure(QStringLiteral("the file grew while it was copied"));
    if (!out.commit(failure, keptAs)) {
        setError(error, failure);
        return false;
    }
    return true;
}

} // namespace

bool writeImageFile(const QImage& bitmap, ImageFileFormat format, const QString& target, QString* error,
                    int jpegQuality) {
    return writeImage(bitmap, format, target, error, jpegQuality, nullptr);
}

bool copyFileReplacing(const QString& source, const QString& target, QString* error) {
    return copyFile(source, target, error, nullptr);
}

bool writeImageFileKeeping(const QImage& bitmap, ImageFileFormat format, QString& target, QString* error,
                           int jpegQuality) {
    return writeImage(bitmap, format, target, error, jpegQuality, &target);
}

bool copyFileKeeping(const QString& source, QString& target, QString* error) {
    return copyFile(source, target, error, &target);
}

} // namespace photo
