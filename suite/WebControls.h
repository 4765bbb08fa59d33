#pragma once

// The controls of a window that open the suite's web pages or its update service. Where the
// installation sets no address for one (suite/Website.h), its controls are disabled and their
// tooltip says why, so that nothing on a window looks live and does nothing:
//
//     webControls_.add(XP_Button5, suite::WebLink::Site);
//     webControls_.add(CheckUpdate1, suite::WebLink::UpdateService);
//     ...
//     webControls_.update(); // at every show: the settings may have changed meanwhile

#include "Website.h"

#include <QList>
#include <QPointer>
#include <QString>

class QAction;
class QWidget;

namespace suite {

class WebControls {
public:
    void add(QWidget* control, WebLink link);
    void add(QAction* action, WebLink link);

    // Enables each control whose address is set, with its own tooltip, and disables the others
    // with the reason as their tooltip.
    void update();

private:
    template <class Control> struct Entry {
        QPointer<Control> control;
        WebLink link;
        QString toolTip; // its own, shown while it is on
    };
    QList<Entry<QWidget>> widgets_;
    QList<Entry<QAction>> actions_;
};

} // namespace suite
