#pragma once

// What the control tests share: a shown, active window to put controls on, mouse events that
// carry modifiers while moving, and a counter of paint events.

#include "TestEnv.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QMouseEvent>
#include <QTest>
#include <QWidget>

namespace korvid::test {

class ShownWindow : public ::testing::Test {
protected:
    void SetUp() override {
        window.resize(640, 480);
        window.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
        window.activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    }

    QWidget window;
};

// QTest moves the mouse without modifiers; a drag with Ctrl held needs them on every step.
inline void dragTo(QWidget* w, QPoint pos, Qt::KeyboardModifiers mods = Qt::NoModifier) {
    QMouseEvent move(QEvent::MouseMove, QPointF(pos), w->mapToGlobal(QPointF(pos)), Qt::NoButton,
                     Qt::LeftButton, mods);
    QApplication::sendEvent(w, &move);
}

// Counts the paint events a widget receives.
class PaintCounter : public QObject {
public:
    explicit PaintCounter(QWidget* w) { w->installEventFilter(this); }
    int count = 0;

protected:
    bool eventFilter(QObject*, QEvent* e) override {
        if (e->type() == QEvent::Paint)
            ++count;
        return false;
    }
};

// Lets queued layout and paint work run.
inline void settle() {
    for (int i = 0; i < 3; ++i)
        QApplication::processEvents();
}

} // namespace korvid::test
