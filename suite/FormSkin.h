#pragma once

// What the suite's borderless windows share: their rounded outline, the way they are
// painted behind the controls, and the system move that drags them by their skin.

#include <QColor>
#include <QRegion>
#include <QSize>
#include <QWidget>

class QPainter;
class QWidget;

namespace suite {

namespace skin {
// The window's colours: a dark title strip over a light body.
inline const QColor kTitleTop(49, 66, 89);
inline const QColor kTitleBottom(33, 46, 64);
inline const QColor kBody(236, 240, 245);
inline const QColor kBodyEdge(203, 211, 221);
inline const QColor kCard(255, 255, 255);
inline const QColor kTitleText(255, 255, 255);
inline const QColor kLink(33, 103, 201);
// The dark 3-D shadow colour of the classic desktop scheme, for tabs that are not chosen.
inline const QColor kTabOtherText(105, 105, 105);
constexpr int kCornerEllipse = 25;
} // namespace skin

// The window's region: (0, 0) to (width, height) with corner ellipses of 25 by 25.
QRegion roundedRegion(const QSize& size, int ellipse = skin::kCornerEllipse);

// The window's face: body, title strip of `titleHeight`, and a bottom strip of `footHeight`.
void paintWindowFace(QPainter& p, const QSize& size, int titleHeight, int footHeight);

// A white card with a thin edge, the ground of a group of controls.
void paintCard(QPainter& p, const QRect& rect);

// A program's mark: `symbol` in white on a rounded badge of the accent colour.
void paintBadge(QPainter& p, const QRect& rect, const QString& symbol, qreal pointSize);

// A tab of a window's tab row: bold and black when chosen, plain and in the shadow grey otherwise.
void styleTab(QWidget* tab, bool chosen);

// A widget whose face is a card, the ground of a group of controls.
class CardPanel : public QWidget {
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent* event) override;
};

// Hands a left-button drag of the window to the window manager; false where the platform
// cannot move windows (the offscreen platform of the tests).
bool startWindowMove(QWidget* window);

} // namespace suite
