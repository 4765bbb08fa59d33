// HEIC pictures with libheif: the embedded thumbnail for a tile where one covers it, else the
// primary picture. libheif applies the file's own turn and mirror (irot, imir) as it decodes;
// the Exif orientation a camera also writes into a HEIC describes that same turn and is not
// applied a second time.

#include "PictureDecoder.h"
#include "PictureDecoders.h"

#include <QList>

#include <cstring>
#include <memory>
#include <mutex>

#include <libheif/heif.h>

namespace korvid::picture::detail {

namespace {

// Thumbnails looked at per picture; a camera writes one.
constexpr int kMaxThumbnails = 8;

struct ReaderState {
    const HeifSource* source;
    qint64 position = 0;
};

int64_t getPosition(void* userdata) {
    return static_cast<ReaderState*>(userdata)->position;
}

int readBytes(void* data, size_t size, void* userdata) {
    auto* s = static_cast<ReaderState*>(userdata);
    if (size > size_t(s->source->size()) || !s->source->read(s->position, data, qint64(size)))
        return 1;
    s->position += qint64(size);
    return 0;
}

int seekTo(int64_t position, void* userdata) {
    auto* s = static_cast<ReaderState*>(userdata);
    if (position < 0 || position > s->source->size())
        return 1;
    s->position = position;
    return 0;
}

heif_reader_grow_status waitForSize(int64_t target, void* userdata) {
    return target <= static_cast<ReaderState*>(userdata)->source->size()
               ? heif_reader_grow_status_size_reached
               : heif_reader_grow_status_size_beyond_eof;
}

const heif_reader kReader = {1, getPosition, readBytes, seekTo, waitForSize};

struct ContextFree {
    void operator()(heif_context* c) const { heif_context_free(c); }
};
struct HandleFree {
    void operator()(heif_image_handle* h) const { heif_image_handle_release(h); }
};
struct ImageFree {
    void operator()(heif_image* i) const { heif_image_release(i); }
};
struct OptionsFree {
    void operator()(heif_decoding_options* o) const { heif_decoding_options_free(o); }
};
using Handle = std::unique_ptr<heif_image_handle, HandleFree>;

QString reasonOf(const heif_error& e) {
    return QStringLiteral("damaged HEIC picture: ") +
           QString::fromUtf8(e.message ? e.message : "unknown error");
}

QSize sizeOf(const heif_image_handle* h) {
    return {heif_image_handle_get_width(h), heif_image_handle_get_height(h)};
}

bool covers(QSize picture, QSize box) {
    return picture.width() >= box.width() && picture.height() >= box.height();
}

// The thumbnail that serves a tile of `box`: the smallest that covers it, else the largest when
// that has at least half the box; none when the primary picture is needed.
Handle thumbnailFor(heif_image_handle* primary, QSize box) {
    heif_item_id ids[kMaxThumbnails] = {};
    const int n = heif_image_handle_get_list_of_thumbnail_IDs(primary, ids, kMaxThumbnails);
    Handle best;
    for (int i = 0; i < n; ++i) {
        heif_image_handle* h = nullptr;
        if (heif_image_handle_get_thumbnail(primary, ids[i], &h).code != heif_error_Ok)
            continue;
        Handle thumb(h);
        const QSize size = sizeOf(h);
        if (!sizeAllowed(size.width(), size.height(), nullptr))
            continue;
        if (!best) {
            best = std::move(thumb);
            continue;
        }
        const QSize held = sizeOf(best.get());
        const qint64 area = qint64(size.width()) * size.height();
        const qint64 heldArea = qint64(held.width()) * held.height();
        const bool better = covers(size, box) ? (!covers(held, box) || area < heldArea)
                                              : (!covers(held, box) && area > heldArea);
        if (better)
            best = std::move(thumb);
    }
    if (best && !covers(sizeOf(best.get()), box)) {
        const QSize held = sizeOf(best.get());
        if (2 * held.width() < box.width() && 2 * held.height() < box.height())
            best.reset();
    }
    return best;
}

QImage decodeHandle(heif_image_handle* handle, QString* error) {
    std::unique_ptr<heif_decoding_options, OptionsFree> options(heif_decoding_options_alloc());
    options->convert_hdr_to_8bit = 1;
    heif_image* raw = nullptr;
    const heif_error e =
        heif_decode_image(handle, &raw, heif_colorspace_RGB, heif_chroma_interleaved_RGB, options.get());
    std::unique_ptr<heif_image, ImageFree> decoded(raw);
    if (e.code != heif_error_Ok || !raw) {
        if (error)
            *error = reasonOf(e);
        return {};
    }
    const int w = heif_image_get_width(raw, heif_channel_interleaved);
    const int h = heif_image_get_height(raw, heif_channel_interleaved);
    int stride = 0;
    const uint8_t* pixels = heif_image_get_plane_readonly(raw, heif_channel_interleaved, &stride);
    if (!pixels || w <= 0 || h <= 0 || stride < 3 * w || !sizeAllowed(w, h, error)) {
        if (error && error->isEmpty())
            *error = QStringLiteral("damaged HEIC picture: no pixels");
        return {};
    }
    QImage image(w, h, QImage::Format_RGB888);
    if (image.isNull()) {
        if (error)
            *error = QStringLiteral("not enough memory for the picture");
        return {};
    }
    for (int y = 0; y < h; ++y)
        std::memcpy(image.scanLine(y), pixels + qsizetype(y) * stride, size_t(3 * w));
    return image;
}

} // namespace

QImage decodeHeif(const HeifSource& source, QSize box, QString* error) {
    static std::once_flag initialised;
    std::call_once(initialised, [] { heif_init(nullptr); });
    std::unique_ptr<heif_context, ContextFree> context(heif_context_alloc());
    if (!context) {
        if (error)
            *error = QStringLiteral("not enough memory for the picture");
        return {};
    }
    heif_context_set_maximum_image_size_limit(context.get(), kMaxSide);
    // The tile worker decodes one picture at a time; the picture's own tiles need no threads.
    heif_context_set_max_decoding_threads(context.get(), 0);
    ReaderState state{&source};
    heif_error e = heif_context_read_from_reader(context.get(), &kReader, &state, nullptr);
    heif_image_handle* raw = nullptr;
    if (e.code == heif_error_Ok)
        e = heif_context_get_primary_image_handle(context.get(), &raw);
    Handle primary(raw);
    if (e.code != heif_error_Ok || !primary) {
        if (error)
            *error = reasonOf(e);
        return {};
    }
    const QSize size = sizeOf(primary.get());
    if (!sizeAllowed(size.width(), size.height(), error) ||
        !sizeAllowed(heif_image_handle_get_ispe_width(primary.get()),
                     heif_image_handle_get_ispe_height(primary.get()), error))
        return {};
    Handle thumbnail = box.isEmpty() ? Handle() : thumbnailFor(primary.get(), box);
    const QImage image = decodeHandle(thumbnail ? thumbnail.get() : primary.get(), error);
    return image.isNull() ? image : fitInside(image, box);
}

} // namespace korvid::picture::detail
