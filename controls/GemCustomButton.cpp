/*
 * A skinned push button that picks one of five frames from its skin strip by state and stretches
 * it over its rect, then draws the caption, optionally with a picture on top or to the left.
 * Mouse, keys (through ButtonKeys) and accelerator shortcuts all end in Click(), which passes
 * ModalResult to the enclosing dialog and raises OnClick. setState is the single place the paint
 * state changes, and it repaints only on a real change.
 */
#include "GemCustomButton.h"

#include "Accelerators.h"
#include "SkinPictures.h"

#include <QDialog>
#include <QKeyEvent>
#include <QPainter>
#include <QPointer>
#include <QShortcutEvent>

namespace korvid {

TGemCustomButton::TGemCustomButton(QWidget* parent) : QWidget(parent) {
    setFocusPolicy(Qt::StrongFocus);
    setAttribute(Qt::WA_Hover);
    resize(75, 24);
}

void TGemCustomButton::SetCaption(const QString& caption) {
    if (caption_ == caption)
        return;
    caption_ = caption;
    grabAccelerator();
    update();
}

void TGemCustomButton::SetPicture(const QImage& picture) {
    picture_ = picture;
    update();
}

void TGemCustomButton::SetPicPos(TPicPos pos) {
    picPos_ = pos;
    update();
}

void TGemCustomButton::SetPicTrans(bool value) {
    picTrans_ = value;
    update();
}

void TGemCustomButton::SetPicTransColor(const QColor& color) {
    picTransColor_ = color;
    update();
}

void TGemCustomButton::SetPicOffSet(int offset) {
    picOffSet_ = offset;
    update();
}

void TGemCustomButton::SetDefault(bool value) {
    default_ = value;
    // Called for either flag so the dialog's Enter/Escape handling sees the new role.
    TDialogKeys::install(this);
}

void TGemCustomButton::SetCancel(bool value) {
    cancel_ = value;
    TDialogKeys::install(this);
}

void TGemCustomButton::SetLuna(bool value) {
    luna_ = value;
    update();
}

void TGemCustomButton::Click() {
    // QPointer because the OnClick handler may delete the dialog; result is read first for the
    // same reason.
    QPointer<QDialog> dialog = qobject_cast<QDialog*>(window());
    const int result = modalResult_;
    // The result is set before the signal so a handler can read it from the dialog.
    if (dialog && result != mrNone)
        dialog->setResult(result);
    Q_EMIT OnClick(this);
    // The dialog ends once the handler has run, as a modal loop ends after the click returns.
    if (dialog && result != mrNone)
        dialog->done(result);
}

int TGemCustomButton::FrameIndex() const {
    int s = state_;
    // Disabled wins over every state, and focus shows only while the button is neither pressed nor
    // hot; a hot, focused button gives 3 + 1 = 4.
    if (!isEnabled())
        s = psDisabled;
    else if (s != psPressed && s != psHot && hasFocus())
        s = psFocused;
    // One-based, as the header says; paintEvent subtracts the 1 again to pick the strip frame.
    return s + 1;
}

void TGemCustomButton::setState(TPaintState state) {
    if (state_ == state)
        return;
    state_ = state;
    update();
}

void TGemCustomButton::grabAccelerator() {
    // The previous id is handed back so it can be released; the new one is what event() matches
    // shortcuts against.
    shortcutId_ = RegrabAccelerator(this, shortcutId_, caption_);
}

QImage TGemCustomButton::preparedPicture() const {
    QImage pic = picture_.convertToFormat(QImage::Format_ARGB32);
    const QRgb key = picTransColor_.rgb();
    // Reads pixel (0, height-1), so paintEvent calls this only for pictures at least 1×1.
    const QRgb corner = pic.pixel(0, pic.height() - 1);
    const QRgb face = palette().color(QPalette::Button).rgb();
    for (int y = 0; y < pic.height(); ++y) {
        auto* line = reinterpret_cast<QRgb*>(pic.scanLine(y));
        for (int x = 0; x < pic.width(); ++x) {
            if (!isEnabled())
                line[x] = line[x] == corner ? 0 : (face | 0xff000000);
            else if (picTrans_ && (line[x] | 0xff000000) == (key | 0xff000000))
                line[x] = 0;
        }
    }
    return pic;
}

void TGemCustomButton::paintEvent(QPaintEvent*) {
    QPainter p(this);
    const int frames = 5;
    DrawStretchedBorders(p, SkinFrame(SkinPicture(SkinName()), frames, FrameIndex() - 1), rect());

    p.setFont(font());
    p.setPen(palette().color(isEnabled() ? QPalette::Active : QPalette::Disabled, QPalette::ButtonText));
    const int flags = Qt::TextShowMnemonic;
    const QFontMetrics fm = fontMetrics();
    const int th = fm.height();
    const int tw = CaptionWidth(fm, caption_);
    const bool withPicture = DrawsPicture() && picture_.width() >= 1 && picture_.height() >= 1;
    if (!withPicture) {
        p.drawText(rect(), flags | Qt::AlignCenter, caption_);
        return;
    }
    const QImage pic = preparedPicture();
    const int pw = pic.width(), ph = pic.height();
    if (picPos_ == pTop) {
        // Picture, gap and text line are centred as one block: height 60, text 16, picture 32, gap
        // 2 put the picture at y 5 and the text at y 39.
        const int top = (height() - th - ph - picOffSet_) / 2;
        p.drawImage(QPoint((width() - pw) / 2, top), pic);
        p.drawText(QRect(0, top + ph + picOffSet_, width(), th), flags | Qt::AlignHCenter | Qt::AlignVCenter,
                   caption_);
    } else {
        // Same for a row: width 75, picture 16, caption 40, gap 2 put the picture at x 8 and the
        // caption at x 26.
        const int left = (width() - pw - tw - picOffSet_) / 2;
        p.drawImage(QPoint(left, (height() - ph) / 2), pic);
        p.drawText(QRect(left + pw + picOffSet_, 0, tw + 1, height()),
                   flags | Qt::AlignLeft | Qt::AlignVCenter, caption_);
    }
}

void TGemCustomButton::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton)
        return;
    if (FocusOnPress())
        setFocus(Qt::MouseFocusReason);
    mousePressed_ = true;
    setState(psPressed);
}

