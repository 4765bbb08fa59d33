#pragma once

#include <QObject>

class QWidget;

namespace korvid {

// A control that the window's Enter and Escape keys can click: the default and cancel buttons.
class TDialogKeyTarget {
public:
    virtual ~TDialogKeyTarget() = default;
    virtual bool Default() const = 0;
    virtual bool Cancel() const = 0;
    virtual void Click() = 0;
};

// Watches one window for Enter and Escape that no control took for itself: the first default
// button (Enter) or cancel button (Escape) that could take the focus is clicked and the key ends
// there. A focused button answers Enter itself, so it never reaches here.
class TDialogKeys : public QObject {
    Q_OBJECT
public:
    // Installs the watcher on `widget`'s window unless it has one; safe to call again and again.
    static void install(QWidget* widget);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    explicit TDialogKeys(QWidget* window);
};

} // namespace korvid
