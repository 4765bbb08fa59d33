#pragma once

// A photo library written and read back by libgpod, for cross-checks and the benchmarks.

#include <QImage>
#include <QString>
#include <QStringList>
#include <QVector>

#include <cstdint>
#include <memory>

struct _Itdb_PhotoDB; // libgpod's parsed database
struct _GdkPixbuf;
struct _GError;

namespace korvid::peer {

struct GpodAlbum {
    QString name;
    QVector<uint32_t> ids;
};

struct GpodPhoto {
    uint32_t id = 0;
    QVector<QImage> thumbnails; // libgpod's own decode of every stored thumbnail, RGB888
};

struct GpodLibrary {
    QVector<GpodAlbum> albums; // the master album first, as libgpod keeps it
    QVector<GpodPhoto> photos;
};

// A picture libgpod decoded, as RGB888; and the text of libgpod's error, which is freed.
QImage gpodImage(::_GdkPixbuf* pixbuf);
QString takeGpodError(::_GError* error);

// Writes three sample pictures as JPEGs into `dir` (landscape, portrait, square), numbered from
// `first`, and returns their paths.
QStringList writeSampleJpegs(const QString& dir, int first, uint32_t seed);

// Makes `mountpoint` a player of `model` (its SysInfo) and lets libgpod write a photo database
// holding `jpegs`, with each album of `albums` (name, indexes into `jpegs`). Empty on success,
// else libgpod's message.
QString writeGpodPhotoLibrary(const QString& mountpoint, const char* model, const QStringList& jpegs,
                              const QVector<std::pair<QString, QVector<int>>>& albums);

// What libgpod reads from the photo database at `mountpoint`; `decode` adds the thumbnails.
GpodLibrary readGpodPhotoLibrary(const QString& mountpoint, bool decode);

// libgpod's parsed database kept open, for timing its decode alone.
class GpodThumbnails {
public:
    explicit GpodThumbnails(const QString& mountpoint);
    ~GpodThumbnails();
    bool isOpen() const { return db_ != nullptr; }
    int photos() const;
    // libgpod's largest unscaled thumbnail of photo `index` (itdb_thumb_to_pixbuf_at_size with -1);
    // returns its pixel count, 0 when nothing was decoded.
    int decodeLargest(int index);

private:
    ::_Itdb_PhotoDB* db_ = nullptr;
};

} // namespace korvid::peer