void TGemCustomButton::mouseDoubleClickEvent(QMouseEvent* event) {
    // A fast second click arrives as a double click and still presses the button.
    mousePressEvent(event);
}

void TGemCustomButton::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton)
        return;
    // A press dragged off the button and released outside it is no click.
    const bool click = mousePressed_ && rect().contains(event->position().toPoint());
    mousePressed_ = false;
    setState(psNormal);
    if (click)
        Click();
}

void TGemCustomButton::enterEvent(QEnterEvent* event) {
    QWidget::enterEvent(event);
    setState(psHot);
}

void TGemCustomButton::leaveEvent(QEvent* event) {
    QWidget::leaveEvent(event);
    // Leaving drops a held press's look too; the release outside then does not click.
    setState(psNormal);
}

void TGemCustomButton::keyPressEvent(QKeyEvent* event) {
    // Keys ButtonKeys does not take, such as arrows, go on to the base class.
    if (!keys_.keyPress(
            event, [this](bool down) { setState(down ? psPressed : psNormal); }, [this] { Click(); }))
        QWidget::keyPressEvent(event);
}

void TGemCustomButton::keyReleaseEvent(QKeyEvent* event) {
    if (!keys_.keyRelease(
            event, [this](bool down) { setState(down ? psPressed : psNormal); }, [this] { Click(); }))
        QWidget::keyReleaseEvent(event);
}

void TGemCustomButton::focusInEvent(QFocusEvent* event) {
    QWidget::focusInEvent(event);
    update();
}

void TGemCustomButton::focusOutEvent(QFocusEvent* event) {
    QWidget::focusOutEvent(event);
    keys_.focusLost();
    update();
}

void TGemCustomButton::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    // The frame, caption colour and disabled picture all depend on these.
    if (event->type() == QEvent::FontChange || event->type() == QEvent::EnabledChange ||
        event->type() == QEvent::PaletteChange)
        update();
}

void TGemCustomButton::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    if (default_ || cancel_)
        TDialogKeys::install(this); // the button may have moved to another window since
}

bool TGemCustomButton::event(QEvent* event) {
    if (event->type() == QEvent::Shortcut) {
        // A disabled button ignores its accelerator but still swallows the event.
        if (static_cast<QShortcutEvent*>(event)->shortcutId() == shortcutId_ && isEnabled()) {
            setFocus(Qt::ShortcutFocusReason);
            Click();
        }
        return true;
    }
    return QWidget::event(event);
}

} // namespace korvid
