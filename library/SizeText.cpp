#include "SizeText.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace korvid {

QString generalFloatText(double value, int precision, const QString& decimalPoint) {
    if (value == 0 || !std::isfinite(value))
        return value == 0 ? QStringLiteral("0") : QString::number(value);
    char buf[64];
    // d.ddddE±x with `precision` significant digits, correctly rounded.
    std::snprintf(buf, sizeof buf, "%.*e", precision - 1, std::fabs(value));
    char* e = std::strchr(buf, 'e');
    const int exponent = std::atoi(e + 1);
    QString digits;
    for (char* p = buf; p < e; ++p)
        if (*p >= '0' && *p <= '9')
            digits += QLatin1Char(*p);
    while (digits.size() > 1 && digits.endsWith(QLatin1Char('0')))
        digits.chop(1);

    QString text = value < 0 ? QStringLiteral("-") : QString();
    if (exponent >= precision || std::fabs(value) < 0.00001) {
        text += digits.left(1);
        if (digits.size() > 1)
            text += decimalPoint + digits.mid(1);
        text += QLatin1Char('E') + QString::number(exponent);
        return text;
    }
    if (exponent < 0) {
        text += QLatin1Char('0') + decimalPoint + QString(-exponent - 1, QLatin1Char('0')) + digits;
    } else if (digits.size() <= exponent + 1) {
        text += digits + QString(exponent + 1 - digits.size(), QLatin1Char('0'));
    } else {
        text += digits.left(exponent + 1) + decimalPoint + digits.mid(exponent + 1);
    }
    return text;
}

QString songSizeText(qint64 bytes, const QString& decimalPoint) {
    QString text = generalFloatText(double(bytes) / 1024 / 1024, 15, decimalPoint);
    const qsizetype dot = text.indexOf(QLatin1Char('.'));
    if (dot >= 0)
        text.truncate(dot + 3);
    return text + QStringLiteral("MB");
}

} // namespace korvid
