#pragma once

#include <QKeyEvent>

namespace korvid {

// How the suite's push buttons answer keys: Enter (plain or from the keypad) clicks at once and
// its key-up then finds no key-down of its own, so one press is one click; Space shows the
// button pressed on key-down and clicks on key-up. A button keeps one of these and tells it
// when focus leaves.
class ButtonKeys {
public:
    // True when the key is the button's; `press(bool)` shows or clears the pressed look.
    template <typename Press, typename Click>
    bool keyPress(const QKeyEvent* event, Press press, Click click) {
        const bool plain = !(event->modifiers() & ~Qt::KeypadModifier);
        if (plain && (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter)) {
            if (!event->isAutoRepeat())
                click();
            return true;
        }
        if (plain && event->key() == Qt::Key_Space) {
            if (!event->isAutoRepeat()) {
                spaceDown_ = true;
                press(true);
            }
            return true;
        }
        return false;
    }

    template <typename Press, typename Click>
    bool keyRelease(const QKeyEvent* event, Press press, Click click) {
        if (event->key() != Qt::Key_Space || event->isAutoRepeat() || !spaceDown_)
            return false;
        spaceDown_ = false;
        press(false);
        click();
        return true;
    }

    void focusLost() { spaceDown_ = false; }

private:
    bool spaceDown_ = false;
};

} // namespace korvid
