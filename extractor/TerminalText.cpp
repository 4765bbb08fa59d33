#include "TerminalText.h"

namespace extractor {

namespace {

bool isControl(char16_t u) {
    return u < 0x20 || (u >= 0x7F && u <= 0x9F);
}

bool reordersDisplay(char16_t u) {
    return u == 0x200E || u == 0x200F || (u >= 0x2028 && u <= 0x202E) || (u >= 0x2066 && u <= 0x2069);
}

int hexValue(QChar c) {
    const char16_t u = c.unicode();
    if (u >= '0' && u <= '9')
        return u - '0';
    if (u >= 'A' && u <= 'F')
        return u - 'A' + 10;
    if (u >= 'a' && u <= 'f')
        return u - 'a' + 10;
    return -1;
}

// The value of `count` hex digits at `at`, or -1.
int hexAt(const QString& s, qsizetype at, qsizetype count) {
    if (at < 0 || at + count > s.size())
        return -1;
    int v = 0;
    for (qsizetype i = at; i < at + count; ++i) {
        const int d = hexValue(s[i]);
        if (d < 0)
            return -1;
        v = v * 16 + d;
    }
    return v;
}

QString hex(char16_t u, int digits) {
    return QString::number(uint(u), 16).toUpper().rightJustified(digits, QLatin1Char('0'));
}

} // namespace

QString terminalText(const QString& text) {
    QString out;
    out.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char16_t u = text[i].unicode();
        const bool paired = QChar::isHighSurrogate(u) && i + 1 < text.size() && text[i + 1].isLowSurrogate();
        if (paired) {
            out += text[i];
            out += text[++i];
        } else if (u == '\\') {
            out += QLatin1String("\\\\");
        } else if (isControl(u)) {
            out += QLatin1String("\\x") + hex(u, 2);
        } else if (reordersDisplay(u) || QChar::isSurrogate(u)) {
            out += QLatin1String("\\u{") + hex(u, 4) + QLatin1Char('}');
        } else {
            out += text[i];
        }
    }
    return out;
}

QString fromTerminalText(const QString& text) {
    QString out;
    out.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (text[i] != QLatin1Char('\\') || i + 1 >= text.size()) {
            out += text[i];
            continue;
        }
        const QChar next = text[i + 1];
        if (next == QLatin1Char('\\')) {
            out += next;
            ++i;
        } else if (const int v = hexAt(text, i + 2, 2); next == QLatin1Char('x') && v >= 0) {
            out += QChar(char16_t(v));
            i += 3;
        } else if (const int w = hexAt(text, i + 3, 4);
                   next == QLatin1Char('u') && w >= 0 && i + 7 < text.size() &&
                   text[i + 2] == QLatin1Char('{') && text[i + 7] == QLatin1Char('}')) {
            out += QChar(char16_t(w));
            i += 7;
        } else {
            out += text[i];
        }
    }
    return out;
}

} // namespace extractor
