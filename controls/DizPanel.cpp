/*
 * Lays out a caption and an optional progress bar on a panel drawn over a stretched glyph.
 * layoutCaption sets the caption rectangle and the bar's full width after each caption, maximum,
 * resize or font change. SetPosition then scales a value to pixels of that width, and painting
 * draws the bar just right of the caption.
 */
#include "DizPanel.h"

#include "RoundHalfEven.h"

#include <QEvent>
#include <QPainter>

namespace korvid {

namespace {
// Text drawn centred in its rectangle, on as many lines as it holds line breaks.
constexpr int kCaptionFlags = Qt::AlignHCenter | Qt::AlignTop;
} // namespace

TDizPanel::TDizPanel(QWidget* parent) : QWidget(parent) {
    setAttribute(Qt::WA_OpaquePaintEvent);
    resize(185, 41);
}

void TDizPanel::SetGlyph(const QImage& glyph) {
    FGlyph = glyph;
    update();
}

int TDizPanel::fontPointSize() const {
    if (font().pointSize() > 0)
        return font().pointSize();
    const int dpi = logicalDpiY() > 0 ? logicalDpiY() : 96;
    // A pixel-sized font is converted to points; at 96 dpi a 16-pixel font gives 12.
    return font().pixelSize() * 72 / dpi;
}

void TDizPanel::layoutCaption() {
    // The top centres a height equal to the point size, raised 3 pixels; a 41-pixel panel with a
    // 9-point font gives (41-9)/2-3 = 13.
    QRect r(3, (height() - fontPointSize()) / 2 - 3, 0, 0);
    r.setBottom(height() - 1);
    const int textWidth =
        fontMetrics().boundingRect(QRect(r.left(), r.top(), 0, 0), kCaptionFlags, FNewCaption).width();
    r.setRight(r.left() + textWidth - 1); // right edge exclusive at left + text width
    FProgressWidth = 0;
    if (FShowProgress) {
        // The bar takes what the text leaves of the width less 9 pixels, and the caption rectangle
        // grows 3 pixels as a gap before it.
        FProgressWidth = width() - textWidth - 9;
        r.setRight(r.right() + 3);
    } else {
        // Without a bar the caption is centred by half the space right of the text, halved by
        // RoundHalfEven; a 185-wide panel with 100 pixels of text at left 3 has 82 spare and
        // shifts by 41.
        const int d = static_cast<int>(RoundHalfEven(width() - (r.right() + 1), 2));
        r.translate(d, 0);
    }
    FCaptionRect = r;
    update();
}

void TDizPanel::SetCaption(const QString& text) {
    FNewCaption = text;
    layoutCaption();
}

void TDizPanel::SetMax(int n) {
    FMax = n;
    FShowProgress = n > 0;
    layoutCaption();
}

void TDizPanel::SetPosition(int v) {
    if (FMax <= 0)
        return;
    // A width of 200 and a maximum of 8 turn position 3 into 600/8 = 75 pixels; the 64-bit product
    // keeps large values from overflowing.
    const int length = static_cast<int>(RoundHalfEven(int64_t(v) * FProgressWidth, FMax));
    if (length == FProgressPosition)
        return;
    FProgressPositionValue = v;
    FProgressPosition = length;
    update();
}

void TDizPanel::ClearProgress() {
    FMax = 0;
    FProgressPosition = 0;
    FShowProgress = false;
}

void TDizPanel::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    layoutCaption();
}

void TDizPanel::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    if (event->type() == QEvent::FontChange)
        layoutCaption();
}

void TDizPanel::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.fillRect(rect(), palette().color(QPalette::Window));
    if (FGlyph.width() > 0)
        p.drawImage(rect(), FGlyph);
    p.setPen(palette().color(isEnabled() ? QPalette::Active : QPalette::Disabled, QPalette::WindowText));
    p.drawText(FCaptionRect, kCaptionFlags, FNewCaption);
    if (FShowProgress && FProgressPosition > 0) {
        const int left = FCaptionRect.right() + 1;
        // The bar starts one pixel after the caption rectangle, runs FProgressPosition pixels and
        // leaves 9 pixels above and below.
        p.fillRect(QRect(QPoint(left, 9), QPoint(left + FProgressPosition - 1, height() - 9 - 1)),
                   ProgressColor());
    }
}

} // namespace korvid
