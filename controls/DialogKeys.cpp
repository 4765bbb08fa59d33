#include "DialogKeys.h"

#include <QKeyEvent>
#include <QWidget>

namespace korvid {

TDialogKeys::TDialogKeys(QWidget* window) : QObject(window) {
    setObjectName(QStringLiteral("korvid_dialogkeys"));
    window->installEventFilter(this);
}

void TDialogKeys::install(QWidget* widget) {
    QWidget* window = widget ? widget->window() : nullptr;
    if (!window || window->findChild<TDialogKeys*>(QString(), Qt::FindDirectChildrenOnly))
        return;
    new TDialogKeys(window);
}

bool TDialogKeys::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() != QEvent::KeyPress)
        return false;
    auto* key = static_cast<QKeyEvent*>(event);
    const bool enter = key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter;
    const bool escape = key->key() == Qt::Key_Escape;
    if ((!enter && !escape) || (key->modifiers() & ~Qt::KeypadModifier))
        return false;
    auto* window = static_cast<QWidget*>(watched);
    for (QWidget* w : window->findChildren<QWidget*>()) {
        auto* target = dynamic_cast<TDialogKeyTarget*>(w);
        if (!target || w->window() != window || !w->isVisible() || !w->isEnabled())
            continue;
        if ((enter && target->Default()) || (escape && target->Cancel())) {
            target->Click();
            return true;
        }
    }
    return false;
}

} // namespace korvid
