// The pixel expansions, the YCbCr conversion and the row layouts of the stored pictures.

#include "PhotoFixture.h"

#include <gtest/gtest.h>

using namespace korvid;
using namespace korvid::test;

namespace {

struct ExpansionCase {
    bool is565;
    uint16_t value;
    Rgb want;
};

class PixelExpansion : public ::testing::TestWithParam<ExpansionCase> {};

TEST_P(PixelExpansion, GivesTheDefinedChannels) {
    const ExpansionCase& c = GetParam();
    // is565 chooses which expansion is checked against the wanted channels.
    EXPECT_EQ(c.is565 ? expand565(c.value) : expand555(c.value), c.want)
        << std::hex << c.value << (c.is565 ? " 5-6-5" : " 5-5-5");
}

// In 5-6-5, all ones give 248 for the 5-bit channels and 252 for the 6-bit one, so the low bits
// stay zero. In 5-5-5, red comes out at 240 from 0x7C00, which pins its value to 4 of those bits.
INSTANTIATE_TEST_SUITE_P(
    Table, PixelExpansion,
    ::testing::Values(ExpansionCase{true, 0xFFFF, {248, 252, 248}}, ExpansionCase{true, 0xF800, {248, 0, 0}},
                      ExpansionCase{true, 0x07E0, {0, 252, 0}}, ExpansionCase{true, 0x001F, {0, 0, 248}},
                      ExpansionCase{false, 0xFFFF, {240, 248, 248}},
                      ExpansionCase{false, 0x7C00, {240, 0, 0}}, ExpansionCase{false, 0x03E0, {0, 248, 0}},
                      ExpansionCase{false, 0x001F, {0, 0, 248}},
                      // Bits 10 and 15 take no part.
                      ExpansionCase{false, 0x8400, {0, 0, 0}}));

struct YcbcrCase {
    int y, cb, cr;
    Rgb want;
};

class YcbcrPoint : public ::testing::TestWithParam<YcbcrCase> {};

TEST_P(YcbcrPoint, ConvertsAsDefined) {
    const YcbcrCase& c = GetParam();
    EXPECT_EQ(ycbcrToRgb(c.y, c.cb, c.cr), c.want) << c.y << " " << c.cb << " " << c.cr;
}

INSTANTIATE_TEST_SUITE_P(Table, YcbcrPoint,
                         ::testing::Values(YcbcrCase{16, 128, 128, {0, 0, 0}},
                                           YcbcrCase{235, 128, 128, {255, 255, 255}}, // 254.916
                                           YcbcrCase{255, 128, 255, {255, 175, 255}}, // red and blue clamped
                                           YcbcrCase{0, 128, 128, {0, 0, 0}},         // clamped below
                                           YcbcrCase{141, 128, 128, {146, 146, 146}}, // 145.5 up to even
                                           YcbcrCase{0, 128, 197, {92, 0, 0}},        // 91.5 up to even
                                           YcbcrCase{3, 224, 128, {0, 0, 178}}));     // 178.5 down to even

// Halves go to the even neighbour: 0.5 gives 0, 1.5 and 2.5 both give 2. Anything past the byte
// range is clamped, including 255.5, which would round to 256, and -0.6.
TEST(ClampToByte, RoundsHalvesToEvenAndClamps) {
    EXPECT_EQ(ClampToByte(0.5), 0);
    EXPECT_EQ(ClampToByte(1.5), 2);
    EXPECT_EQ(ClampToByte(2.5), 2);
    EXPECT_EQ(ClampToByte(254.5), 254);
    EXPECT_EQ(ClampToByte(255.5), 255);
    EXPECT_EQ(ClampToByte(-0.6), 0);
    EXPECT_EQ(ClampToByte(1e9), 255);
}

// UYVY pictures that between them hold every luma with every chroma pair, decoded and held
// against the formula: the decoder's integer arithmetic must give the formula's bytes.
TEST(YcbcrDecoding, AgreesWithTheFormulaForEveryInput) {
    // Mode 1 is packed as Cb, Y0, Cr, Y1 per pair of pixels, four bytes a pair. The false argument
    // to decodePicture chooses this packed layout.
    const ThumbnailGeometry& g = *geometryOfMode(1);
    const int pairsPerPicture = g.width / 2 * g.height;
    qint64 next = 0; // runs over (cb, cr, y pair) combinations
    // Every Cb (8 bits) with every Cr (8 bits) and every even luma (7 bits) is tried. Each pair
    // carries luma y and y + 1, so all 256 lumas are covered. The combination index n holds Cb in
    // bits 15 and up, Cr in bits 7 to 14, and y / 2 in bits 0 to 6. For example, n = 0x8081 gives
    // Cb 1, Cr 1, Y 2.
    const qint64 total = 256LL * 256 * 128;
    int mismatches = 0;
    // Pictures are filled and decoded until all combinations have been used. The last picture
    // wraps round to the first ones through the modulo. After 10 mismatches the loop stops, to
    // keep the failure output short.
    while (next < total && mismatches < 10) {
        QByteArray picture(g.size, '\0');
        auto* p = reinterpret_cast<uchar*>(picture.data());
        const qint64 first = next;
        for (int pair = 0; pair < pairsPerPicture; ++pair, ++next) {
            const qint64 n = next % total;
            const int cb = int(n >> 15), cr = int(n >> 7 & 0xFF), y = int(n & 0x7F) * 2;
            p[4 * pair] = uchar(cb);
            p[4 * pair + 1] = uchar(y);
            p[4 * pair + 2] = uchar(cr);
            p[4 * pair + 3] = uchar(y + 1);
        }
        QImage bitmap;
        ASSERT_TRUE(decodePicture(picture, g, 0, 0, false, bitmap));
        for (int pair = 0; pair < pairsPerPicture && mismatches < 10; ++pair) {
            const qint64 n = (first + pair) % total;
            const int cb = int(n >> 15), cr = int(n >> 7 & 0xFF), y = int(n & 0x7F) * 2;
            const int stored = pair / (g.width / 2), x = 2 * (pair % (g.width / 2));
            const int line = stored < g.height / 2 ? 2 * stored : 2 * stored - g.height + 1;
            for (int k = 0; k < 2; ++k) {
                const Rgb got = pixelAt(bitmap, x + k, line);
                const Rgb want = ycbcrToRgb(y + k, cb, cr);
                if (got != want) {
                    ++mismatches;
                    ADD_FAILURE() << "Y " << y + k << " Cb " << cb << " Cr " << cr << ": got " << int(got.red)
                                  << "," << int(got.green) << "," << int(got.blue) << " want "
                                  << int(want.red) << "," << int(want.green) << "," << int(want.blue);
                }
            }
        }
    }
}

// Paddings of 2 rows and 4 columns are cut from each side, so 320 x 240 stored pixels give 312 x
// 236. Bitmap pixel (x, y) comes from stored column x + 4, row y + 2.
TEST(CroppedDecoding, PaddingsCutTheStoredRowsAndColumns) {
    const ThumbnailGeometry& g = *geometryOfMode(2);
    QImage bitmap;
    ASSERT_TRUE(decodePicture(pixels16(g.size, g.rowLength, rowColumn), g, 2, 4, false, bitmap));
    ASSERT_EQ(bitmap.size(), QSize(312, 236));
    EXPECT_EQ(bitmap.format(), kBitmapFormat);
    for (int y = 0; y < bitmap.height(); ++y)
        for (int x = 0; x < bitmap.width(); ++x)
            ASSERT_EQ(pixelAt(bitmap, x, y), expand565(rowColumn(x + 4, y + 2))) << x << "," << y;
}

TEST(CroppedDecoding, ModeFiveIsBigEndianAndShortRowsAreRespected) {
    const ThumbnailGeometry& five = *geometryOfMode(5);
    QImage bitmap;
    // Mode 5 stores its 16-bit pixels big-endian, so the fixture writes them in that byte order.
    ASSERT_TRUE(decodePicture(pixels16(five.size, five.rowLength, rowColumn, /*bigEndian=*/true), five, 0, 0,
                              false, bitmap));
    EXPECT_EQ(pixelAt(bitmap, 7, 3), expand565(rowColumn(7, 3)));
    EXPECT_EQ(pixelAt(bitmap, 175, 131), expand565(rowColumn(175, 131)));

    // Mode 12 keeps 37 pixels in rows of 84 bytes.
    const ThumbnailGeometry& twelve = *geometryOfMode(12);
    // The 37 pixels fill 74 of each row's 84 bytes, so rows must be stepped by the row length, not
    // the pixel count. Paddings 1 and 2 leave 33 x 35.
    ASSERT_TRUE(
        decodePicture(pixels16(twelve.size, twelve.rowLength, rowColumn), twelve, 1, 2, false, bitmap));
    ASSERT_EQ(bitmap.size(), QSize(33, 35));
    EXPECT_EQ(pixelAt(bitmap, 0, 0), expand565(rowColumn(2, 1)));
    EXPECT_EQ(pixelAt(bitmap, 32, 34), expand565(rowColumn(34, 35)));
}

// The vertical padding still takes 2 x 3 rows off the height, but the bitmap starts at stored row
// 0. The horizontal padding takes nothing off: all 76 columns are kept. Each pixel is expanded as
// 5-5-5.
TEST(SequentialDecoding, TakesWholeRowsFromTheStartWhateverThePaddings) {
    const ThumbnailGeometry& g = *geometryOfMode(17); // 76 x 76 in rows of 160 bytes
    QImage bitmap;
    ASSERT_TRUE(decodePicture(pixels16(g.size, g.rowLength, rowColumn), g, 3, 5, false, bitmap));
    ASSERT_EQ(bitmap.size(), QSize(76, 70));
    for (int y = 0; y < bitmap.height(); ++y)
        for (int x = 0; x < bitmap.width(); ++x)
            ASSERT_EQ(pixelAt(bitmap, x, y), expand555(rowColumn(x, y))) << x << "," << y;
}

// Stored row i holds luma i + 10 throughout, neutral chroma: each bitmap row shows its source.
QByteArray rowNumberedUyvy() {
    const ThumbnailGeometry& g = *geometryOfMode(1);
    QByteArray b(g.size, '\0');
    for (int i = 0; i < g.height; ++i)
        for (int x = 0; x < g.width; x += 2) {
            // Two bytes per pixel. Each four-byte group holds one pair: neutral chroma 128 in
            // bytes 0 and 2, the row's luma in bytes 1 and 3.
            char* p = b.data() + i * g.rowLength + 2 * x;
            p[0] = p[2] = char(128);
            p[1] = p[3] = char((i * 7 + 10) & 0xFF);
        }
    return b;
}

TEST(InterlacedDecoding, EvenLinesComeFromTheFirstHalfOddLinesFromTheSecond) {
    const ThumbnailGeometry& g = *geometryOfMode(1);
    QImage bitmap;
    ASSERT_TRUE(decodePicture(rowNumberedUyvy(), g, 0, 0, false, bitmap));
    ASSERT_EQ(bitmap.size(), QSize(720, 480));
    const QByteArray b = rowNumberedUyvy();
    auto lumaOfLine = [&](int y) {
        // Bitmap line y comes from stored row y / 2 when y is even and 240 + y / 2 when odd. 1440
        // is the row length in bytes, and + 1 is the first luma byte of the row.
        return ycbcrToRgb(uchar(b[(y % 2 ? 240 + y / 2 : y / 2) * 1440 + 1]), 128, 128);
    };
    for (int y : {0, 1, 2, 3, 238, 239, 478, 479})
        EXPECT_EQ(pixelAt(bitmap, 0, y), lumaOfLine(y)) << "bitmap row " << y;
    EXPECT_EQ(pixelAt(bitmap, 0, 0), ycbcrToRgb(10, 128, 128));                    // stored row 0
    EXPECT_EQ(pixelAt(bitmap, 0, 1), ycbcrToRgb((240 * 7 + 10) & 0xFF, 128, 128)); // stored row 240

    // With a vertical padding of 1, line 1 (stored row 240) opens the bitmap.
    QImage padded;
    ASSERT_TRUE(decodePicture(b, g, 1, 3, false, padded));
    ASSERT_EQ(padded.size(), QSize(714, 478));
    EXPECT_EQ(pixelAt(padded, 0, 0), lumaOfLine(1));
    EXPECT_EQ(pixelAt(padded, 0, 477), lumaOfLine(478));
}

TEST(InterlacedDecoding, PairsShareTheirChromaEvenAfterAnOddPadding) {
    const ThumbnailGeometry& g = *geometryOfMode(1);
    QByteArray b(g.size, '\0');
    for (int x = 0; x < g.width; x += 2) { // row 0: U = x, Y0 = 100, V = 255 - x, Y1 = 150
        b[2 * x] = char(x & 0xFF);
        b[2 * x + 1] = char(100);
        b[2 * x + 2] = char(255 - (x & 0xFF));
        b[2 * x + 3] = char(150);
    }
    QImage bitmap;
    // With a horizontal padding of 1, the bitmap starts inside the first pair. That pixel must
    // still use its pair's chroma, Cb 0 and Cr 255, and not the next pair's.
    ASSERT_TRUE(decodePicture(b, g, 0, 1, false, bitmap));
    // Column 0 is picture column 1, the odd pixel of the first pair.
    EXPECT_EQ(pixelAt(bitmap, 0, 0), ycbcrToRgb(150, 0, 255));
    // Bitmap column 1 is picture column 2, the first pixel of pair x = 2, so its Cb is 2 and its
    // Cr is 253.
    EXPECT_EQ(pixelAt(bitmap, 1, 0), ycbcrToRgb(100, 2, 253));
    EXPECT_EQ(pixelAt(bitmap, 2, 0), ycbcrToRgb(150, 2, 253));
}

// A 720 x 480 luma plane sits at offset 0. Cb follows at 345600 (720 x 480) and Cr at 432000
// (345600 + 360 x 240), and each chroma sample serves a 2 x 2 block of luma. The true argument to
// decodePicture chooses this layout.
TEST(PlanarDecoding, ReadsTheLumaAndBothChromaPlanes) {
    const ThumbnailGeometry& g = *geometryOfMode(1);
    QByteArray b(g.size, '\0');
    auto at = [&](qsizetype i) -> uchar& {
        return reinterpret_cast<uchar*>(b.data())[i];
    };
    for (int y = 0; y < 480; ++y)
        for (int x = 0; x < 720; ++x)
            at(y * 720 + x) = uchar((x + 3 * y) & 0xFF);
    for (int y = 0; y < 240; ++y)
        for (int x = 0; x < 360; ++x) {
            at(345600 + y * 360 + x) = uchar((x * 5 + y) & 0xFF);       // Cb
            at(432000 + y * 360 + x) = uchar((255 - x - 2 * y) & 0xFF); // Cr
        }
    for (int vp : {0, 3})
        for (int hp : {0, 1}) {
            QImage bitmap;
            ASSERT_TRUE(decodePicture(b, g, vp, hp, true, bitmap));
            ASSERT_EQ(bitmap.size(), QSize(720 - 2 * hp, 480 - 2 * vp));
            const int firstLine = 2 * (vp / 2); // rows are decoded in pairs
            // Every 37th row and 13th column is sampled, enough to cross both plane halves without
            // checking each pixel.
            for (int y = 0; y < bitmap.height(); y += 37)
                for (int x = 0; x < bitmap.width(); x += 13) {
                    const int line = firstLine + y, column = x + hp;
                    const Rgb want =
                        ycbcrToRgb(at(line * 720 + column), at(345600 + line / 2 * 360 + column / 2),
                                   at(432000 + line / 2 * 360 + column / 2));
                    ASSERT_EQ(pixelAt(bitmap, x, y), want)
                        << "vp " << vp << " hp " << hp << " at " << x << "," << y;
                }
        }
}

TEST(BitmapSize, KeepsWhatFitsAndPaintsTheRestWhite) {
    QImage bitmap(4, 3, QImage::Format_RGB32);
    bitmap.fill(QColor(10, 20, 30));
    // Resizing 4 x 3 to 6 x 2 keeps the overlapping 4 x 2 pixels, paints the two new columns white
    // and converts the bitmap to kBitmapFormat.
    setBitmapSize(bitmap, 6, 2);
    ASSERT_EQ(bitmap.size(), QSize(6, 2));
    EXPECT_EQ(bitmap.format(), kBitmapFormat);
    EXPECT_EQ(pixelAt(bitmap, 3, 1), (Rgb{10, 20, 30}));
    EXPECT_EQ(pixelAt(bitmap, 4, 0), (Rgb{255, 255, 255}));
}

TEST(DecodePicture, RefusesPicturesShorterThanTheirSize) {
    const ThumbnailGeometry& g = *geometryOfMode(2);
    QImage bitmap(5, 5, kBitmapFormat);
    bitmap.fill(Qt::red);
    // Input one byte short of the mode's size is refused, and the bitmap passed in keeps its size
    // and pixels.
    EXPECT_FALSE(decodePicture(QByteArray(g.size - 1, '\0'), g, 0, 0, false, bitmap));
    EXPECT_EQ(bitmap.size(), QSize(5, 5));
    EXPECT_EQ(pixelAt(bitmap, 2, 2), (Rgb{255, 0, 0}));
}

} // namespace
