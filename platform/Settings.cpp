/*
 * Wraps one QSettings store and reads integers and booleans back through their text, so a value
 * written by writeInteger or writeBool reads back from its string form.
 */
#include "Settings.h"

namespace korvid {

Settings::Settings() : settings_(QStringLiteral("Korvid"), QStringLiteral("Korvid iPod Copy")) {}

bool Settings::contains(const QString& name) const {
    return settings_.contains(name);
}

QString Settings::readString(const QString& name, const QString& defaultValue) const {
    const QVariant v = settings_.value(name);
    // Only a missing value gives the default; a value stored as an empty string reads as empty.
    return v.isValid() ? v.toString() : defaultValue;
}

int Settings::readInteger(const QString& name, int defaultValue) const {
    bool ok = false;
    // Surrounding spaces are ignored: " 42 " reads as 42, while "4.5" or "abc" gives the default.
    const int v = settings_.value(name).toString().trimmed().toInt(&ok);
    return ok ? v : defaultValue;
}

bool Settings::readBool(const QString& name, bool defaultValue) const {
    const QString text = settings_.value(name).toString().trimmed();
    if (text.compare(QLatin1String("true"), Qt::CaseInsensitive) == 0)
        return true;
    if (text.compare(QLatin1String("false"), Qt::CaseInsensitive) == 0)
        return false;
    bool ok = false;
    const int v = text.toInt(&ok);
    // Besides true and false in any case, an integer reads as true when it is nonzero; "yes" gives
    // the default.
    return ok ? v != 0 : defaultValue;
}

void Settings::writeString(const QString& name, const QString& value) {
    settings_.setValue(name, value);
}

void Settings::writeInteger(const QString& name, int value) {
    settings_.setValue(name, value);
}

void Settings::writeBool(const QString& name, bool value) {
    settings_.setValue(name, value);
}

void Settings::remove(const QString& name) {
    settings_.remove(name);
}

bool Settings::sync() {
    settings_.sync();
    return settings_.status() == QSettings::NoError;
}

} // namespace korvid
