#include "PictureDecoder.h"

#include "FileIsReady.h"
#include "PictureDecoders.h"

#include <QBuffer>
#include <QFile>
#include <QImageReader>

#include <cerrno>
#include <cstring>

#include <sys/stat.h>
#include <unistd.h>

namespace korvid::picture {

namespace detail {

bool sizeAllowed(qint64 width, qint64 height, QString* error) {
    if (width > 0 && height > 0 && width <= kMaxSide && height <= kMaxSide && width * height <= kMaxPixels)
        return true;
    if (error)
        *error = QStringLiteral("picture of %1 x %2 pixels refused").arg(width).arg(height);
    return false;
}

QImage decodePng(QByteArrayView bytes, QSize box, QString* error) {
    QByteArray data = QByteArray::fromRawData(bytes.data(), bytes.size());
    QBuffer buffer(&data);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer, "png");
    reader.setAutoTransform(true);
    const QSize size = reader.size();
    if (!sizeAllowed(size.width(), size.height(), error))
        return {};
    QImage image;
    if (!reader.read(&image)) {
        if (error)
            *error = QStringLiteral("damaged PNG picture: ") + reader.errorString();
        return {};
    }
    return fitInside(image.convertToFormat(QImage::Format_RGB888), box);
}

} // namespace detail

namespace {

class MemorySource final : public detail::HeifSource {
public:
    explicit MemorySource(QByteArrayView bytes) : bytes_(bytes) {}
    qint64 size() const override { return bytes_.size(); }
    bool read(qint64 at, void* into, qint64 n) const override {
        if (at < 0 || n < 0 || at > bytes_.size() || n > bytes_.size() - at)
            return false;
        if (n > 0) // libheif may ask for nothing, into no buffer
            std::memcpy(into, bytes_.data() + at, size_t(n));
        return true;
    }

private:
    QByteArrayView bytes_;
};

// A HEIF file is read as libheif asks: a tile reads the boxes and its thumbnail's bytes only.
class FileSource final : public detail::HeifSource {
public:
    FileSource(int fd, qint64 size) : fd_(fd), size_(size) {}
    qint64 size() const override { return size_; }
    bool read(qint64 at, void* into, qint64 n) const override {
        if (at < 0 || n < 0 || at > size_ || n > size_ - at)
            return false;
        auto* p = static_cast<char*>(into);
        while (n > 0) {
            const ssize_t got = ::pread(fd_, p, size_t(n), off_t(at));
            if (got < 0 && errno == EINTR)
                continue;
            if (got <= 0)
                return false;
            p += got;
            at += got;
            n -= got;
        }
        return true;
    }

private:
    int fd_;
    qint64 size_;
};

bool hasBrand(QByteArrayView head) {
    static const char* const kBrands[] = {"heic", "heix", "heim", "heis", "hevc", "hevx", "mif1", "msf1"};
    const QByteArrayView major = head.sliced(8, 4);
    for (const char* b : kBrands)
        if (major == QByteArrayView(b, 4))
            return true;
    return false;
}

void setError(QString* error, const QString& text) {
    if (error)
        *error = text;
}

QImage fromFile(const QString& path, QSize box, QString* error) {
    const int fd = openRegularFile(path);
    if (fd < 0) {
        setError(error, QString::fromLocal8Bit(std::strerror(errno)));
        return {};
    }
    struct Close {
        int fd;
        ~Close() { ::close(fd); }
    } closer{fd};
    struct stat st {};
    if (::fstat(fd, &st) != 0) {
        setError(error, QString::fromLocal8Bit(std::strerror(errno)));
        return {};
    }
    if (st.st_size > kMaxFileBytes) {
        setError(error, QStringLiteral("picture file too large"));
        return {};
    }
    FileSource source(fd, st.st_size);
    char head[16] = {};
    const qint64 headSize = std::min<qint64>(sizeof head, st.st_size);
    if (!source.read(0, head, headSize)) {
        setError(error, QString::fromLocal8Bit(std::strerror(errno ? errno : EIO)));
        return {};
    }
    if (formatOf(QByteArrayView(head, headSize)) == Format::Heif)
        return detail::decodeHeif(source, box, error);
    QByteArray bytes;
    try {
        bytes = readWholeFile(fd, path);
    } catch (const std::exception& e) {
        setError(error, QString::fromLocal8Bit(e.what()));
        return {};
    }
    return decodePicture(bytes, box, error);
}

} // namespace

Format formatOf(QByteArrayView head) {
    if (head.size() >= 3 && uchar(head[0]) == 0xff && uchar(head[1]) == 0xd8 && uchar(head[2]) == 0xff)
        return Format::Jpeg;
    if (head.size() >= 8 && head.first(8) == QByteArrayView("\x89PNG\r\n\x1a\n", 8))
        return Format::Png;
    if (head.size() >= 12 && head.sliced(4, 4) == QByteArrayView("ftyp", 4) && hasBrand(head))
        return Format::Heif;
    return Format::Unknown;
}

QImage fitInside(const QImage& image, QSize box) {
    if (image.isNull() || box.isEmpty() || (image.width() <= box.width() && image.height() <= box.height()))
        return image;
    return image.scaled(box, Qt::KeepAspectRatio, Qt::SmoothTransformation);
}

QImage decodePicture(QByteArrayView bytes, QSize box, QString* error) {
    switch (formatOf(bytes.first(std::min<qsizetype>(bytes.size(), 16)))) {
    case Format::Heif:
        return detail::decodeHeif(MemorySource(bytes), box, error);
    case Format::Jpeg:
        return detail::decodeJpeg(bytes, box, error);
    case Format::Png:
        return detail::decodePng(bytes, box, error);
    case Format::Unknown:
        break;
    }
    setError(error, QStringLiteral("not a picture this program can show"));
    return {};
}

QImage tileImage(const QString& path, QSize box, QString* error) {
    return fromFile(path, box.isEmpty() ? QSize(1, 1) : box, error);
}

QImage fullImage(const QString& path, QString* error) {
    return fromFile(path, QSize(), error);
}

} // namespace korvid::picture
