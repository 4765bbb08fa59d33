#include "SkinPictures.h"

#include "QtPrinters.h"

#include <gtest/gtest.h>

#include <QPainter>

using namespace korvid;

namespace {

TEST(SkinPictures, StripsHaveTheirNamesSizesAndFrames) {
    const struct {
        const char* name;
        int width, height, frames;
    } strips[] = {{"GemBUTTONSMALL", 125, 22, 5}, {"LUNA_BUTTON", 100, 27, 5},  {"GemBUTTON", 80, 29, 5},
                  {"GemBUTTONLIST", 80, 16, 5},   {"XPBUTTONSMALL", 80, 19, 5}, {"BUTTON2", 32, 24, 2},
                  {"XPRADIOBOX", 78, 13, 6}};
    for (const auto& s : strips) {
        const QImage image = SkinPicture(QString::fromLatin1(s.name));
        ASSERT_FALSE(image.isNull()) << s.name;
        EXPECT_EQ(image.size(), QSize(s.width, s.height)) << s.name;
        // Neighbouring frames differ: each state has a look of its own.
        for (int f = 1; f < s.frames; ++f)
            EXPECT_NE(SkinFrame(image, s.frames, f - 1), SkinFrame(image, s.frames, f)) << s.name << f;
    }
    EXPECT_TRUE(SkinPicture(QStringLiteral("NOSUCH")).isNull());
    EXPECT_TRUE(SkinFrame(SkinPicture(QStringLiteral("BUTTON2")), 2, 2).isNull());
}

TEST(SkinPictures, RadioStripIsKeyedOnMagentaAroundTheCircle) {
    const QImage radio = SkinPicture(QStringLiteral("XPRADIOBOX"));
    EXPECT_EQ(radio.pixel(0, 0) & 0xffffff, 0xff00ffu);
    EXPECT_NE(radio.pixel(6, 6) & 0xffffff, 0xff00ffu);
}

// A 5 x 5 frame whose columns and rows are told apart by colour.
QImage markedFrame() {
    QImage f(5, 5, QImage::Format_RGB32);
    for (int y = 0; y < 5; ++y)
        for (int x = 0; x < 5; ++x)
            f.setPixel(x, y, qRgb(x * 50, y * 50, 7));
    return f;
}

TEST(SkinPictures, StretchKeepsTheHalvesAndRepeatsTheMiddleLine) {
    QImage target(12, 9, QImage::Format_RGB32);
    target.fill(Qt::black);
    {
        QPainter p(&target);
        DrawStretchedBorders(p, markedFrame(), target.rect());
    }
    // Columns: 0 1 | 2 ... 2 | 3 4 ; rows likewise.
    const int sourceX[12] = {0, 1, 2, 2, 2, 2, 2, 2, 2, 2, 3, 4};
    const int sourceY[9] = {0, 1, 2, 2, 2, 2, 2, 3, 4};
    for (int y = 0; y < 9; ++y)
        for (int x = 0; x < 12; ++x)
            ASSERT_EQ(target.pixel(x, y), qRgb(sourceX[x] * 50, sourceY[y] * 50, 7)) << x << "," << y;
}

TEST(SkinPictures, ThreeSliceKeepsItsCaps) {
    QImage frame(16, 4, QImage::Format_RGB32);
    for (int x = 0; x < 16; ++x)
        for (int y = 0; y < 4; ++y)
            frame.setPixel(x, y, qRgb(x * 10, 0, 0));
    QImage target(40, 4, QImage::Format_RGB32);
    {
        QPainter p(&target);
        DrawThreeSlice(p, frame, target.rect(), 5);
    }
    for (int x = 0; x < 5; ++x) {
        EXPECT_EQ(target.pixel(x, 1), frame.pixel(x, 1));
        EXPECT_EQ(target.pixel(35 + x, 1), frame.pixel(11 + x, 1));
    }
}

} // namespace
