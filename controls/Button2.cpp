#include "Button2.h"

#include "Accelerators.h"
#include "SkinPictures.h"

#include <QKeyEvent>
#include <QPainter>

namespace korvid {

TButton2::TButton2(QWidget* parent) : QWidget(parent) {
    setFocusPolicy(Qt::StrongFocus);
    QFont f = font();
    f.setBold(true);
    setFont(f);
    resize(75, 24);
}

void TButton2::SetCaption(const QString& caption) {
    caption_ = caption;
    resize(CaptionWidth(fontMetrics(), caption) + 10, height());
    update();
}

void TButton2::SetDefault(bool value) {
    default_ = value;
    TDialogKeys::install(this);
}

void TButton2::SetCancel(bool value) {
    cancel_ = value;
    TDialogKeys::install(this);
}

void TButton2::setPressed(bool pressed) {
    if (pressed_ == pressed)
        return;
    pressed_ = pressed;
    update();
}

void TButton2::paintEvent(QPaintEvent*) {
    QPainter p(this);
    DrawThreeSlice(p, SkinFrame(SkinPicture(QStringLiteral("BUTTON2")), 2, pressed_ ? 1 : 0), rect(), 5);
    p.setPen(isEnabled() ? QColor(Qt::white) : QColor(190, 204, 222));
    p.drawText(rect(), Qt::AlignCenter | Qt::TextShowMnemonic, caption_);
    if (hasFocus()) {
        p.setPen(QPen(QColor(255, 255, 255, 160), 1, Qt::DotLine));
        p.drawRect(rect().adjusted(3, 3, -4, -4));
    }
}

void TButton2::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton)
        return;
    setFocus(Qt::MouseFocusReason);
    mouseDown_ = true;
    setPressed(true);
}

void TButton2::mouseDoubleClickEvent(QMouseEvent* event) {
    mousePressEvent(event);
}

void TButton2::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton)
        return;
    const bool click = mouseDown_ && rect().contains(event->position().toPoint());
    mouseDown_ = false;
    setPressed(false);
    if (click)
        Click();
}

void TButton2::keyPressEvent(QKeyEvent* event) {
    if (!keys_.keyPress(
            event, [this](bool down) { setPressed(down); }, [this] { Click(); }))
        QWidget::keyPressEvent(event);
}

void TButton2::keyReleaseEvent(QKeyEvent* event) {
    if (!keys_.keyRelease(
            event, [this](bool down) { setPressed(down); }, [this] { Click(); }))
        QWidget::keyReleaseEvent(event);
}

void TButton2::focusOutEvent(QFocusEvent* event) {
    QWidget::focusOutEvent(event);
    keys_.focusLost();
    setPressed(mouseDown_);
    update();
}

void TButton2::focusInEvent(QFocusEvent* event) {
    QWidget::focusInEvent(event);
    update();
}

void TButton2::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    if (default_ || cancel_)
        TDialogKeys::install(this);
}

} // namespace korvid
