/*
 * Keeps a content widget inside a scroll area, sized to cover the view and its visible children,
 * and refits it when a child is added, removed, moved, resized, shown or hidden, and when the box
 * resizes. Event filters on the content and on each widget child catch these changes, and
 * fitPending_ folds them into one queued fitContent call. Vertical scroll bar changes are
 * re-emitted as OnVScroll, and a one-pixel border is painted on the box's face after the base
 * paint.
 */
#include "DizScrollBox.h"

#include <QChildEvent>
#include <QPainter>
#include <QScrollBar>

namespace korvid {

TDizScrollBox::TDizScrollBox(QWidget* parent) : QScrollArea(parent), content_(new QWidget) {
    setFrameStyle(QFrame::Box | QFrame::Plain);
    setLineWidth(1);
    setWidgetResizable(false);
    setWidget(content_);
    content_->installEventFilter(this);
    verticalScrollBar()->setSingleStep(16);
    connect(verticalScrollBar(), &QScrollBar::valueChanged, this,
            [this](int value) { Q_EMIT OnVScroll(this, value); });
    resize(185, 41);
    fitContent();
}

void TDizScrollBox::SetBorderColor(const QColor& color) {
    borderColor_ = color;
    update();
}

int TDizScrollBox::Position() const {
    return verticalScrollBar()->value();
}

void TDizScrollBox::ScrollLines(int lines) {
    QScrollBar* bar = verticalScrollBar();
    // With the single step of 16 pixels, ScrollLines(-3) moves the view up by 48.
    bar->setValue(bar->value() + lines * bar->singleStep());
}

// The content is as large as the box's view and as its children reach, so the scroll range
// follows the tiles as they are placed and freed.
void TDizScrollBox::fitContent() {
    // Cleared first, so events raised by the resize below can queue another fit.
    fitPending_ = false;
    QRect bounds(QPoint(0, 0), viewport()->size());
    for (QObject* child : content_->children())
        if (auto* w = qobject_cast<QWidget*>(child); w && !w->isHidden())
            bounds |= w->geometry();
    // Adding one to right and bottom turns the united rectangle into a size measured from the
    // content's origin; only extent right of and below the origin counts.
    content_->resize(bounds.right() + 1, bounds.bottom() + 1);
}

bool TDizScrollBox::eventFilter(QObject* watched, QEvent* event) {
    if (watched == content_) {
        if (event->type() == QEvent::ChildAdded) {
            QObject* child = static_cast<QChildEvent*>(event)->child();
            // Filtering each new widget child lets its moves, resizes and visibility changes reach
            // this filter.
            if (child->isWidgetType())
                child->installEventFilter(this);
        }
        if (event->type() == QEvent::ChildAdded || event->type() == QEvent::ChildRemoved ||
            event->type() == QEvent::LayoutRequest) {
            if (!fitPending_) {
                fitPending_ = true;
                // Queued, so a burst of child events leads to a single fit after they are handled.
                QMetaObject::invokeMethod(this, &TDizScrollBox::fitContent, Qt::QueuedConnection);
            }
        }
    } else if (event->type() == QEvent::Move || event->type() == QEvent::Resize ||
               event->type() == QEvent::Show || event->type() == QEvent::Hide) {
        if (!fitPending_) {
            fitPending_ = true;
            QMetaObject::invokeMethod(this, &TDizScrollBox::fitContent, Qt::QueuedConnection);
        }
    }
    // Every event still goes on to the base class; the filter only watches.
    return QScrollArea::eventFilter(watched, event);
}

void TDizScrollBox::resizeEvent(QResizeEvent* event) {
    QScrollArea::resizeEvent(event);
    fitContent();
}

bool TDizScrollBox::event(QEvent* event) {
    const bool result = QScrollArea::event(event);
    if (event->type() == QEvent::Paint) {
        QPainter p(this);
        p.setPen(borderColor_);
        p.drawRect(rect().adjusted(0, 0, -1, -1));
    }
    return result;
}

} // namespace korvid
