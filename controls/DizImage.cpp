/*
 * Paints a picture, stretched to the widget or drawn at its top-left, then a selection mark and a
 * caption according to the variant fixed at construction. Presses and releases are forwarded as
 * signals carrying the button, modifiers and widget-local point. Every setter repaints; the
 * stretch, selection and caption setters skip the repaint when the value is unchanged.
 */
#include "DizImage.h"

#include "SkinPictures.h"

#include <QMouseEvent>
#include <QPainter>

namespace korvid {

TDizImage::TDizImage(QWidget* parent, Variant variant) : QWidget(parent), variant_(variant) {
    resize(105, 105);
}

void TDizImage::SetPicture(const QImage& picture) {
    picture_ = picture;
    update();
}

void TDizImage::SetStretch(bool stretch) {
    if (stretch_ == stretch)
        return;
    stretch_ = stretch;
    update();
}

void TDizImage::SetSelected(bool value) {
    if (FSelected == value)
        return;
    FSelected = value;
    update();
}

void TDizImage::SetCaption(const QString& value) {
    if (FCaption == value)
        return;
    FCaption = value;
    update();
}

void TDizImage::setMaskPng() {
    // MaskPng stays empty until this call, so a selected Captioned image shows no mark before it;
    // a null picture loaded here is skipped when painting too.
    MaskPng = SkinPicture(QStringLiteral("MASKPNG"));
    update();
}

void TDizImage::paintEvent(QPaintEvent*) {
    QPainter p(this);
    if (!picture_.isNull()) {
        if (stretch_)
            p.drawImage(rect(), picture_);
        else
            p.drawImage(QPoint(0, 0), picture_);
    }
    if (variant_ == Variant::PhotoTile) {
        if (FSelected) {
            p.setPen(QPen(FrameColor(), 2));
            const int w = width(), h = height();
            // A 2-pixel polyline around the edges; for a 105 by 105 tile it runs (1,1), (104,1),
            // (104,104), (1,104) and back up to (1,0).
            const QPoint line[] = {{1, 1}, {w - 1, 1}, {w - 1, h - 1}, {1, h - 1}, {1, 0}};
            p.drawPolyline(line, 5);
        }
        // PhotoTile stops here, so neither the mask nor the caption is drawn for it.
        return;
    }
    if (FSelected && MaskPng && !MaskPng->isNull())
        p.drawImage(rect(), *MaskPng);
    if (!FCaption.isEmpty()) {
        p.setPen(palette().color(QPalette::WindowText));
        p.drawText(rect(), Qt::AlignHCenter | Qt::AlignTop, FCaption);
    }
}

void TDizImage::mousePressEvent(QMouseEvent* event) {
    const QPoint pos = event->position().toPoint();
    Q_EMIT OnMouseDown(this, event->button(), event->modifiers(), pos.x(), pos.y());
}

void TDizImage::mouseReleaseEvent(QMouseEvent* event) {
    const QPoint pos = event->position().toPoint();
    Q_EMIT OnMouseUp(this, event->button(), event->modifiers(), pos.x(), pos.y());
}

} // namespace korvid
