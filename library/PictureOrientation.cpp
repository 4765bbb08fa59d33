#include "PictureOrientation.h"

#include <QTransform>

#include <cstring>

namespace korvid::picture {

namespace {

constexpr quint16 kOrientationTag = 0x0112;
constexpr quint16 kShort = 3;

class TiffReader {
public:
    TiffReader(const uchar* data, qsizetype size, bool bigEndian)
        : data_(data), size_(size), bigEndian_(bigEndian) {}
    bool has(qint64 at, qint64 n) const { return at >= 0 && n >= 0 && at <= size_ && n <= size_ - at; }
    quint16 u16(qint64 at) const {
        return bigEndian_ ? quint16(data_[at] << 8 | data_[at + 1]) : quint16(data_[at + 1] << 8 | data_[at]);
    }
    quint32 u32(qint64 at) const {
        return bigEndian_ ? quint32(data_[at]) << 24 | quint32(data_[at + 1]) << 16 |
                                quint32(data_[at + 2]) << 8 | quint32(data_[at + 3])
                          : quint32(data_[at + 3]) << 24 | quint32(data_[at + 2]) << 16 |
                                quint32(data_[at + 1]) << 8 | quint32(data_[at]);
    }

private:
    const uchar* data_;
    qsizetype size_;
    bool bigEndian_;
};

} // namespace

int exifOrientation(QByteArrayView exif) {
    // Only the first directory (IFD0) holds the picture's orientation.
    if (exif.size() < 6 || std::memcmp(exif.data(), "Exif\0\0", 6) != 0)
        return 1;
    const auto* tiff = reinterpret_cast<const uchar*>(exif.data()) + 6;
    const qsizetype size = exif.size() - 6;
    if (size < 8)
        return 1;
    bool bigEndian = false;
    if (tiff[0] == 'M' && tiff[1] == 'M')
        bigEndian = true;
    else if (!(tiff[0] == 'I' && tiff[1] == 'I'))
        return 1;
    const TiffReader r(tiff, size, bigEndian);
    if (r.u16(2) != 42)
        return 1;
    const qint64 ifd = r.u32(4);
    if (!r.has(ifd, 2))
        return 1;
    const int count = r.u16(ifd);
    for (int i = 0; i < count; ++i) {
        const qint64 entry = ifd + 2 + qint64(i) * 12;
        if (!r.has(entry, 12))
            return 1;
        if (r.u16(entry) != kOrientationTag)
            continue;
        if (r.u16(entry + 2) != kShort || r.u32(entry + 4) != 1)
            return 1;
        const int value = r.u16(entry + 8);
        return value >= 1 && value <= 8 ? value : 1;
    }
    return 1;
}

QImage applyOrientation(const QImage& stored, int orientation) {
    switch (orientation) {
    case 2:
        return stored.mirrored(true, false);
    case 3:
        return stored.mirrored(true, true);
    case 4:
        return stored.mirrored(false, true);
    case 5: // mirrored along the main diagonal
        return stored.transformed(QTransform().rotate(90)).mirrored(true, false);
    case 6:
        return stored.transformed(QTransform().rotate(90));
    case 7:
        return stored.transformed(QTransform().rotate(-90)).mirrored(true, false);
    case 8:
        return stored.transformed(QTransform().rotate(-90));
    default:
        return stored;
    }
}

} // namespace korvid::picture
