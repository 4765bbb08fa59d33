#pragma once

#include <QString>
#include <QStringList>

namespace korvid {

// A profile (INI) file read and written with Windows profile semantics (see IniDocument):
// sections and keys without regard to case, the value is the rest of the line, a missing file
// or key gives the default. Every call reads the file afresh, so two objects on one file (or
// two programs) always see each other's writes. A write rewrites the whole file atomically
// (written beside it, then renamed over it): a reader sees the old or the new file, never a
// half-written one. Texts are UTF-8. Writes report failure by returning false; nothing throws.
class IniFile {
public:
    explicit IniFile(QString fileName) : fileName_(std::move(fileName)) {}
    const QString& fileName() const { return fileName_; }

    QString readString(const QString& section, const QString& key, const QString& defaultValue = {}) const;
    // Decimal with an optional sign, or hexadecimal after "$" or "0x"; anything else gives the default.
    int readInteger(const QString& section, const QString& key, int defaultValue) const;
    // Stored as an integer: 0 is false, any other number true; anything else gives the default.
    bool readBool(const QString& section, const QString& key, bool defaultValue) const;
    bool valueExists(const QString& section, const QString& key) const;
    bool sectionExists(const QString& section) const;
    QStringList sections() const;
    QStringList keys(const QString& section) const;

    bool writeString(const QString& section, const QString& key, const QString& value);
    bool writeInteger(const QString& section, const QString& key, int value);
    bool writeBool(const QString& section, const QString& key, bool value); // "1" or "0"
    bool deleteKey(const QString& section, const QString& key);
    bool eraseSection(const QString& section);

private:
    QString fileName_;
};

} // namespace korvid
