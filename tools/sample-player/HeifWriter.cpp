#include "HeifWriter.h"

#include <libheif/heif.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <stdexcept>

namespace sampleplayer {

namespace {

struct ContextFree {
    void operator()(heif_context* c) const { heif_context_free(c); }
};
struct ImageFree {
    void operator()(heif_image* i) const { heif_image_release(i); }
};
struct EncoderFree {
    void operator()(heif_encoder* e) const { heif_encoder_release(e); }
};
struct OptionsFree {
    void operator()(heif_encoding_options* o) const { heif_encoding_options_free(o); }
};
struct HandleFree {
    void operator()(heif_image_handle* h) const { heif_image_handle_release(h); }
};

void check(const heif_error& e) {
    if (e.code != heif_error_Ok)
        throw std::runtime_error(std::string("libheif: ") + (e.message ? e.message : "failed"));
}

heif_error appendBytes(heif_context*, const void* data, size_t size, void* userdata) {
    static_cast<QByteArray*>(userdata)->append(static_cast<const char*>(data), qsizetype(size));
    return heif_error{heif_error_Ok, heif_suberror_Unspecified, "ok"};
}

void putLe16(QByteArray& b, quint16 v) {
    b.append(char(v & 0xff)).append(char(v >> 8));
}
void putLe32(QByteArray& b, quint32 v) {
    for (int i = 0; i < 4; ++i)
        b.append(char((v >> (8 * i)) & 0xff));
}

} // namespace

bool canWriteHeic() {
    return heif_have_encoder_for_format(heif_compression_HEVC) != 0;
}

QByteArray exifWithOrientation(int orientation) {
    QByteArray b("Exif\0\0II*\0", 10);
    putLe32(b, 8); // the directory follows the header
    putLe16(b, 1); // one entry
    putLe16(b, 0x0112);
    putLe16(b, 3); // SHORT
    putLe32(b, 1);
    putLe16(b, quint16(orientation));
    putLe16(b, 0);
    putLe32(b, 0); // no next directory
    return b;
}

QByteArray writeHeic(const QImage& stored, int orientation, int thumbnailBox, int quality) {
    const QImage rgb = stored.convertToFormat(QImage::Format_RGB888);
    std::unique_ptr<heif_context, ContextFree> context(heif_context_alloc());
    heif_image* raw = nullptr;
    check(
        heif_image_create(rgb.width(), rgb.height(), heif_colorspace_RGB, heif_chroma_interleaved_RGB, &raw));
    std::unique_ptr<heif_image, ImageFree> image(raw);
    check(heif_image_add_plane(raw, heif_channel_interleaved, rgb.width(), rgb.height(), 8));
    int stride = 0;
    uint8_t* plane = heif_image_get_plane(raw, heif_channel_interleaved, &stride);
    for (int y = 0; y < rgb.height(); ++y)
        std::memcpy(plane + qsizetype(y) * stride, rgb.constScanLine(y), size_t(3 * rgb.width()));

    heif_encoder* rawEncoder = nullptr;
    check(heif_context_get_encoder_for_format(context.get(), heif_compression_HEVC, &rawEncoder));
    std::unique_ptr<heif_encoder, EncoderFree> encoder(rawEncoder);
    check(heif_encoder_set_lossy_quality(rawEncoder, quality));
    // A sample needs no compression effort; a camera's files are made in hardware.
    heif_encoder_set_parameter_string(rawEncoder, "preset", "ultrafast");
    std::unique_ptr<heif_encoding_options, OptionsFree> options(heif_encoding_options_alloc());
    options->image_orientation = heif_orientation(orientation);
    heif_image_handle* rawHandle = nullptr;
    check(heif_context_encode_image(context.get(), raw, rawEncoder, options.get(), &rawHandle));
    std::unique_ptr<heif_image_handle, HandleFree> handle(rawHandle);
    // libheif makes no thumbnail of a picture that already fits the box.
    if (thumbnailBox > 0 && std::max(rgb.width(), rgb.height()) > thumbnailBox)
        check(heif_context_encode_thumbnail(context.get(), raw, rawHandle, rawEncoder, options.get(),
                                            thumbnailBox, nullptr));
    const QByteArray exif = exifWithOrientation(orientation);
    check(heif_context_add_exif_metadata(context.get(), rawHandle, exif.constData(), int(exif.size())));
    QByteArray out;
    heif_writer writer{1, appendBytes};
    check(heif_context_write(context.get(), &writer, &out));
    return out;
}

} // namespace sampleplayer
