#include "XP_GroupBox.h"

#include "Accelerators.h"

#include <QEvent>
#include <QPainter>
#include <QShortcutEvent>

namespace korvid {

TXP_GroupBox::TXP_GroupBox(QWidget* parent) : QWidget(parent) {
    setAttribute(Qt::WA_OpaquePaintEvent);
    resize(105, 185);
}

void TXP_GroupBox::SetCaption(const QString& caption) {
    caption_ = caption;
    shortcutId_ = RegrabAccelerator(this, shortcutId_, caption);
    update();
}

void TXP_GroupBox::SetBorderColor(const QColor& color) {
    borderColor_ = color;
    update();
}

void TXP_GroupBox::SetCaptionColor(const QColor& color) {
    captionColor_ = color;
    update();
}

void TXP_GroupBox::SetColor(const QColor& color) {
    color_ = color;
    update();
}

void TXP_GroupBox::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.fillRect(rect(), color_);
    const QFontMetrics fm = fontMetrics();
    const int th = fm.height();
    p.setPen(borderColor_);
    p.setBrush(Qt::NoBrush);
    p.drawRoundedRect(QRectF(0.5, th / 2 + 0.5, width() - 1, height() - th / 2 - 1), 4, 4);
    if (caption_.isEmpty())
        return;
    const int tw = CaptionWidth(fm, caption_);
    const QRect band(10, 0, tw + 16 - 10, th);
    p.fillRect(band, color_);
    p.setPen(isEnabled() ? captionColor_ : palette().color(QPalette::Disabled, QPalette::WindowText));
    p.drawText(band, Qt::AlignCenter | Qt::TextShowMnemonic, caption_);
}

void TXP_GroupBox::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    if (event->type() == QEvent::EnabledChange || event->type() == QEvent::FontChange ||
        event->type() == QEvent::PaletteChange)
        update();
}

bool TXP_GroupBox::event(QEvent* event) {
    if (event->type() == QEvent::Shortcut &&
        static_cast<QShortcutEvent*>(event)->shortcutId() == shortcutId_) {
        // The accelerator moves the focus into the box: to its first control that takes it.
        for (QWidget* w = nextInFocusChain(); isEnabled() && w && w != this; w = w->nextInFocusChain())
            if (isAncestorOf(w) && (w->focusPolicy() & Qt::TabFocus) && w->isEnabled() && w->isVisible()) {
                w->setFocus(Qt::ShortcutFocusReason);
                break;
            }
        return true;
    }
    if (event->type() == QEvent::Move || event->type() == QEvent::Resize)
        update();
    return QWidget::event(event);
}

} // namespace korvid
