#include "ErrorLog.h"

#include "Folders.h"
#include "IniFile.h"

#include <QDateTime>
#include <QLocale>

namespace music {

QString TLogClass::logFile() {
    return korvid::dataFolder() + QStringLiteral("apces.cnt");
}

QString TLogClass::timeKey() {
    const QLocale locale = QLocale::system();
    QString timeFormat = locale.timeFormat(QLocale::LongFormat);
    timeFormat.remove(QLatin1Char('t')); // the time zone has no place in a local time of day
    const QDateTime now = QDateTime::currentDateTime();
    return locale.toString(now.date(), QLocale::ShortFormat) + QLatin1Char(' ') +
           locale.toString(now.time(), timeFormat.trimmed());
}

void TLogClass::CreateErrorLog(const QString& Err) {
    korvid::IniFile(logFile()).writeString(QStringLiteral("Error Log"), timeKey(), Err);
}

} // namespace music
