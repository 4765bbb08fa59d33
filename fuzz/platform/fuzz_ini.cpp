// Any bytes as a profile file. Parsing and writing back is stable, and a value that is written
// is read back as written (less the blanks and line breaks a value cannot hold).

#include "IniDocument.h"

#include <cstdlib>

using korvid::IniDocument;

namespace {
QString throughUtf8(const QString& s) {
    return QString::fromUtf8(s.toUtf8());
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    IniDocument doc = IniDocument::parse(bytes);
    const QByteArray once = doc.serialize();
    if (IniDocument::parse(once).serialize() != once)
        std::abort();
    for (const QString& section : doc.sections()) {
        for (const QString& key : doc.keys(section))
            (void)doc.value(section, key);
    }
    // the last line (if any) as the section, key and value of a write
    const QString text = QString::fromUtf8(bytes.split('\n').last());
    const QString key = throughUtf8(text.left(8));
    if (!doc.setValue(text, key, text))
        return 0;
    const auto back = doc.value(text, key);
    if (!back)
        std::abort();
    QString expected = QString(text).replace(QLatin1Char('\r'), QLatin1Char(' ')).trimmed();
    // reading drops one pair of enclosing quotes, as profile files do
    if (expected.size() >= 2 &&
        (expected.front() == QLatin1Char('"') || expected.front() == QLatin1Char('\'')) &&
        expected.back() == expected.front())
        expected = expected.mid(1, expected.size() - 2);
    if (*back != expected)
        std::abort();
    return 0;
}
