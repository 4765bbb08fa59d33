#pragma once

#include <QFontMetrics>
#include <QString>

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

} // namespace korvid
