#include "FileNames.h"

namespace suite {

bool isNameControl(QChar c) {
    return c.unicode() < 0x20 || (c.unicode() >= 0x7F && c.unicode() <= 0x9F);
}

QString withoutUnsafeNameChars(const QString& name) {
    QString out;
    out.reserve(name.size());
    for (qsizetype i = 0; i < name.size(); ++i) {
        const QChar c = name[i];
        if (c.isHighSurrogate() && i + 1 < name.size() && name[i + 1].isLowSurrogate()) {
            out += c;
            out += name[++i];
        } else if (!c.isSurrogate() && !isNameControl(c) && c != QLatin1Char('/')) {
            out += c;
        }
    }
    return out;
}

} // namespace suite
