/*
 * Draws the list's items through its own delegate and paints a two-pixel frame on the list's face
 * after the base class has painted. The delegate reads the list's Color and ItemHeight on every
 * paint and size query, so SetColor and SetItemHeight take effect through it. SetColor also writes
 * the colour into the palette's Base and Window roles, so the background outside the items
 * matches.
 */
#include "DizListBox.h"

#include <QEvent>
#include <QPainter>
#include <QStyledItemDelegate>

namespace korvid {

namespace {

// Fills each item with the selection blue or the list's colour, draws its text elided at the right
// within 4 pixels of padding, and outlines the focused item with a dotted line.
class ItemPainter : public QStyledItemDelegate {
public:
    explicit ItemPainter(TDizListBox* list) : QStyledItemDelegate(list), list_(list) {}

    void paint(QPainter* p, const QStyleOptionViewItem& option, const QModelIndex& index) const override {
        const bool selected = option.state & QStyle::State_Selected;
        p->fillRect(option.rect, selected ? QColor(75, 149, 229) : list_->Color());
        p->setPen(selected ? QColor(Qt::white) : QColor(Qt::black));
        p->setFont(option.font);
        const QRect text = option.rect.adjusted(4, 0, -4, 0);
        p->drawText(text, Qt::AlignVCenter | Qt::AlignLeft,
                    option.fontMetrics.elidedText(index.data().toString(), Qt::ElideRight, text.width()));
        if (option.state & QStyle::State_HasFocus) {
            p->setPen(QPen(selected ? QColor(Qt::white) : QColor(60, 60, 60), 1, Qt::DotLine));
            // Shrinking by one pixel keeps the outline inside the item's rectangle, since drawRect
            // with a one-pixel pen reaches one pixel past the right and bottom edges.
            p->drawRect(option.rect.adjusted(0, 0, -1, -1));
        }
    }

    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override {
        QSize size = QStyledItemDelegate::sizeHint(option, index);
        // A positive ItemHeight replaces only the height; the width stays what the base delegate
        // computes.
        if (list_->ItemHeight() > 0)
            size.setHeight(list_->ItemHeight());
        return size;
    }

private:
    TDizListBox* list_;
};

} // namespace

TDizListBox::TDizListBox(QWidget* parent) : QListWidget(parent) {
    setItemDelegate(new ItemPainter(this));
    // Two pixels of frame: the border and the inner line, both painted below.
    setFrameStyle(QFrame::Box | QFrame::Plain);
    setLineWidth(2);
    // Items start with their own heights; SetItemHeight turns uniform sizes on only once a fixed
    // height is set.
    setUniformItemSizes(false);
    SetColor(color_);
    resize(121, 97);
}

void TDizListBox::SetColor(const QColor& color) {
    color_ = color;
    QPalette pal = palette();
    pal.setColor(QPalette::Base, color);
    pal.setColor(QPalette::Window, color);
    setPalette(pal);
    viewport()->update();
    update();
}

void TDizListBox::SetBorderColor(const QColor& color) {
    borderColor_ = color;
    update();
}

void TDizListBox::SetCtl3D(bool value) {
    ctl3D_ = value;
    update();
}

void TDizListBox::SetItemHeight(int height) {
    itemHeight_ = height;
    // Uniform sizes match the delegate, which then returns the same height for every item;
    // doItemsLayout makes the view ask for the sizes again.
    setUniformItemSizes(height > 0);
    doItemsLayout();
}

bool TDizListBox::event(QEvent* event) {
    // The base class paints first, so the frame drawn below lands on top of its output.
    const bool result = QListWidget::event(event);
    if (event->type() == QEvent::Paint) {
        // The frame is painted on the list's own face, around the viewport and scroll bars.
        QPainter p(this);
        const QRect r = rect();
        p.setPen(borderColor_);
        p.drawRect(r.adjusted(0, 0, -1, -1));
        // Without Ctl3D both inner lines take the list's colour, so only the outer border stands
        // out; with it, a dark top-left and a light bottom-right line make the face look sunken.
        const QColor dark = ctl3D_ ? QColor(64, 64, 64) : color_;
        const QColor light = ctl3D_ ? QColor(200, 208, 212) : color_;
        const QRect in = r.adjusted(1, 1, -1, -1);
        p.setPen(dark);
        p.drawLine(in.topLeft(), in.topRight());
        p.drawLine(in.topLeft(), in.bottomLeft());
        p.setPen(light);
        p.drawLine(in.bottomLeft(), in.bottomRight());
        p.drawLine(in.topRight(), in.bottomRight());
    }
    return result;
}

void TDizListBox::enterEvent(QEnterEvent* event) {
    QListWidget::enterEvent(event);
    // Repaints the list's face, where the frame is drawn, besides whatever the base class updates.
    update();
}

void TDizListBox::wheelEvent(QWheelEvent* event) {
    QListWidget::wheelEvent(event);
    update();
}

} // namespace korvid
