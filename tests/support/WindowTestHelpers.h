#pragma once

// What the window tests of every program share: pictures of windows for the docs, the web
// addresses the windows see, and steps that must run inside a modal window's event loop.

#include "Settings.h"

#include <QString>
#include <QTimer>
#include <QWidget>

#include <functional>

namespace korvid::test {

// Saves a picture of a window when KORVID_SCREENSHOT_DIR names a folder (for the docs).
inline void screenshot(QWidget* w, const QString& name) {
    const QString dir = qEnvironmentVariable("KORVID_SCREENSHOT_DIR");
    if (!dir.isEmpty())
        w->grab().save(dir + QLatin1Char('/') + name + QStringLiteral(".png"));
}

// The web site and update service addresses the windows opened from now on see, over whatever the
// build installed beside the programs; an empty one is none.
inline void setWebAddresses(const QString& site, const QString& updateService) {
    korvid::Settings settings;
    settings.writeString(QStringLiteral("Website"), site);
    settings.writeString(QStringLiteral("UpdateService"), updateService);
    settings.sync();
}

// Runs `step` once `w` is visible: a modal window blocks the test's own code until it closes,
// so whatever the test does with it has to run from inside its event loop.
inline void whenShown(QWidget* w, std::function<void()> step) {
    auto* timer = new QTimer(w); // gone with the window if it never shows
    timer->setInterval(20);
    QObject::connect(timer, &QTimer::timeout, [timer, w, step] {
        if (!w->isVisible())
            return;
        timer->stop();
        timer->deleteLater();
        step();
    });
    timer->start();
}

} // namespace korvid::test
