// JPEG pictures with libjpeg-turbo: decoded at the smallest of its scales (n/8) that still
// covers the tile, turned upright by the Exif orientation of the APP1 block.

#include "PictureDecoder.h"
#include "PictureDecoders.h"
#include "PictureOrientation.h"

#include <csetjmp>
#include <cstdio>
#include <cstring>

#include <jpeglib.h>

namespace korvid::picture::detail {

namespace {

// A progressive picture of more scans than this is built to take time, not to show a photo
// (libjpeg-turbo's own advice for untrusted input).
constexpr int kMaxScans = 500;
// What libjpeg may hold at once; a picture within kMaxPixels needs far less even when
// progressive (its coefficients: two bytes a sample).
constexpr long kMaxLibraryMemory = 768L << 20;

struct ErrorManager {
    jpeg_error_mgr pub;
    jmp_buf jump;
    char message[JMSG_LENGTH_MAX];
};

struct Job {
    jpeg_decompress_struct cinfo;
    ErrorManager err;
    jpeg_progress_mgr progress;
    QImage image;
    int orientation = 1;
    QString refusal; // a size refused before decoding
};

[[noreturn]] void failWith(j_common_ptr cinfo, const char* message) {
    auto* err = reinterpret_cast<ErrorManager*>(cinfo->err);
    std::snprintf(err->message, sizeof err->message, "%s", message);
    std::longjmp(err->jump, 1);
}

[[noreturn]] void onError(j_common_ptr cinfo) {
    auto* err = reinterpret_cast<ErrorManager*>(cinfo->err);
    (*cinfo->err->format_message)(cinfo, err->message);
    std::longjmp(err->jump, 1);
}

// Warnings (a picture cut short is shown grey below the cut) are not errors.
void onMessage(j_common_ptr, int) {}

void onProgress(j_common_ptr cinfo) {
    auto* d = reinterpret_cast<j_decompress_ptr>(cinfo);
    if (d->input_scan_number > kMaxScans)
        failWith(cinfo, "too many scans in a progressive picture");
}

int orientationOf(j_decompress_ptr cinfo) {
    for (jpeg_saved_marker_ptr m = cinfo->marker_list; m; m = m->next)
        if (m->marker == JPEG_APP0 + 1)
            if (const int o = exifOrientation(
                    QByteArrayView(reinterpret_cast<const char*>(m->data), qsizetype(m->data_length)));
                o != 1)
                return o;
    return 1;
}

// The smallest n of n/8 at which a w x h picture still covers the box.
int scaleNumerator(qint64 w, qint64 h, QSize box) {
    if (box.isEmpty())
        return 8;
    for (int n = 1; n < 8; ++n)
        if ((w * n + 7) / 8 >= box.width() && (h * n + 7) / 8 >= box.height())
            return n;
    return 8;
}

void convertRows(j_decompress_ptr cinfo, QImage& image, uchar* cmykRow) {
    while (cinfo->output_scanline < cinfo->output_height) {
        uchar* row = image.scanLine(int(cinfo->output_scanline));
        JSAMPROW target = cmykRow ? cmykRow : row;
        if (jpeg_read_scanlines(cinfo, &target, 1) != 1)
            break;
        if (cmykRow) {
            // Adobe writes CMYK inverted: the stored values are already 255 - ink.
            for (JDIMENSION x = 0; x < cinfo->output_width; ++x) {
                const uchar* p = cmykRow + 4 * x;
                row[3 * x] = uchar(p[0] * p[3] / 255);
                row[3 * x + 1] = uchar(p[1] * p[3] / 255);
                row[3 * x + 2] = uchar(p[2] * p[3] / 255);
            }
        }
    }
}

// Runs libjpeg; its errors come back here through longjmp, with no C++ object of ours between.
bool run(Job& job, const uchar* data, size_t size, QSize box) {
    j_decompress_ptr cinfo = &job.cinfo;
    if (setjmp(job.err.jump)) {
        jpeg_destroy_decompress(cinfo);
        return false;
    }
    jpeg_create_decompress(cinfo);
    cinfo->mem->max_memory_to_use = kMaxLibraryMemory;
    cinfo->progress = &job.progress;
    jpeg_mem_src(cinfo, data, static_cast<unsigned long>(size));
    jpeg_save_markers(cinfo, JPEG_APP0 + 1, 0xffff);
    jpeg_read_header(cinfo, TRUE);
    if (!sizeAllowed(cinfo->image_width, cinfo->image_height, &job.refusal)) {
        jpeg_destroy_decompress(cinfo);
        return false;
    }
    job.orientation = orientationOf(cinfo);
    const QSize stored = swapsSides(job.orientation) ? box.transposed() : box;
    cinfo->scale_num = unsigned(scaleNumerator(cinfo->image_width, cinfo->image_height, stored));
    cinfo->scale_denom = 8;
    const bool cmyk = cinfo->jpeg_color_space == JCS_CMYK || cinfo->jpeg_color_space == JCS_YCCK;
    cinfo->out_color_space = cmyk ? JCS_CMYK : JCS_EXT_RGB;
    jpeg_start_decompress(cinfo);
    job.image = QImage(int(cinfo->output_width), int(cinfo->output_height), QImage::Format_RGB888);
    if (job.image.isNull())
        failWith(reinterpret_cast<j_common_ptr>(cinfo), "not enough memory for the picture");
    // Freed with the decompressor, also when an error jumps out.
    uchar* cmykRow = cmyk ? (*cinfo->mem->alloc_sarray)(reinterpret_cast<j_common_ptr>(cinfo), JPOOL_IMAGE,
                                                        cinfo->output_width * 4, 1)[0]
                          : nullptr;
    convertRows(cinfo, job.image, cmykRow);
    jpeg_finish_decompress(cinfo);
    jpeg_destroy_decompress(cinfo);
    return true;
}

} // namespace

QImage decodeJpeg(QByteArrayView bytes, QSize box, QString* error) {
    Job job;
    std::memset(&job.cinfo, 0, sizeof job.cinfo);
    job.cinfo.err = jpeg_std_error(&job.err.pub);
    job.err.pub.error_exit = onError;
    job.err.pub.emit_message = onMessage;
    job.err.message[0] = '\0';
    job.progress.progress_monitor = onProgress;
    if (!run(job, reinterpret_cast<const uchar*>(bytes.data()), size_t(bytes.size()), box)) {
        if (error)
            *error = !job.refusal.isEmpty()
                         ? job.refusal
                         : QStringLiteral("damaged JPEG picture: ") + QString::fromLocal8Bit(job.err.message);
        return {};
    }
    return fitInside(applyOrientation(job.image, job.orientation), box);
}

} // namespace korvid::picture::detail
