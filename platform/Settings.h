#pragma once

#include <QSettings>
#include <QString>

namespace korvid {

// The user's settings of the suite, one store shared by all its programs:
// QSettings("Korvid", "Korvid iPod Copy"), i.e. ~/.config/Korvid/Korvid iPod Copy.conf.
// Values are named as the programs name them ("SP", "RS", ...). A value that is missing or does
// not read as the asked type gives the default. Writes create the store as needed.
class Settings {
public:
    Settings();

    bool contains(const QString& name) const;
    QString readString(const QString& name, const QString& defaultValue = {}) const;
    int readInteger(const QString& name, int defaultValue) const;
    bool readBool(const QString& name, bool defaultValue) const;

    void writeString(const QString& name, const QString& value);
    void writeInteger(const QString& name, int value);
    void writeBool(const QString& name, bool value);
    void remove(const QString& name);

    // Writes pending changes; false when the store cannot be written.
    bool sync();

    QString fileName() const { return settings_.fileName(); }

private:
    QSettings settings_;
};

} // namespace korvid
