#pragma once

#include "ExportRun.h"

#include <QElapsedTimer>

#include <cstdio>

namespace ipodexport {

// One line on a terminal, rewritten in place: files, bytes, rate and time left.
class ProgressLine {
public:
    enum Draw { Throttled, Final };
    explicit ProgressLine(FILE* out) : out_(out) { clock_.start(); }
    // Redraws at most ten times a second; the final line is always drawn, and says no time left.
    void show(const korvid::exporting::Progress& p, qint64 bytesMoved, Draw draw = Throttled);
    // The line's text after `elapsedMs`.
    static QString text(const korvid::exporting::Progress& p, qint64 bytesMoved, qint64 elapsedMs, Draw draw);
    // Clears the line so that another can be printed in its place.
    void clear();
    qint64 elapsedMs() const { return clock_.elapsed(); }

private:
    FILE* out_;
    QElapsedTimer clock_;
    qint64 lastDrawn_ = -1000;
    bool drawn_ = false;
};

// 1.5 GiB, 230 MiB, 12 KiB, 17 B.
QString byteText(qint64 bytes);
// 1:02:03 or 4:05.
QString durationText(qint64 seconds);

} // namespace ipodexport
