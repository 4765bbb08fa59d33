#include "ProgressLine.h"

namespace ipodexport {

QString byteText(qint64 bytes) {
    static const char* const units[] = {"B", "KiB", "MiB", "GiB", "TiB"};
    double value = double(bytes);
    int unit = 0;
    while (value >= 1024 && unit < 4) {
        value /= 1024;
        ++unit;
    }
    return unit == 0 ? QStringLiteral("%1 B").arg(bytes)
                     : QStringLiteral("%1 %2")
                           .arg(value, 0, 'f', value < 10 ? 1 : 0)
                           .arg(QLatin1String(units[unit]));
}

QString durationText(qint64 seconds) {
    const qint64 h = seconds / 3600, m = seconds / 60 % 60, s = seconds % 60;
    return h > 0 ? QStringLiteral("%1:%2:%3")
                       .arg(h)
                       .arg(m, 2, 10, QLatin1Char('0'))
                       .arg(s, 2, 10, QLatin1Char('0'))
                 : QStringLiteral("%1:%2").arg(m).arg(s, 2, 10, QLatin1Char('0'));
}

QString ProgressLine::text(const korvid::exporting::Progress& p, qint64 bytesMoved, qint64 elapsedMs,
                           Draw draw) {
    if (p.checking)
        return QStringLiteral("checking the player's files: %1/%2").arg(p.filesDone).arg(p.filesTotal);
    QString line = QStringLiteral("%1/%2 files, %3 of %4")
                       .arg(p.filesDone)
                       .arg(p.filesTotal)
                       .arg(byteText(p.bytesDone), byteText(p.bytesTotal));
    if (bytesMoved > 0) {
        const double rate = double(bytesMoved) / (std::max<double>(elapsedMs, 1) / 1000.0);
        line += QStringLiteral(", %1/s").arg(byteText(qint64(rate)));
        // Once the run has ended nothing is left to wait for, whatever it did not copy.
        const qint64 left = p.bytesTotal - p.bytesDone;
        if (draw != Final && rate > 0 && left > 0)
            line += QStringLiteral(", %1 left").arg(durationText(qint64(double(left) / rate) + 1));
    }
    return line;
}

void ProgressLine::show(const korvid::exporting::Progress& p, qint64 bytesMoved, Draw draw) {
    const qint64 now = clock_.elapsed();
    if (draw != Final && now - lastDrawn_ < 100)
        return;
    lastDrawn_ = now;
    std::fprintf(out_, "\r%s\x1b[K", qPrintable(text(p, bytesMoved, now, draw)));
    std::fflush(out_);
    drawn_ = true;
}

void ProgressLine::clear() {
    if (drawn_) {
        std::fputs("\r\x1b[K", out_);
        std::fflush(out_);
    }
}

} // namespace ipodexport
