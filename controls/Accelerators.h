#pragma once

#include <QFontMetrics>
#include <QKeySequence>
#include <QString>
#include <QWidget>

namespace korvid {

// A caption as shown: "&" marks the accelerator character and "&&" stands for one "&".
inline QString ShownCaption(const QString& caption) {
    QString shown;
    shown.reserve(caption.size());
    for (qsizetype i = 0; i < caption.size(); ++i) {
        if (caption[i] == QLatin1Char('&') && i + 1 < caption.size())
            ++i;
        else if (caption[i] == QLatin1Char('&'))
            continue;
        shown.append(caption[i]);
    }
    return shown;
}

// Width of a caption as drawn, without its accelerator marks.
inline int CaptionWidth(const QFontMetrics& fm, const QString& caption) {
    return fm.horizontalAdvance(ShownCaption(caption));
}

// Gives `w` the accelerator of `caption` (Alt + the letter after "&") in place of the one it had
// as `oldId`; returns the new shortcut id, 0 when the caption has none.
inline int RegrabAccelerator(QWidget* w, int oldId, const QString& caption) {
    if (oldId)
        w->releaseShortcut(oldId);
    const QKeySequence key = QKeySequence::mnemonic(caption);
    return key.isEmpty() ? 0 : w->grabShortcut(key);
}

} // namespace korvid
