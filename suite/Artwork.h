#pragma once

#include <QImage>
#include <QSize>

class QPainter;
class QRectF;

namespace suite {

// The suite's pictures, drawn rather than shipped: the program icons and the launcher's two
// choices. A change of look is a change of this code.
enum class Artwork { Launcher, Music, Photo };

// A square icon of `pixels` for the program, on a transparent ground.
QImage programIcon(Artwork program, int pixels);

// The picture of a launcher choice: a player showing what the program copies off it.
QImage choicePicture(Artwork program, const QSize& size);

// The symbols alone, white, fitted into `box`.
void drawNote(QPainter& p, const QRectF& box);
void drawLandscape(QPainter& p, const QRectF& box);

} // namespace suite
