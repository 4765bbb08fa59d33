#include "WebControls.h"

#include <QAction>
#include <QMenu>
#include <QWidget>

namespace suite {

namespace {

template <class Control> void showState(Control& control, bool on, const QString& ownToolTip, WebLink link) {
    control.setEnabled(on);
    control.setToolTip(on ? ownToolTip : noAddressReason(link));
}

} // namespace

void WebControls::add(QWidget* control, WebLink link) {
    widgets_.append({control, link, control->toolTip()});
}

void WebControls::add(QAction* action, WebLink link) {
    // An action without a tooltip of its own reports its text as one.
    actions_.append({action, link, action->toolTip() == action->iconText() ? QString() : action->toolTip()});
}

void WebControls::update() {
    const bool siteSet = hasAddress(WebLink::Site);
    const bool serviceSet = hasAddress(WebLink::UpdateService);
    auto on = [&](WebLink link) {
        return link == WebLink::Site ? siteSet : serviceSet;
    };
    for (const Entry<QWidget>& e : std::as_const(widgets_))
        if (e.control)
            showState(*e.control, on(e.link), e.toolTip, e.link);
    for (const Entry<QAction>& e : std::as_const(actions_)) {
        if (!e.control)
            continue;
        showState(*e.control, on(e.link), e.toolTip, e.link);
        // A menu shows its items' tooltips only when asked to; items without one show none.
        for (QObject* shownIn : e.control->associatedObjects())
            if (auto* menu = qobject_cast<QMenu*>(shownIn))
                menu->setToolTipsVisible(true);
    }
}

} // namespace suite
