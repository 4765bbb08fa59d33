#include "DizEdit.h"

#include <QEvent>
#include <QPainter>
#include <QValidator>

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

namespace {

// Replaces the characters as the text is typed or pasted; text set by the program is left as it
// is, since a validator only sees the user's edits.
class SafeCharacters : public QValidator {
public:
    using QValidator::QValidator;
    State validate(QString& input, int&) const override {
        input = TDizSafeEdit::SafeText(input);
        return Acceptable;
    }
};

} // namespace

TDizSafeEdit::TDizSafeEdit(QWidget* parent) : TDizCustomEdit(parent) {
    setValidator(new SafeCharacters(this));
}

QString TDizSafeEdit::SafeText(QString text) {
    text.replace(QLatin1Char('\''), QLatin1Char('"'));
    text.replace(QLatin1Char('['), QLatin1Char('('));
    text.replace(QLatin1Char(']'), QLatin1Char(')'));
    return text;
}

} // namespace korvid
