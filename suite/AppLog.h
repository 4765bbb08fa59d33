#pragma once

#include <QString>

namespace suite {

// A program's log of caught errors: an INI file in the data folder with one section, one line
// per event keyed by the local date and time, so a second event within the same second replaces
// the first. Logging never fails loudly.
class AppLog {
public:
    AppLog(QString fileName, QString section);

    void write(const QString& text) const;
    QString filePath() const;
    QString section() const { return section_; }

    // The key of a line written now: the short date and the long time of the user's locale.
    static QString timeKey();

private:
    QString fileName_;
    QString section_;
};

} // namespace suite
