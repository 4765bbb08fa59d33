#include "ThumbnailDecoders.h"

#include <cmath>
#include <cstring>

namespace korvid {

namespace {

// Every product of the conversion is an exact number of thousandths, so rounding the exact
// value with ties to even gives the bytes of the extended-precision formula without floating
// point: the formula's error is far below the half-ulp of a double and never moves a value
// across a rounding boundary, and its exact ties stay exact ties once held as a double.
inline uint8_t roundThousandths(int n) {
    if (n < 500)
        return 0;
    if (n >= 255500)
        return 255;
    const int shifted = n + 500;
    int q = shifted / 1000;
    if (q * 1000 == shifted && (q & 1))
        --q; // an exact half goes to the even neighbour
    return uint8_t(q);
}

struct Chroma {
    int red;
    int green;
    int blue;
};

inline Chroma chromaTerms(int cb, int cr) {
    return {1596 * (cr - 128), -392 * (cb - 128) - 813 * (cr - 128), 2017 * (cb - 128)};
}

inline void putYcbcr(uchar* dst, int y, const Chroma& c) {
    const int luma = 1164 * (y - 16);
    dst[0] = roundThousandths(luma + c.blue);
    dst[1] = roundThousandths(luma + c.green);
    dst[2] = roundThousandths(luma + c.red);
}

inline void put565(uchar* dst, unsigned v) {
    dst[0] = uchar((v & 0x001Fu) << 3);
    dst[1] = uchar((v & 0x07E0u) >> 3);
    dst[2] = uchar((v & 0xF800u) >> 8);
}

inline void put555(uchar* dst, unsigned v) {
    dst[0] = uchar((v & 0x001Fu) << 3);
    dst[1] = uchar((v & 0x07E0u) >> 2);
    dst[2] = uchar((v & 0xF800u) >> 7);
}

template <bool BigEndian>
void decodeCropped565(const uchar* p, const ThumbnailGeometry& g, int vp, int hp, QImage& bitmap) {
    const int w = g.width - 2 * hp;
    for (int y = vp; y < g.height - vp; ++y) {
        const uchar* src = p + qsizetype(y) * g.rowLength + 2 * hp;
        uchar* dst = bitmap.scanLine(y - vp);
        for (int x = 0; x < w; ++x, src += 2, dst += 3)
            put565(dst, BigEndian ? unsigned(src[0]) << 8 | src[1] : unsigned(src[1]) << 8 | src[0]);
    }
}

void decodeInterlacedUyvy(const uchar* p, const ThumbnailGeometry& g, int vp, int hp, QImage& bitmap) {
    const int lastColumn = g.width - hp - 1;
    for (int i = 0; i < g.height; ++i) {
        // The first half of the stored rows are the even lines, the second half the odd ones.
        const int line = i < g.height / 2 ? 2 * i : 2 * i - g.height + 1;
        if (line < vp || line > g.height - vp - 1)
            continue;
        const uchar* row = p + qsizetype(i) * g.rowLength;
        uchar* dst = bitmap.scanLine(line - vp);
        int x = hp;
        if (x & 1) { // an odd first column shares the chroma of the pair it ends
            putYcbcr(dst, row[2 * x + 1], chromaTerms(row[2 * x - 2], row[2 * x]));
            dst += 3;
            ++x;
        }
        for (; x < lastColumn; x += 2, dst += 6) {
            const uchar* group = row + 2 * x; // U, Y0, V, Y1
            const Chroma c = chromaTerms(group[0], group[2]);
            putYcbcr(dst, group[1], c);
            putYcbcr(dst + 3, group[3], c);
        }
        if (x == lastColumn)
            putYcbcr(dst, row[2 * x + 1], chromaTerms(row[2 * x], row[2 * x + 2]));
    }
}

void decodePlanar420(const uchar* p, const ThumbnailGeometry& g, int vp, int hp, QImage& bitmap) {
    const int chromaRow = g.rowLength / 4;
    const qsizetype cbPlane = qsizetype(g.height) * g.rowLength / 2;
    const qsizetype crPlane = cbPlane + qsizetype(g.height) * chromaRow / 2;
    for (int i = vp / 2; i < (g.height - vp) / 2; ++i) {
        const uchar* luma0 = p + qsizetype(i) * g.rowLength;
        const uchar* luma1 = luma0 + g.width;
        const uchar* cb = p + cbPlane + qsizetype(i) * chromaRow;
        const uchar* cr = p + crPlane + qsizetype(i) * chromaRow;
        const int out = 2 * (i - vp / 2);
        uchar* d0 = bitmap.scanLine(out);
        // With an odd vertical padding the last pair has one row inside the bitmap.
        uchar* d1 = out + 1 < bitmap.height() ? bitmap.scanLine(out + 1) : nullptr;
        for (int x = hp; x < g.width - hp; ++x, d0 += 3) {
            const Chroma c = chromaTerms(cb[x / 2], cr[x / 2]);
            putYcbcr(d0, luma0[x], c);
            if (d1) {
                putYcbcr(d1, luma1[x], c);
                d1 += 3;
            }
        }
    }
}

} // namespace

Rgb expand565(uint16_t v) {
    uchar bgr[3];
    put565(bgr, v);
    return {bgr[2], bgr[1], bgr[0]};
}

Rgb expand555(uint16_t v) {
    uchar bgr[3];
    put555(bgr, v);
    return {bgr[2], bgr[1], bgr[0]};
}

uint8_t ClampToByte(double value) {
    const double r = std::nearbyint(value); // the default rounding mode: nearest, ties to even
    if (r > 255.0)
        return 255;
    if (r < 0.0)
        return 0;
    return uint8_t(r);
}

Rgb ycbcrToRgb(int y, int cb, int cr) {
    const long double luma = 1.164L * (y - 16);
    return {ClampToByte(double(luma + 1.596L * (cr - 128))),
            ClampToByte(double(luma - 0.392L * (cb - 128) - 0.813L * (cr - 128))),
            ClampToByte(double(luma + 2.017L * (cb - 128)))};
}

void setBitmapSize(QImage& bitmap, int w, int h) {
    if (w < 1 || h < 1) {
        bitmap = QImage();
        return;
    }
    if (bitmap.width() == w && bitmap.height() == h && bitmap.format() == kBitmapFormat)
        return;
    QImage next(w, h, kBitmapFormat);
    next.fill(Qt::white);
    if (!bitmap.isNull()) {
        const QImage old = bitmap.format() == kBitmapFormat ? bitmap : bitmap.convertToFormat(kBitmapFormat);
        const int rows = std::min(h, old.height());
        const qsizetype bytes = qsizetype(std::min(w, old.width())) * 3;
        for (int y = 0; y < rows; ++y)
            std::memcpy(next.scanLine(y), old.constScanLine(y), size_t(bytes));
    }
    bitmap = std::move(next);
}

int usablePadding(int padding, int extent) {
    return padding < 0 || 2 * qint64(padding) > extent ? 0 : padding;
}

namespace {

// Every layout writes each pixel of its bitmap, so a bitmap of another size is replaced without
// painting or copying what the decode overwrites anyway.
void prepareCovered(QImage& bitmap, int w, int h) {
    if (w < 1 || h < 1)
        bitmap = QImage();
    else if (bitmap.width() != w || bitmap.height() != h || bitmap.format() != kBitmapFormat)
        bitmap = QImage(w, h, kBitmapFormat);
}

} // namespace

bool decodePicture(const QByteArray& picture, const ThumbnailGeometry& g, int vp, int hp, bool planar,
                   QImage& bitmap) {
    if (picture.size() < g.size || 2 * vp > g.height || 2 * hp > g.width || vp < 0 || hp < 0)
        return false;
    const auto* p = reinterpret_cast<const uchar*>(picture.constData());
    switch (g.layout) {
    case PixelLayout::Ycbcr:
        prepareCovered(bitmap, g.width - 2 * hp, g.height - 2 * vp);
        if (bitmap.isNull())
            return true;
        if (planar)
            decodePlanar420(p, g, vp, hp, bitmap);
        else
            decodeInterlacedUyvy(p, g, vp, hp, bitmap);
        return true;
    case PixelLayout::Rgb565:
    case PixelLayout::Rgb565Swapped:
        prepareCovered(bitmap, g.width - 2 * hp, g.height - 2 * vp);
        if (bitmap.isNull())
            return true;
        if (g.layout == PixelLayout::Rgb565Swapped)
            decodeCropped565<true>(p, g, vp, hp, bitmap);
        else
            decodeCropped565<false>(p, g, vp, hp, bitmap);
        return true;
    case PixelLayout::Rgb555Sequence:
        prepareCovered(bitmap, g.width, g.height - 2 * vp);
        if (!bitmap.isNull())
            decodeRows555(p, g.width, g.height - 2 * vp, g.rowLength, bitmap);
        return true;
    }
    return false;
}

bool decodeTurned565(const QByteArray& picture, const ThumbnailGeometry& g, int vp, int hp, QImage& bitmap) {
    if (picture.size() < g.size || 2 * vp > g.height || 2 * hp > g.width || vp < 0 || hp < 0 ||
        (g.layout != PixelLayout::Rgb565 && g.layout != PixelLayout::Rgb565Swapped))
        return false;
    const int w = g.width - 2 * hp, h = g.height - 2 * vp;
    prepareCovered(bitmap, h, w);
    if (bitmap.isNull())
        return true;
    const bool bigEndian = g.layout == PixelLayout::Rgb565Swapped;
    const auto* p = reinterpret_cast<const uchar*>(picture.constData());
    // Bitmap row r is stored column hp + r read from the bottom row up: the reads stride, the
    // writes run along the row (strided writes cost more than strided reads).
    const uchar* bottom = p + qsizetype(g.height - vp - 1) * g.rowLength + 2 * hp;
    for (int r = 0; r < w; ++r) {
        const uchar* src = bottom + 2 * r;
        uchar* dst = bitmap.scanLine(r);
        for (int c = 0; c < h; ++c, src -= g.rowLength, dst += 3)
            put565(dst, bigEndian ? unsigned(src[0]) << 8 | src[1] : unsigned(src[1]) << 8 | src[0]);
    }
    return true;
}

void decodeRows555(const uchar* data, int width, int rows, int rowLength, QImage& bitmap) {
    for (int r = 0; r < rows; ++r) {
        const uchar* src = data + qsizetype(r) * rowLength;
        uchar* dst = bitmap.scanLine(r);
        for (int x = 0; x < width; ++x, src += 2, dst += 3)
            put555(dst, unsigned(src[1]) << 8 | src[0]);
    }
}

} // namespace korvid
