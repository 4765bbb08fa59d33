#pragma once

#include <QString>
#include <QWidget>

namespace korvid::test {

// Saves a picture of a window when KORVID_SCREENSHOT_DIR names a folder (for the docs).
inline void screenshot(QWidget* w, const QString& name) {
    const QString dir = qEnvironmentVariable("KORVID_SCREENSHOT_DIR");
    if (!dir.isEmpty())
        w->grab().save(dir + QLatin1Char('/') + name + QStringLiteral(".png"));
}

} // namespace korvid::test
