/*
 * Shows a menu at a given screen point or as a control's context menu, mapping the control's click
 * point to the screen, and re-emits aboutToShow as OnPopup.
 */
#include "DizMenus.h"

namespace korvid {

TDizPopupMenu::TDizPopupMenu(QWidget* parent) : QMenu(parent) {
    connect(this, &QMenu::aboutToShow, this, [this] { Q_EMIT OnPopup(this); });
}

void TDizPopupMenu::Popup(int X, int Y) {
    popup(QPoint(X, Y));
}

void TDizPopupMenu::AttachTo(QWidget* control) {
    control->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(control, &QWidget::customContextMenuRequested, this,
            [this, control](const QPoint& pos) { popup(control->mapToGlobal(pos)); });
}

} // namespace korvid
