#pragma once

#include <QImage>
#include <QRect>
#include <QString>

class QPainter;

namespace korvid {

// A skin picture of the program's resources by name ("GemBUTTONSMALL", "XPRADIOBOX", ...);
// a null image when there is none of that name.
QImage SkinPicture(const QString& name);

// Frame `index` (from 0) of a horizontal strip of `frames` equal frames.
QImage SkinFrame(const QImage& strip, int frames, int index);

// Draws `frame` over `target` keeping its borders: the frame's left and right halves go to the
// target's left and right edges and its middle column fills the space between; the same for the
// top and bottom halves and the middle row. A target smaller than the frame gets equal shares
// of both halves.
void DrawStretchedBorders(QPainter& painter, const QImage& frame, const QRect& target);

// Draws `frame` over `target` as left cap, stretched middle and right cap, each cap `cap` wide.
void DrawThreeSlice(QPainter& painter, const QImage& frame, const QRect& target, int cap);

} // namespace korvid
