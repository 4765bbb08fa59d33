/*
 * Writes one line per event, keyed by the current local time, to an INI file in the data folder.
 * Each write opens the file anew.
 */
#include "AppLog.h"

#include "Folders.h"
#include "IniFile.h"

#include <QDateTime>
#include <QLocale>

namespace suite {

AppLog::AppLog(QString fileName, QString section)
    : fileName_(std::move(fileName)), section_(std::move(section)) {}

QString AppLog::filePath() const {
    return korvid::dataFolder() + fileName_;
}

QString AppLog::timeKey() {
    const QLocale locale = QLocale::system();
    QString timeFormat = locale.timeFormat(QLocale::LongFormat);
    // Removing 't' drops the time-zone part of the locale's long time format, and trimmed then
    // removes any space left at the ends.
    timeFormat.remove(QLatin1Char('t')); // the time zone has no place in a local time of day
    const QDateTime now = QDateTime::currentDateTime();
    return locale.toString(now.date(), QLocale::ShortFormat) + QLatin1Char(' ') +
           locale.toString(now.time(), timeFormat.trimmed());
}

void AppLog::write(const QString& text) const {
    korvid::IniFile(filePath()).writeString(section_, timeKey(), text);
}

} // namespace suite
