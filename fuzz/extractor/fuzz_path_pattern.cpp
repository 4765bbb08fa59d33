// Any pattern against any path: matching ends, in time polynomial in the two lengths (many
// stars against a long name included).
//
// Input: one flag byte (bit 0: -r), then UTF-16 units; the pattern runs up to the first zero
// unit, the path is the rest, cut to the longest path the catalog keeps.

#include "PathPattern.h"

#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace extractor;
    if (size < 1)
        return 0;
    const bool recursive = data[0] & 1;
    QString units;
    for (size_t i = 1; i + 1 < size; i += 2)
        units += QChar(char16_t(data[i] | data[i + 1] << 8));
    const qsizetype split = units.indexOf(QChar(0));
    const QString pattern = split < 0 ? units : units.left(split);
    const QString path = split < 0 ? QString() : units.mid(split + 1).left(4096);
    const QString name = path.section(QLatin1Char('/'), -1);
    (void)PathPattern(pattern, recursive).matches(path, name);
    // A lone star matches everything; a pattern without wildcards matches the path it spells.
    if (!PathPattern(QStringLiteral("*"), recursive).matches(path, name))
        std::abort();
    const bool literal = !pattern.contains(QLatin1Char('*')) && !pattern.contains(QLatin1Char('?'));
    if (literal && !PathPattern(pattern, false).matches(pattern, QString()))
        std::abort();
    return 0;
}
