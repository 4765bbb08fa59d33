/*
 * Builds and reads iPod photo databases through libgpod, so its results can be compared against
 * the suite's own reader. writeGpodPhotoLibrary makes a bare player folder, has libgpod import
 * JPEGs such as those from writeSampleJpegs, and writes the database. readGpodPhotoLibrary parses
 * it back into plain Qt values, using gpodImage for each decoded thumbnail and takeGpodError to
 * turn and free any GError. GpodThumbnails keeps one parsed database open for its lifetime, so
 * repeated decodes can be timed without reparsing.
 */
#include "GpodPhotoLibrary.h"

#include "JpegWriter.h"
#include "PhotoPictures.h"
#include "PlayerTree.h"

#include <QDir>
#include <QFile>

#include <gdk-pixbuf/gdk-pixbuf.h>
#include <gpod/itdb.h>

namespace korvid::peer {

// Copies the first three channels of each pixel and drops a fourth (alpha) if there is one. Rows
// are addressed by rowstride because a row may be padded. For example, at width 100 with 4
// channels and stride 400, pixel (2,1) reads from byte 408 and writes to byte 6 of output row 1.
QImage gpodImage(GdkPixbuf* pixbuf) {
    const int w = gdk_pixbuf_get_width(pixbuf), h = gdk_pixbuf_get_height(pixbuf);
    const int channels = gdk_pixbuf_get_n_channels(pixbuf), stride = gdk_pixbuf_get_rowstride(pixbuf);
    const guchar* pixels = gdk_pixbuf_read_pixels(pixbuf);
    QImage out(w, h, QImage::Format_RGB888);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            // The qsizetype cast makes y * stride be computed in the wider type.
            const guchar* p = pixels + qsizetype(y) * stride + x * channels;
            uchar* q = out.scanLine(y) + 3 * x;
            q[0] = p[0];
            q[1] = p[1];
            q[2] = p[2];
        }
    return out;
}

// A null error yields a fixed message; otherwise the error is freed here, so callers must not use
// it afterwards.
QString takeGpodError(GError* error) {
    const QString text = error ? QString::fromUtf8(error->message) : QStringLiteral("libgpod failed");
    if (error)
        g_error_free(error);
    return text;
}

QStringList writeSampleJpegs(const QString& dir, int first, uint32_t seed) {
    QStringList paths;
    const QSize shapes[] = {{800, 600}, {600, 800}, {640, 640}};
    for (int i = 0; i < 3; ++i) {
        // Files are always picture0 to picture2, whatever `first` is; `first` only chooses the
        // sample content, so first = 1 gives samples 1, 2 and 3.
        const QString path = dir + QStringLiteral("/picture%1.jpg").arg(i);
        sampleplayer::writeFile(path, sampleplayer::writeJpeg(sampleplayer::samplePicture(
                                          first + i, shapes[i].width(), shapes[i].height(), seed)));
        paths << path;
    }
    return paths;
}

QString writeGpodPhotoLibrary(const QString& mountpoint, const char* model, const QStringList& jpegs,
                              const QVector<std::pair<QString, QVector<int>>>& albums) {
    QDir().mkpath(mountpoint + QStringLiteral("/iPod_Control/Device"));
    QDir().mkpath(mountpoint + QStringLiteral("/Photos"));
    QFile sysinfo(mountpoint + QStringLiteral("/iPod_Control/Device/SysInfo"));
    if (!sysinfo.open(QIODevice::WriteOnly))
        return sysinfo.errorString();
    // The SysInfo is written before the database is created, because libgpod picks the player's
    // thumbnail formats from this model number.
    sysinfo.write(QByteArray("ModelNumStr: ") + model + '\n');
    sysinfo.close();

    Itdb_PhotoDB* db = itdb_photodb_create(QFile::encodeName(mountpoint).constData());
    if (!db)
        return QStringLiteral("itdb_photodb_create failed");
    QVector<Itdb_Artwork*> added;
    GError* error = nullptr;
    for (const QString& jpeg : jpegs) {
        // Position -1 appends and rotation is 0. On the first failure the database is freed and
        // that error is returned, so no partial library is written.
        Itdb_Artwork* a = itdb_photodb_add_photo(db, QFile::encodeName(jpeg).constData(), -1, 0, &error);
        if (!a) {
            itdb_photodb_free(db);
            return takeGpodError(error);
        }
        added.append(a);
    }
    for (const auto& [name, members] : albums) {
        Itdb_PhotoAlbum* album = itdb_photodb_photoalbum_create(db, name.toUtf8().constData(), -1);
        for (int i : members)
            itdb_photodb_photoalbum_add_photo(db, album, added.value(i), -1);
    }
    // `error` is still null here unless the write fails, since every add before it succeeded.
    const bool ok = itdb_photodb_write(db, &error);
    itdb_photodb_free(db);
    return ok ? QString() : takeGpodError(error);
}

GpodLibrary readGpodPhotoLibrary(const QString& mountpoint, bool decode) {
    GpodLibrary library;
    GError* error = nullptr;
    Itdb_PhotoDB* db = itdb_photodb_parse(QFile::encodeName(mountpoint).constData(), &error);
    // A parse failure gives an empty library; the error text is dropped after being freed.
    if (!db) {
        takeGpodError(error);
        return library;
    }
    for (GList* l = db->photoalbums; l; l = l->next) {
        auto* album = static_cast<Itdb_PhotoAlbum*>(l->data);
        GpodAlbum a{QString::fromUtf8(album->name), {}};
        for (GList* m = album->members; m; m = m->next)
            a.ids.append(static_cast<Itdb_Artwork*>(m->data)->id);
        library.albums.append(a);
    }
    for (GList* l = db->photos; l; l = l->next) {
        auto* artwork = static_cast<Itdb_Artwork*>(l->data);
        GpodPhoto photo{artwork->id, {}};
        if (decode && artwork->thumbnail) {
            // The caller owns the returned list and its pixbufs, hence the unref of each one and
            // the list free below.
            GList* pixbufs = itdb_thumb_to_pixbufs(db->device, artwork->thumbnail);
            for (GList* p = pixbufs; p; p = p->next) {
                photo.thumbnails.append(gpodImage(GDK_PIXBUF(p->data)));
                g_object_unref(p->data);
            }
            g_list_free(pixbufs);
        }
        library.photos.append(photo);
    }
    itdb_photodb_free(db);
    return library;
}

GpodThumbnails::GpodThumbnails(const QString& mountpoint) {
    GError* error = nullptr;
    db_ = itdb_photodb_parse(QFile::encodeName(mountpoint).constData(), &error);
    if (!db_)
        takeGpodError(error);
}

GpodThumbnails::~GpodThumbnails() {
    if (db_)
        itdb_photodb_free(db_);
}

int GpodThumbnails::photos() const {
    return db_ ? int(g_list_length(db_->photos)) : 0;
}

int GpodThumbnails::decodeLargest(int index) {
    // An index past the end gives null from g_list_nth_data and so returns 0. A 320×240 thumbnail
    // would return 76800.
    auto* artwork = static_cast<Itdb_Artwork*>(g_list_nth_data(db_->photos, guint(index)));
    if (!artwork || !artwork->thumbnail)
        return 0;
    auto* pixbuf =
        static_cast<GdkPixbuf*>(itdb_thumb_to_pixbuf_at_size(db_->device, artwork->thumbnail, -1, -1));
    if (!pixbuf)
        return 0;
    const int pixels = gdk_pixbuf_get_width(pixbuf) * gdk_pixbuf_get_height(pixbuf);
    g_object_unref(pixbuf);
    return pixels;
}

} // namespace korvid::peer
