#pragma once

#include <QMenu>

namespace korvid {

// The suite's popup menu: shown by code at a computed screen point, or as a control's context
// menu. OnPopup runs just before it opens, so items can be enabled to suit the moment.
class TDizPopupMenu : public QMenu {
    Q_OBJECT
public:
    explicit TDizPopupMenu(QWidget* parent = nullptr);

    // Shows the menu at a screen point and returns at once.
    void Popup(int X, int Y);
    // Makes the menu `control`'s context menu (right click, or the menu key).
    void AttachTo(QWidget* control);

Q_SIGNALS:
    void OnPopup(QObject* Sender);
};

} // namespace korvid
