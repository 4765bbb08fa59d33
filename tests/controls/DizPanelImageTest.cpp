#include "ControlsFixture.h"
#include "DizImage.h"
#include "DizPanel.h"
#include "RoundHalfEven.h"

using namespace korvid;
using korvid::test::settle;

namespace {

TEST(RoundHalfEven, HalvesGoToTheEvenNeighbour) {
    const struct {
        int64_t num, den, expected;
    } cases[] = {{187 * 50, 100, 94}, {187 * 51, 100, 95}, {5, 2, 2},  {7, 2, 4}, {-5, 2, -2},
                 {-7, 2, -4},         {10, 4, 2},          {11, 4, 3}, {0, 7, 0}};
    for (const auto& c : cases)
        EXPECT_EQ(RoundHalfEven(c.num, c.den), c.expected) << c.num << "/" << c.den;
}

class PanelTest : public korvid::test::ShownWindow {
protected:
    void SetUp() override {
        ShownWindow::SetUp();
        panel = new TDizPanel(&window);
        panel->resize(256, 24);
        panel->show();
    }
    int textWidth(const QString& s) const { return panel->fontMetrics().horizontalAdvance(s); }
    TDizPanel* panel = nullptr;
};

TEST_F(PanelTest, BarLengthIsPositionOfMaxOfTheRoomRightOfTheCaption) {
    const QString caption = QStringLiteral("Copying songs");
    // Wide enough that the bar gets exactly 187 pixels next to this caption.
    panel->resize(187 + textWidth(caption) + 9, 24);
    panel->SetMax(100);
    panel->SetCaption(caption);
    ASSERT_EQ(panel->ProgressWidth(), 187);
    EXPECT_EQ(panel->CaptionRect().left(), 3);
    EXPECT_EQ(panel->CaptionRect().right() + 1, 3 + textWidth(caption) + 3);
    panel->SetPosition(50);
    EXPECT_EQ(panel->ProgressPosition(), 94); // 93.5
    EXPECT_EQ(panel->PositionValue(), 50);
    panel->SetPosition(51);
    EXPECT_EQ(panel->ProgressPosition(), 95); // 95.37
    panel->SetPosition(100);
    EXPECT_EQ(panel->ProgressPosition(), 187);
}

TEST_F(PanelTest, BarIsPaintedFromTheCaptionsRightEdge) {
    panel->SetMax(10);
    panel->SetCaption(QStringLiteral("Copy"));
    panel->SetPosition(5);
    settle();
    const QImage image = panel->grab().toImage();
    const int left = panel->CaptionRect().right() + 1;
    EXPECT_EQ(QColor(image.pixel(left, 12)), TDizPanel::ProgressColor());
    EXPECT_EQ(QColor(image.pixel(left + panel->ProgressPosition() - 1, 9)), TDizPanel::ProgressColor());
    EXPECT_NE(QColor(image.pixel(left + panel->ProgressPosition(), 12)), TDizPanel::ProgressColor());
    EXPECT_NE(QColor(image.pixel(left, 8)), TDizPanel::ProgressColor());
}

TEST_F(PanelTest, WithoutMaxPositionChangesNothing) {
    panel->SetCaption(QStringLiteral("Ready"));
    panel->SetPosition(40);
    EXPECT_EQ(panel->ProgressPosition(), 0);
    EXPECT_EQ(panel->PositionValue(), 0);
    EXPECT_FALSE(panel->ShowProgress());
}

TEST_F(PanelTest, SamePositionRepaintsOnce) {
    panel->SetMax(100);
    panel->SetCaption(QStringLiteral("x"));
    settle();
    korvid::test::PaintCounter paints(panel);
    panel->SetPosition(30);
    settle();
    EXPECT_EQ(paints.count, 1);
    panel->SetPosition(30);
    settle();
    EXPECT_EQ(paints.count, 1);
    // A new value that rounds to the same length changes nothing either, not even the value.
    const int length = panel->ProgressPosition();
    int v = 31;
    while (static_cast<int>(RoundHalfEven(int64_t(v) * panel->ProgressWidth(), 100)) == length)
        ++v;
    panel->SetPosition(v);
    settle();
    EXPECT_EQ(paints.count, 2);
}

TEST_F(PanelTest, CaptionWithoutBarIsCentred) {
    const QString caption = QStringLiteral("57 files in your iPod.");
    panel->SetCaption(caption);
    const int right = 3 + textWidth(caption);
    const int d = static_cast<int>(RoundHalfEven(256 - right, 2));
    EXPECT_EQ(panel->CaptionRect().left(), 3 + d);
    EXPECT_EQ(panel->ProgressWidth(), 0);
    // Clearing the progress keeps the old layout until the caption is set again.
    panel->SetMax(100);
    panel->SetCaption(caption);
    panel->ClearProgress();
    EXPECT_EQ(panel->CaptionRect().left(), 3);
    panel->SetCaption(caption);
    EXPECT_EQ(panel->CaptionRect().left(), 3 + d);
}

QImage plainPicture() {
    QImage image(40, 30, QImage::Format_RGB32);
    image.fill(QColor(20, 120, 40));
    return image;
}

TEST_F(PanelTest, PhotoTileSelectedShowsARedFrameAndTheOtherVariantNeedsAMask) {
    TDizImage tile(&window, TDizImage::Variant::PhotoTile);
    TDizImage captioned(&window);
    for (TDizImage* image : {&tile, &captioned}) {
        image->resize(40, 30);
        image->SetPicture(plainPicture());
        image->SetSelected(true);
        image->show();
    }
    settle();
    const QImage framed = tile.grab().toImage();
    EXPECT_EQ(QColor(framed.pixel(20, 1)), QColor(Qt::red));
    EXPECT_EQ(QColor(framed.pixel(39, 15)), QColor(Qt::red));
    EXPECT_EQ(QColor(framed.pixel(20, 15)), QColor(20, 120, 40));

    // No mask loaded: a selected tile looks like an unselected one.
    EXPECT_EQ(captioned.grab().toImage().pixel(20, 1), plainPicture().pixel(20, 1));
    captioned.setMaskPng();
    settle();
    EXPECT_TRUE(captioned.HasMask());
    EXPECT_NE(captioned.grab().toImage().pixel(3, 3), plainPicture().pixel(3, 3));
    captioned.SetSelected(false);
    settle();
    EXPECT_EQ(captioned.grab().toImage().pixel(3, 3), plainPicture().pixel(3, 3));
}

TEST_F(PanelTest, ImageRepaintsOnlyOnChange) {
    TDizImage tile(&window, TDizImage::Variant::PhotoTile);
    tile.show();
    settle();
    korvid::test::PaintCounter paints(&tile);
    tile.SetSelected(false);
    tile.SetCaption(QString());
    settle();
    EXPECT_EQ(paints.count, 0);
    tile.SetSelected(true);
    settle();
    EXPECT_EQ(paints.count, 1);
}

} // namespace
