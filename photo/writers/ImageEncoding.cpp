/*
 * Turns a QImage into the bytes of a JPEG file, through libjpeg-turbo, or of an uncompressed
 * 24-bit BMP written by hand. Both encoders first bring the picture to blue-green-red rows, which
 * libjpeg-turbo reads as JCS_EXT_BGR and a BMP stores unchanged. libjpeg errors jump back to
 * compressRows with the library's message kept in JpegFailure, and encodeJpeg turns it into the
 * error text.
 */
#include "ImageEncoding.h"

#include <QtEndian>

#include <algorithm>
#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <jpeglib.h>

#ifndef JCS_EXTENSIONS
#error "libjpeg-turbo is needed: the encoder reads the bitmaps' blue-green-red rows as they are"
#endif

namespace photo::detail {

namespace {

constexpr QImage::Format kRowFormat = QImage::Format_BGR888;

// The manager must stay the first member: failJpeg casts info->err back to the whole struct, which
// holds only because the manager sits at offset zero.
struct JpegFailure {
    jpeg_error_mgr manager;
    std::jmp_buf jump;
    char message[JMSG_LENGTH_MAX];
};

// Replaces libjpeg's default error exit, which would end the process; the message is formatted
// into the struct, then control returns to the setjmp in compressRows, which then returns false.
[[noreturn]] void failJpeg(j_common_ptr info) {
    auto* failure = reinterpret_cast<JpegFailure*>(info->err);
    (*info->err->format_message)(info, failure->message);
    std::longjmp(failure->jump, 1);
}

// Warnings (for example a corrupt-data notice) never concern a picture we build ourselves, and
// stderr is not where a window program reports.
void dropJpegMessage(j_common_ptr, int) {}

// Plain data only between setjmp and its longjmp: no destructor may be skipped.
bool compressRows(const QImage& rows, int quality, unsigned char** buffer, unsigned long* size,
                  JpegFailure* failure) {
    // The error manager is set before jpeg_create_compress, since creating the compressor can
    // already fail.
    jpeg_compress_struct info;
    info.err = jpeg_std_error(&failure->manager);
    failure->manager.error_exit = failJpeg;
    failure->manager.emit_message = dropJpegMessage;
    // Reached a second time after failJpeg's longjmp; destroying releases libjpeg's own state for
    // the failed compression.
    if (setjmp(failure->jump) != 0) {
        jpeg_destroy_compress(&info);
        return false;
    }
    jpeg_create_compress(&info);
    jpeg_mem_dest(&info, buffer, size);
    info.image_width = static_cast<JDIMENSION>(rows.width());
    info.image_height = static_cast<JDIMENSION>(rows.height());
    info.input_components = 3;
    // Matches kRowFormat's byte order, so each row goes to the library without a per-pixel
    // conversion.
    info.in_color_space = JCS_EXT_BGR;
    // The defaults are what a plain encoder writes: JFIF, YCbCr 4:2:0, accurate integer DCT,
    // standard Huffman tables, one baseline scan.
    jpeg_set_defaults(&info);
    // TRUE limits the quantisation tables to baseline values.
    jpeg_set_quality(&info, quality, TRUE);
    jpeg_start_compress(&info, TRUE);
    // Rows go in batches of up to 16 pointers: a 40-row picture is written as 16, 16 and 8 rows.
    constexpr JDIMENSION kBatch = 16;
    JSAMPROW batch[kBatch];
    while (info.next_scanline < info.image_height) {
        const JDIMENSION count = std::min(kBatch, info.image_height - info.next_scanline);
        for (JDIMENSION i = 0; i < count; ++i)
            batch[i] = const_cast<JSAMPROW>(rows.constScanLine(static_cast<int>(info.next_scanline + i)));
        jpeg_write_scanlines(&info, batch, count);
    }
    jpeg_finish_compress(&info);
    jpeg_destroy_compress(&info);
    return true;
}

// The image itself when it is already in the row format, otherwise a converted copy.
QImage asRows(const QImage& bitmap) {
    return bitmap.format() == kRowFormat ? bitmap : bitmap.convertToFormat(kRowFormat);
}

void putLe16(char* at, quint16 value) {
    qToLittleEndian(value, at);
}

void putLe32(char* at, quint32 value) {
    qToLittleEndian(value, at);
}

} // namespace

bool encodeJpeg(const QImage& bitmap, int quality, QByteArray& out, QString& error) {
    if (bitmap.isNull()) {
        error = QStringLiteral("There is no picture to write");
        return false;
    }
    const QImage rows = asRows(bitmap);
    unsigned char* buffer = nullptr;
    unsigned long size = 0;
    JpegFailure failure{};
    // Out-of-range qualities are clamped: 0 becomes 1, 150 becomes 100.
    const bool done = compressRows(rows, std::clamp(quality, 1, 100), &buffer, &size, &failure);
    if (done)
        out = QByteArray(reinterpret_cast<const char*>(buffer), static_cast<qsizetype>(size));
    else
        error = QStringLiteral("JPEG encoding failed: %1").arg(QString::fromLocal8Bit(failure.message));
    // Freed on both paths; std::free of a null pointer does nothing.
    std::free(buffer);
    return done;
}

bool encodeBmp(const QImage& bitmap, QByteArray& out, QString& error) {
    if (bitmap.isNull()) {
        error = QStringLiteral("There is no picture to write");
        return false;
    }
    // A 14-byte file header followed by a 40-byte information header.
    constexpr qint64 kHeaderBytes = 14 + 40;
    const qint64 width = bitmap.width();
    const qint64 height = bitmap.height();
    // Each row is padded to a multiple of four bytes: a width of 5 gives 15 bytes, stored as 16.
    const qint64 rowBytes = (width * 3 + 3) & ~qint64(3);
    const qint64 fileBytes = kHeaderBytes + rowBytes * height;
    // The file size field holds 32 bits, and width and height go into signed 32-bit fields.
    if (fileBytes > qint64(0xFFFFFFFF) || width > 0x7FFFFFFF || height > 0x7FFFFFFF) {
        error = QStringLiteral("The picture is too large for a BMP file");
        return false;
    }
    const QImage rows = asRows(bitmap);
    // Zero-filled, so the header fields left unwritten and every row's padding stay 0.
    out = QByteArray(static_cast<qsizetype>(fileBytes), '\0');
    char* file = out.data();
    file[0] = 'B';
    file[1] = 'M';
    putLe32(file + 2, static_cast<quint32>(fileBytes));
    putLe32(file + 10, static_cast<quint32>(kHeaderBytes));
    char* info = file + 14;
    putLe32(info, 40);
    putLe32(info + 4, static_cast<quint32>(width));
    putLe32(info + 8, static_cast<quint32>(height)); // positive: rows stored bottom-up
    putLe16(info + 12, 1);                           // planes
    putLe16(info + 14, 24);                          // bits per pixel; compression 0 = none
    putLe32(info + 20, static_cast<quint32>(rowBytes * height));
    putLe32(info + 24, 2835); // 72 dots per inch, in dots per metre
    putLe32(info + 28, 2835);
    // Format_BGR888 holds each pixel as blue, green, red: a BMP row as it is, less the padding.
    for (qint64 y = 0; y < height; ++y)
        std::memcpy(file + kHeaderBytes + (height - 1 - y) * rowBytes,
                    rows.constScanLine(static_cast<int>(y)), static_cast<size_t>(width * 3));
    return true;
}

} // namespace photo::detail
