// The photo half of TiPod: finding an image's stored pictures and decoding them into bitmaps.

#include "ChunkReader.h"
#include "FileIsReady.h"
#include "iPodcomponent.h"
#include "PhotoRecords.h"
#include "PlayerPathResolver.h"
#include "ThumbnailDecoders.h"
#include "ThumbnailGeometry.h"
#include "TiPodError.h"

#include <QFileInfo>

#include <cerrno>
#include <cstring>
#include <limits>

#include <sys/stat.h>
#include <unistd.h>

namespace korvid {

using namespace photo;

namespace {

// readImageDetailByIDAndMode adds this to the caller's Mode before comparing it with geometry
// modes, so a Mode of 1 looks for mode 16.
constexpr int32_t kDetailModeOffset = 15;
constexpr int32_t kFullResolutionMode = 1000; // `Mode` 985 in readImageDetailByIDAndMode
// ReadImageByIDAndMode climbs no higher than this mode. readImageDetailByIDAndMode also accepts
// this mode in place of a flagged full-resolution picture.
constexpr int32_t kHighestSearchedMode = 19;
constexpr int kResolverListingLimit = 256; // bounds the directories one cache keeps open
// The byte length of one slot of the 120 x 120 store, its side in pixels and its row stride, as
// ReadImageFrom_120x120 and cameraStoreSlots use them.
constexpr qint64 kCameraSlotBytes = 28828;
constexpr int kCameraSlotSide = 115;
constexpr int kCameraRowBytes = 240;

// The sum is taken in 64 bits and then clamped, so INT32_MAX + 17 stays INT32_MAX instead of
// wrapping to a negative mode.
int32_t addSaturated(int32_t a, int32_t b) {
    return int32_t(std::clamp<qint64>(qint64(a) + b, std::numeric_limits<int32_t>::min(),
                                      std::numeric_limits<int32_t>::max()));
}

// The extension of a colon-form name, dot included; empty when its last part has none.
QString extensionOf(const QString& name) {
    // Scanning backwards stops at the first separator, so a dot in a folder is never taken.
    // ":Thumbs:F3009_1.ithmb" gives ".ithmb", while ":Thumbs.old:F3009_1" gives an empty result.
    for (qsizetype i = name.size() - 1; i >= 0; --i) {
        const QChar c = name[i];
        if (c == QLatin1Char('.'))
            return name.mid(i);
        if (c == QLatin1Char(':') || c == QLatin1Char('/') || c == QLatin1Char('\\'))
            break;
    }
    return {};
}

// Closes a descriptor when it goes.
struct Descriptor {
    // A negative descriptor, which a failed open yields, is kept but never closed. Copying is
    // deleted so that each descriptor is closed once.
    int fd;
    explicit Descriptor(int fd) : fd(fd) {}
    ~Descriptor() {
        if (fd >= 0)
            ::close(fd);
    }
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
};

// Exactly `size` bytes from `offset` of an open thumbnail file, or an empty array when the file
// does not hold them: offsets and sizes come from the database and are checked before reading.
QByteArray readPicture(int fd, qint64 offset, qint64 size) {
    struct stat st {};
    // fstat supplies the current file length, so a bad offset is refused before any buffer is
    // allocated.
    if (fd < 0 || size <= 0 || offset < 0 || ::fstat(fd, &st) != 0)
        return {};
    // The test subtracts instead of adding offset and size, so the check itself cannot overflow.
    // An offset of 100 and a size of 50 in a 120-byte file give an empty result.
    if (offset > st.st_size || size > st.st_size - offset)
        return {};
    QByteArray bytes(qsizetype(size), Qt::Uninitialized);
    qint64 filled = 0;
    // pread may return short, so the loop resumes from the bytes filled and retries on EINTR. End
    // of file or any other error returns empty, so a caller never gets a partial picture.
    while (filled < size) {
        const ssize_t got = ::pread(fd, bytes.data() + filled, size_t(size - filled), offset + filled);
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            return {};
        filled += got;
    }
    return bytes;
}

// At most `limit` bytes from the start of an open file; what a short or failing read gave.
QByteArray readHead(int fd, qint64 limit) {
    QByteArray bytes;
    if (fd < 0)
        return bytes;
    // Unlike readPicture, readHead keeps a short result: the buffer is sized to the limit and then
    // shrunk to the bytes actually read.
    bytes.resize(qsizetype(limit));
    qint64 filled = 0;
    while (filled < limit) {
        const ssize_t got = ::pread(fd, bytes.data() + filled, size_t(limit - filled), filled);
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            break;
        filled += got;
    }
    bytes.resize(qsizetype(filled));
    return bytes;
}

// SysInfo is a few hundred bytes of text, SysInfoExtended a property list of some tens of KiB; a
// model named further in is not believed.
constexpr qint64 kSysInfoLimit = 64 * 1024;
constexpr qint64 kSysInfoExtendedLimit = 1024 * 1024;

} // namespace

// The family is reset first, so an unreadable or unrecognised SysInfo leaves it Unknown. The
// resolver is created here when no database load has made one. The inner block closes SysInfo
// before SysInfoExtended is opened, and the second file is read only when the first names no
// family.
void TiPod::readPhotoPlayerFamily() {
    photoFamily_ = PlayerFamily::Unknown;
    if (!photoResolver_)
        photoResolver_.reset(new PlayerPathResolver);
    {
        const Descriptor file(
            photoResolver_->openFile(ipodlocation, QStringLiteral("iPod_Control/Device/SysInfo")));
        photoFamily_ = playerFamilyOfSysInfo(readHead(file.fd, kSysInfoLimit));
    }
    if (photoFamily_ != PlayerFamily::Unknown)
        return;
    const Descriptor file(
        photoResolver_->openFile(ipodlocation, QStringLiteral("iPod_Control/Device/SysInfoExtended")));
    photoFamily_ = playerFamilyOfSysInfoExtended(readHead(file.fd, kSysInfoExtendedLimit));
}

void TiPod::GetWidthHeightMode(int32_t Size, int32_t& AHeight, int32_t& AWidth, int32_t& AMode) {
    // A size missing from the geometry table sets height, width and mode all to 0.
    const ThumbnailGeometry* g = geometryOfSize(Size);
    AHeight = g ? g->height : 0;
    AWidth = g ? g->width : 0;
    AMode = g ? g->mode : 0;
}

qint64 TiPod::photoImageStart(int32_t ID) const {
    if (PhotoImagesPOSList.isEmpty())
        throw TiPodError(QStringLiteral("No photo database loaded"));
    bool ok = false;
    // An ID absent from the index falls back to entry 0, the first image. Text that is not a
    // number yields start 0. The method throws only when no image list is loaded.
    const qint64 start = PhotoImagesPOSList[photoIndexById_.value(ID, 0)].toLongLong(&ok);
    return ok ? start : 0;
}

int TiPod::openPhotoPlayerFile(const QString& colonName, QString* path) {
    // The resolver is replaced once it holds kResolverListingLimit listings. The name is then put
    // under Photos/ with its separators made slashes, so ":Thumbs:F3009_1.ithmb" becomes
    // "Photos//Thumbs/F3009_1.ithmb".
    if (!photoResolver_ || photoResolver_->listingCount() >= kResolverListingLimit)
        photoResolver_.reset(new PlayerPathResolver);
    QString relative = QStringLiteral("Photos/") + colonName;
    relative.replace(QLatin1Char(':'), QLatin1Char('/'));
    relative.replace(QLatin1Char('\\'), QLatin1Char('/'));
    const int fd = photoResolver_->openFile(ipodlocation, relative);
    // The path is resolved only after a successful open, and only when the caller passed somewhere
    // to put it.
    if (fd >= 0 && path)
        *path = photoResolver_->resolve(ipodlocation, relative);
    return fd;
}

QString TiPod::photoLocalFile(const QString& name) const {
    // The connecter writes its copies under its own spelling of the names ("pdbp.ant").
    const QString folder = FProcessInstalledPath.isEmpty() ? QStringLiteral(".") : FProcessInstalledPath;
    const QString exact =
        folder.endsWith(QLatin1Char('/')) ? folder + name : folder + QLatin1Char('/') + name;
    if (QFileInfo(exact).isFile())
        return exact;
    PlayerPathResolver resolver;
    return resolver.resolve(folder, name);
}

void TiPod::readImageDetailByIDAndMode(int32_t ID, int32_t Mode, QString& APath, int32_t& AOffset,
                                       int32_t& ASize, int32_t& VerticalPadding, int32_t& HorizonPadding) {
    // Widened before the addition, so a Mode near INT32_MAX cannot overflow. A Mode of 985 gives
    // 1000, the full-resolution search.
    const qint64 wanted = qint64(Mode) + kDetailModeOffset;
    try {
        ChunkReader r(PhotoDatabase);
        PictureRecord found;
        const bool hit = forEachImageChild(
            r, photoImageStart(ID), [&](int32_t type, qint64 child, int32_t header, qint64 childEnd) {
                // The flag is reset at every child visited, so after the walk it describes only
                // the last child the walk reached.
                IsiPhoneFullResolution = false;
                if (type == kFullResolutionChild)
                    return false;
                const PictureRecord rec = readPictureRecord(r, child + header, childEnd);
                const ThumbnailGeometry* g = geometryOfSize(rec.size);
                const int32_t mode = g ? g->mode : 0;
                // The paddings are written for every thumbnail child visited, not only the match,
                // so on a miss they hold the last child's values.
                VerticalPadding = r.readUInt16();
                HorizonPadding = r.readUInt16();
                // readPictureRecord leaves the reader at offset 28. Four bytes of paddings and a
                // 12-byte skip put the flag at record offset 44, where photoThumbnails and
                // photoOriginal also read it.
                r.skip(12);
                const uint16_t flag = r.readUInt16();
                bool match = mode == wanted;
                // In the full-resolution search, a child flagged 1 wins, and otherwise the first
                // child of mode 19 does.
                if (wanted == kFullResolutionMode) {
                    IsiPhoneFullResolution = flag == 1;
                    match = IsiPhoneFullResolution || mode == kHighestSearchedMode;
                }
                if (match)
                    found = rec;
                return match;
            });
        // On a miss, APath, AOffset and ASize keep their previous values.
        if (!hit)
            return;
        const QString name = readPictureName(r, found);
        if (IsiPhoneFullResolution)
            iPhoneFullResFileExt = extensionOf(name);
        // ":Thumbs:F3009_1.ithmb" becomes "/Photos/Thumbs/F3009_1.ithmb".
        QString path = QStringLiteral("/Photos") + name;
        path.replace(QLatin1Char(':'), QLatin1Char('/'));
        APath = path;
        AOffset = found.offset;
        ASize = found.size;
    } catch (const TiPodError&) {
        // The results keep what was written before the bad bytes.
    }
}

void TiPod::ReadImageByIDAndMode(int32_t ID, int32_t& Mode, QImage& BitmapRGB, QString& AFile,
                                 bool isCopyorShow) {
    try {
        ChunkReader r(PhotoDatabase);
        const qint64 image = photoImageStart(ID);

        // When both flags are set, a type-5 child whose file opens with a resolved path ends the
        // call with that path in AFile. Mode and the bitmap are left untouched in that case. Any
        // failure on this path falls through to the thumbnail search.
        if (isCopyorShow && BackupFullResulution) {
            QString name;
            const bool hasFull =
                forEachImageChild(r, image, [&](int32_t type, qint64 child, int32_t header, qint64 childEnd) {
                    if (type != kFullResolutionChild)
                        return false;
                    name = readPictureName(r, readPictureRecord(r, child + header, childEnd));
                    return true;
                });
            // Only a regular file on the player is handed on for copying: never a link that could
            // lead off the player, nor a FIFO or device.
            QString full;
            const Descriptor file(hasFull ? openPhotoPlayerFile(name, &full) : -1);
            if (file.fd >= 0 && !full.isEmpty()) {
                AFile = full;
                return;
            }
        }

        // A wanted mode below the table's first starts the search there.
        Mode = std::max(Mode, kFirstMode);
        PictureRecord found;
        const ThumbnailGeometry* g = nullptr;
        // Each pass walks every child looking for the current Mode. Starting at 3 with only mode 5
        // stored takes three walks and leaves Mode at 5. A total miss returns with Mode at
        // kHighestSearchedMode.
        for (;;) {
            const bool hit =
                forEachImageChild(r, image, [&](int32_t type, qint64 child, int32_t header, qint64 childEnd) {
                    if (type == kFullResolutionChild)
                        return false;
                    const PictureRecord rec = readPictureRecord(r, child + header, childEnd);
                    g = geometryOfSize(rec.size);
                    if (!g || g->mode != Mode)
                        return false;
                    found = rec;
                    return true;
                });
            if (hit)
                break;
            if (Mode >= kHighestSearchedMode)
                return;
            ++Mode;
        }

        // The walk has moved the reader on, so it seeks back to record offset 28 to read the
        // paddings.
        r.seek(found.start + 28);
        PhotoThumbnail t;
        t.verticalPadding = r.readUInt16();
        t.horizontalPadding = r.readUInt16();
        t.name = readPictureName(r, found);
        t.offset = found.offset;
        t.size = found.size;
        // g cannot be null here, because a pass matches only when g is set and its mode equals
        // Mode.
        t.mode = g->mode;
        t.format = chooseThumbnailDecode(t.name, found.size, photoFamily_).format;
        decodeStoredPicture(t, false, BitmapRGB);
    } catch (const TiPodError&) {
        // The bitmap and Mode keep what they had reached.
    }
}

bool TiPod::decodeStoredPicture(const PhotoThumbnail& t, bool bySizeTable, QImage& BitmapRGB) {
    // A picture that has neither a chosen format nor a known size is refused before any file is
    // opened.
    if (!t.format && !geometryOfSize(t.size))
        return false;
    const Descriptor store(openPhotoPlayerFile(t.name, nullptr));
    // The read is all or nothing: a store that is missing or too short for offset + size gives an
    // empty picture and false.
    const QByteArray picture = readPicture(store.fd, t.offset, t.size);
    if (picture.isEmpty())
        return false;
    return decodePhotoPicture(picture, t.name, t.size, t.verticalPadding, t.horizontalPadding, photoFamily_,
                              BitmapRGB, bySizeTable);
}

// The lambda always returns false, so every child is visited. Each thumbnail child is collected
// except one flagged 1 at offset 44, in the database's order.
QVector<TiPod::PhotoThumbnail> TiPod::photoThumbnails(int32_t ID) {
    QVector<PhotoThumbnail> out;
    try {
        ChunkReader r(PhotoDatabase);
        forEachImageChild(
            r, photoImageStart(ID), [&](int32_t type, qint64 child, int32_t header, qint64 childEnd) {
                if (type == kFullResolutionChild)
                    return false;
                const PictureRecord rec = readPictureRecord(r, child + header, childEnd);
                PhotoThumbnail t;
                t.verticalPadding = r.readUInt16();
                t.horizontalPadding = r.readUInt16();
                t.recordHeight = r.readUInt16();
                t.recordWidth = r.readUInt16();
                r.skip(8);
                if (r.readUInt16() == 1)
                    return false; // a phone's own original, flagged in a thumbnail record
                t.name = readPictureName(r, rec);
                t.formatNumber = thumbnailFormatNumber(t.name);
                t.offset = rec.offset;
                t.size = rec.size;
                const ThumbnailDecodeChoice choice = chooseThumbnailDecode(t.name, rec.size, photoFamily_);
                t.mode = choice.geometry ? choice.geometry->mode : 0;
                t.format = choice.format;
                out.append(t);
                return false;
            });
    } catch (const TiPodError&) {
        // The thumbnails read before the bad bytes stay.
    }
    return out;
}

// The first child that is either of type 5 (whole) or a thumbnail flagged 1 (not whole) wins.
// Damage clears the result, so the caller never gets a name without its offset.
TiPod::PhotoOriginal TiPod::photoOriginal(int32_t ID) {
    PhotoOriginal out;
    try {
        ChunkReader r(PhotoDatabase);
        forEachImageChild(r, photoImageStart(ID),
                          [&](int32_t type, qint64 child, int32_t header, qint64 childEnd) {
                              const PictureRecord rec = readPictureRecord(r, child + header, childEnd);
                              bool flagged = false;
                              if (type != kFullResolutionChild) {
                                  r.skip(16); // paddings, sizes and two values up to the flag
                                  flagged = r.readUInt16() == 1;
                                  if (!flagged)
                                      return false;
                              }
                              out.name = readPictureName(r, rec);
                              out.offset = rec.offset;
                              out.size = rec.size;
                              out.whole = !flagged;
                              return true;
                          });
    } catch (const TiPodError&) {
        out = {};
    }
    return out;
}

bool TiPod::decodePhotoThumbnail(int32_t ID, int index, QImage& BitmapRGB, bool bySizeTable) {
    // The index counts positions in photoThumbnails' order, and that list is rebuilt on every
    // call.
    const QVector<PhotoThumbnail> all = photoThumbnails(ID);
    if (index < 0 || index >= all.size())
        return false;
    try {
        return decodeStoredPicture(all[index], bySizeTable, BitmapRGB);
    } catch (const TiPodError&) {
        return false;
    }
}

void TiPod::ReadImageFrom_F3004_1(int32_t ID, int32_t& Mode, QImage& BitmapRGB) {
    // A Mode of 1 becomes 16, which is the only mode decoded from this store, with 112-byte rows.
    readTouchStore(ID, Mode, BitmapRGB, 15, QStringLiteral("pdap.ant"), 112, 16);
}

void TiPod::ReadImageFrom_F3009_1(int32_t ID, int32_t& Mode, QImage& BitmapRGB) {
    // A Mode of 1 becomes 18, which is the only mode decoded from this store, with 320-byte rows.
    readTouchStore(ID, Mode, BitmapRGB, 17, QStringLiteral("pdaq.ant"), 320, 18);
}

void TiPod::readTouchStore(int32_t ID, int32_t& Mode, QImage& BitmapRGB, int32_t added, const QString& store,
                           int rowBytes, int32_t decodedMode) {
    // The shifted Mode is written back even when the store is missing or nothing matches.
    Mode = addSaturated(Mode, added);
    try {
        ChunkReader r(PhotoDatabase);
        const qint64 image = photoImageStart(ID);
        const QString path = photoLocalFile(store);
        if (path.isEmpty())
            return;
        const Descriptor file(openRegularFile(path));
        if (!BitmapRGB.isNull())
            setBitmapSize(BitmapRGB, BitmapRGB.width(), BitmapRGB.height());
        forEachImageChild(r, image, [&](int32_t type, qint64 child, int32_t header, qint64 childEnd) {
            if (type == kFullResolutionChild)
                return false;
            const PictureRecord rec = readPictureRecord(r, child + header, childEnd);
            const ThumbnailGeometry* g = geometryOfSize(rec.size);
            if (!g || g->mode != Mode)
                return false;
            const QByteArray picture = readPicture(file.fd, rec.offset, rec.size);
            // A record the store cannot supply ends the walk with the bitmap unresized.
            if (picture.isEmpty())
                return true;
            setBitmapSize(BitmapRGB, g->width, g->height);
            // Other modes leave the bitmap sized and unpainted; the store's rows are only read
            // as far as the picture holds them.
            if (Mode == decodedMode && qint64(g->height) * rowBytes <= picture.size())
                decodeRows555(reinterpret_cast<const uchar*>(picture.constData()), g->width, g->height,
                              rowBytes, BitmapRGB);
            return true;
        });
    } catch (const TiPodError&) {
        // Nothing more to read; the bitmap keeps what was written.
    }
}

int TiPod::cameraStoreSlots() const {
    // The slot count is the file length divided by the slot size, truncated, and capped at
    // INT_MAX. A missing store counts 0 slots.
    const QString path = photoLocalFile(QStringLiteral("Pdst.ant"));
    const qint64 size = path.isEmpty() ? 0 : QFileInfo(path).size();
    return int(std::min<qint64>(size / kCameraSlotBytes, std::numeric_limits<int>::max()));
}

void TiPod::ReadImageFrom_120x120(int32_t ID, QImage& BitmapRGB) {
    const QString path = photoLocalFile(QStringLiteral("Pdst.ant"));
    const Descriptor file(path.isEmpty() ? -1 : openRegularFile(path));
    if (file.fd < 0) {
        // A missing store reports ENOENT under the install path + "Pdst.ant". A failed open
        // reports the errno it left.
        const int code = path.isEmpty() ? ENOENT : errno;
        throw TiPodError(QStringLiteral("Cannot open file \"%1\". %2")
                             .arg(path.isEmpty() ? FProcessInstalledPath + QStringLiteral("Pdst.ant") : path,
                                  QString::fromLocal8Bit(std::strerror(code))));
    }
    // Slot ID lies at ID times the slot size. A negative ID, or a slot past the file's end, reads
    // empty and throws "Stream read error".
    const QByteArray slot = readPicture(file.fd, qint64(ID) * kCameraSlotBytes, kCameraSlotBytes);
    if (slot.size() != kCameraSlotBytes)
        throw TiPodError(QStringLiteral("Stream read error"));
    setBitmapSize(BitmapRGB, kCameraSlotSide, kCameraSlotSide);
    decodeRows555(reinterpret_cast<const uchar*>(slot.constData()), kCameraSlotSide, kCameraSlotSide,
                  kCameraRowBytes, BitmapRGB);
}

} // namespace korvid
