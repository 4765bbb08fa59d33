#include "XP_RadioBox.h"

#include "Accelerators.h"

#include "SkinPictures.h"

#include <QKeyEvent>
#include <QPainter>
#include <QShortcutEvent>

namespace korvid {

namespace {
constexpr int kFrames = 6;
constexpr int kCaptionGap = 4;
} // namespace

TXP_RadioBox::TXP_RadioBox(QWidget* parent) : QWidget(parent) {
    setFocusPolicy(Qt::StrongFocus);
    setAttribute(Qt::WA_OpaquePaintEvent);
    resize(121, 17);
}

void TXP_RadioBox::SetChecked(bool value) {
    if (checked_ == value)
        return;
    checked_ = value;
    if (value && parentWidget()) {
        const auto siblings =
            parentWidget()->findChildren<TXP_RadioBox*>(QString(), Qt::FindDirectChildrenOnly);
        for (TXP_RadioBox* other : siblings)
            if (other != this && other->groupIndex_ == groupIndex_)
                other->SetChecked(false);
    }
    update();
}

void TXP_RadioBox::SetCaption(const QString& caption) {
    caption_ = caption;
    shortcutId_ = RegrabAccelerator(this, shortcutId_, caption);
    update();
}

void TXP_RadioBox::SetColor(const QColor& color) {
    color_ = color;
    update();
}

int TXP_RadioBox::FrameIndex() const {
    return 1 + (checked_ ? 1 : 0) + (isEnabled() ? 0 : 2);
}

void TXP_RadioBox::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.fillRect(rect(), color_);
    QImage frame = SkinFrame(SkinPicture(QStringLiteral("XPRADIOBOX")), kFrames, FrameIndex() - 1)
                       .convertToFormat(QImage::Format_ARGB32);
    for (int y = 0; y < frame.height(); ++y) {
        auto* line = reinterpret_cast<QRgb*>(frame.scanLine(y));
        for (int x = 0; x < frame.width(); ++x)
            if ((line[x] & 0xffffff) == 0xff00ff)
                line[x] = 0;
    }
    p.drawImage(QPoint(0, (height() - frame.height()) / 2), frame);

    const int flags = Qt::AlignLeft | Qt::AlignVCenter | Qt::TextShowMnemonic;
    const QSize text = fontMetrics().size(Qt::TextShowMnemonic, caption_);
    const QRect textRect(frame.width() + kCaptionGap, (height() - text.height()) / 2, text.width(),
                         text.height());
    p.setPen(palette().color(isEnabled() ? QPalette::Active : QPalette::Disabled, QPalette::WindowText));
    p.drawText(textRect, flags, caption_);
    if (hasFocus() && !caption_.isEmpty()) {
        p.setPen(QPen(QColor(80, 80, 80), 1, Qt::DotLine));
        p.drawRect(textRect.adjusted(-1, 0, 0, -1));
    }
}

void TXP_RadioBox::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton)
        return;
    setFocus(Qt::MouseFocusReason);
    SetChecked(true);
    pressed_ = true;
}

void TXP_RadioBox::mouseDoubleClickEvent(QMouseEvent* event) {
    mousePressEvent(event);
}

void TXP_RadioBox::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton || !pressed_)
        return;
    pressed_ = false;
    Q_EMIT OnClick(this);
}

void TXP_RadioBox::keyPressEvent(QKeyEvent* event) {
    const bool plain = !(event->modifiers() & ~Qt::KeypadModifier);
    const int key = event->key();
    if (plain && (key == Qt::Key_Return || key == Qt::Key_Enter || key == Qt::Key_Space)) {
        if (!event->isAutoRepeat()) {
            SetChecked(true);
            Q_EMIT OnClick(this);
        }
        return;
    }
    QWidget::keyPressEvent(event);
}

void TXP_RadioBox::focusInEvent(QFocusEvent* event) {
    QWidget::focusInEvent(event);
    update();
}

void TXP_RadioBox::focusOutEvent(QFocusEvent* event) {
    QWidget::focusOutEvent(event);
    update();
}

void TXP_RadioBox::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    if (event->type() == QEvent::EnabledChange || event->type() == QEvent::FontChange)
        update();
}

bool TXP_RadioBox::event(QEvent* event) {
    if (event->type() == QEvent::Shortcut) {
        if (static_cast<QShortcutEvent*>(event)->shortcutId() == shortcutId_ && isEnabled()) {
            setFocus(Qt::ShortcutFocusReason);
            SetChecked(true);
            Q_EMIT OnClick(this);
        }
        return true;
    }
    return QWidget::event(event);
}

} // namespace korvid
