/*
 * Reads and writes INI values by loading the whole file into an IniDocument on every call, with
 * nothing cached between calls. Reads turn a missing file, section or key into the caller's
 * default. Every write or deletion goes through change, which loads, edits and rewrites the file
 * under one process-wide mutex.
 */
#include "IniFile.h"

#include "IniDocument.h"

#include <QFile>
#include <QMutex>
#include <QSaveFile>

#include <functional>
#include <limits>

namespace korvid {

namespace {

// Profile files are small; a larger one is not one of ours and is not read whole into memory.
constexpr qint64 kMaxProfileSize = 64 * 1024 * 1024;

// An unreadable or oversized file parses as an empty document, so every read then yields its
// default.
IniDocument load(const QString& fileName) {
    QFile f(fileName);
    if (!f.open(QIODevice::ReadOnly) || f.size() > kMaxProfileSize)
        return IniDocument::parse({});
    return IniDocument::parse(f.read(kMaxProfileSize));
}

// Changed makes change rewrite the file, Unchanged returns true without touching it, and Refused
// returns false without writing.
enum class Edit { Changed, Unchanged, Refused };

// Read, change and write back under one lock, so that two threads of a program writing the same
// file (a log) do not drop each other's lines.
bool change(const QString& fileName, const std::function<Edit(IniDocument&)>& edit) {
    // Static, so one lock serves every IniFile object in the process, whatever file it names.
    static QMutex mutex;
    QMutexLocker lock(&mutex);
    IniDocument doc = load(fileName);
    const Edit result = edit(doc);
    if (result != Edit::Changed)
        return result == Edit::Unchanged;
    // QSaveFile renames over the target only on commit, so a failed open or write leaves the old
    // file in place.
    QSaveFile out(fileName);
    if (!out.open(QIODevice::WriteOnly))
        return false;
    out.write(doc.serialize());
    return out.commit();
}

// An optional sign, then "$" or "0x" for hexadecimal, else decimal digits: "-$1F" gives -31 and
// "+0x10" gives 16, while text with no prefix or digit leaves ok false.
bool parseInteger(QString text, int* out) {
    text = text.trimmed();
    bool ok = false;
    qlonglong v = 0;
    const bool negative = text.startsWith(QLatin1Char('-'));
    QString digits = (negative || text.startsWith(QLatin1Char('+'))) ? text.mid(1) : text;
    if (digits.startsWith(QLatin1Char('$')))
        v = digits.mid(1).toLongLong(&ok, 16);
    else if (digits.startsWith(QLatin1String("0x"), Qt::CaseInsensitive))
        v = digits.mid(2).toLongLong(&ok, 16);
    else if (!digits.isEmpty() && digits.front().isDigit())
        v = digits.toLongLong(&ok, 10);
    if (!ok)
        return false;
    v = negative ? -v : v;
    // Checked after negation, so "-2147483648" fits but "2147483648" is rejected.
    if (v < std::numeric_limits<int>::min() || v > std::numeric_limits<int>::max())
        return false;
    *out = int(v);
    return true;
}

} // namespace

QString IniFile::readString(const QString& section, const QString& key, const QString& defaultValue) const {
    return load(fileName_).value(section, key).value_or(defaultValue);
}

int IniFile::readInteger(const QString& section, const QString& key, int defaultValue) const {
    const auto text = load(fileName_).value(section, key);
    int v = defaultValue;
    if (text && parseInteger(*text, &v))
        return v;
    return defaultValue;
}

bool IniFile::readBool(const QString& section, const QString& key, bool defaultValue) const {
    // The default goes in as 1 or 0, and any stored number other than 0, such as "2", reads true.
    return readInteger(section, key, defaultValue ? 1 : 0) != 0;
}

bool IniFile::valueExists(const QString& section, const QString& key) const {
    return load(fileName_).value(section, key).has_value();
}

bool IniFile::sectionExists(const QString& section) const {
    const QStringList all = sections();
    return all.contains(section.trimmed(), Qt::CaseInsensitive);
}

QStringList IniFile::sections() const {
    return load(fileName_).sections();
}

QStringList IniFile::keys(const QString& section) const {
    return load(fileName_).keys(section);
}

bool IniFile::writeString(const QString& section, const QString& key, const QString& value) {
    return change(fileName_, [&](IniDocument& doc) {
        return doc.setValue(section, key, value) ? Edit::Changed : Edit::Refused;
    });
}

bool IniFile::writeInteger(const QString& section, const QString& key, int value) {
    return writeString(section, key, QString::number(value));
}

bool IniFile::writeBool(const QString& section, const QString& key, bool value) {
    return writeString(section, key, value ? QStringLiteral("1") : QStringLiteral("0"));
}

bool IniFile::deleteKey(const QString& section, const QString& key) {
    return change(fileName_, [&](IniDocument& doc) {
        // A missing key counts as Unchanged: the call returns true and the file is not rewritten.
        return doc.removeKey(section, key) ? Edit::Changed : Edit::Unchanged;
    });
}

bool IniFile::eraseSection(const QString& section) {
    return change(fileName_, [&](IniDocument& doc) {
        return doc.removeSection(section) ? Edit::Changed : Edit::Unchanged;
    });
}

} // namespace korvid
