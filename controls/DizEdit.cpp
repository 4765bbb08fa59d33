#include "DizEdit.h"

#include <QEvent>
#include <QPainter>

#include <algorithm>

namespace korvid {

TDizCustomEdit::TDizCustomEdit(QWidget* parent) : QLineEdit(parent) {
    setFrame(false);
    setTextMargins(3, 1, 3, 1);
    setAutoFillBackground(true);
    setColor(backColor_);
    resize(121, 21);
}

QColor TDizCustomEdit::Color() const {
    return palette().color(QPalette::Active, QPalette::Base);
}

void TDizCustomEdit::setColor(const QColor& color) {
    QPalette pal = palette();
    for (auto group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled}) {
        pal.setColor(group, QPalette::Base, color);
        pal.setColor(group, QPalette::Window, color);
    }
    setPalette(pal);
}

void TDizCustomEdit::SetBackColor(const QColor& color) {
    backColor_ = color;
    if (isEnabled())
        setColor(color);
}

void TDizCustomEdit::SetBorderColor(const QColor& color) {
    borderColor_ = color;
    update();
}

void TDizCustomEdit::SetDisabledColor(const QColor& color) {
    disabledColor_ = color;
    if (!isEnabled())
        setColor(color);
}

void TDizCustomEdit::changeEvent(QEvent* event) {
    QLineEdit::changeEvent(event);
    // Re-enabling returns to BackColor (white unless set), so a coloured field keeps its colour
    // through a copy job that disabled it.
    if (event->type() == QEvent::EnabledChange)
        setColor(isEnabled() ? backColor_ : disabledColor_);
}

void TDizCustomEdit::focusInEvent(QFocusEvent* event) {
    QLineEdit::focusInEvent(event);
    entered_ = true;
    update();
}

void TDizCustomEdit::focusOutEvent(QFocusEvent* event) {
    QLineEdit::focusOutEvent(event);
    entered_ = false;
    update();
}

void TDizCustomEdit::paintEvent(QPaintEvent* event) {
    QLineEdit::paintEvent(event);
    QPainter p(this);
    p.setPen(borderColor_);
    p.setBrush(Qt::NoBrush);
    p.drawRect(rect().adjusted(0, 0, -1, -1));
}

// A validator would see the program's setText too, so the user's edits are caught by
// textEdited, which only they raise, and only the part they entered is rewritten.
TDizSafeEdit::TDizSafeEdit(QWidget* parent) : TDizCustomEdit(parent) {
    connect(this, &QLineEdit::textEdited, this, &TDizSafeEdit::userEdited);
    connect(this, &QLineEdit::textChanged, this, [this](const QString& text) { shown_ = text; });
}

void TDizSafeEdit::userEdited(const QString& text) {
    // The entered part ends at the cursor; what follows it is unchanged text from before.
    const qsizetype end = cursorPosition();
    const qsizetype tail = text.size() - end;
    if (end < 0 || tail < 0 || tail > shown_.size() ||
        QStringView(text).right(tail) != QStringView(shown_).right(tail))
        return;
    qsizetype start = 0;
    const qsizetype limit = std::min(end, shown_.size() - tail);
    while (start < limit && text[start] == shown_[start])
        ++start;
    const QString entered = text.mid(start, end - start);
    const QString safe = SafeText(entered);
    if (safe == entered)
        return;
    setText(text.left(start) + safe + text.mid(end));
    setCursorPosition(int(end));
    setModified(true);
}

QString TDizSafeEdit::SafeText(QString text) {
    text.replace(QLatin1Char('\''), QLatin1Char('"'));
    text.replace(QLatin1Char('['), QLatin1Char('('));
    text.replace(QLatin1Char(']'), QLatin1Char(')'));
    return text;
}

} // namespace korvid
