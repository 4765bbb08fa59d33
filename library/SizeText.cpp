#include "SizeText.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace korvid {

QString generalFloatText(double value, int precision, const QString& decimalPoint) {
    if (value == 0 || !std::isfinite(value))
        return value == 0 ? QStringLiteral("0") : QString::number(value);
    // d.ddddde±x with `precision` significant digits, correctly rounded.
    char sci[160];
    const auto written = std::to_chars(sci, sci + sizeof sci, std::fabs(value), std::chars_format::scientific,
                                       std::clamp(precision, 1, 100) - 1);
    const char* e = std::find(sci, written.ptr, 'e');
    int exponent = 0;
    std::from_chars(e + (e[1] == '+' ? 2 : 1), written.ptr, exponent);
    char digits[160];
    qsizetype count = 0;
    for (const char* p = sci; p < e; ++p)
        if (*p >= '0' && *p <= '9')
            digits[count++] = *p;
    while (count > 1 && digits[count - 1] == '0')
        --count;
    auto digitsFrom = [&](qsizetype from, qsizetype n = -1) {
        from = std::min(from, count);
        return QLatin1StringView(digits + from, n < 0 ? count - from : std::min(n, count - from));
    };

    // Built in place: a size text is made for every song of a load.
    QString text;
    text.reserve(count + 16 + decimalPoint.size() + std::abs(exponent));
    if (value < 0)
        text += QLatin1Char('-');
    if (exponent >= precision || std::fabs(value) < 0.00001) {
        text += digitsFrom(0, 1);
        if (count > 1)
            text += decimalPoint + digitsFrom(1);
        text += QLatin1Char('E');
        text += QString::number(exponent);
        return text;
    }
    if (exponent < 0) {
        text += QLatin1Char('0');
        text += decimalPoint;
        text.append(QString(-exponent - 1, QLatin1Char('0')));
        text += digitsFrom(0);
    } else if (count <= exponent + 1) {
        text += digitsFrom(0);
        text.append(QString(exponent + 1 - count, QLatin1Char('0')));
    } else {
        text += digitsFrom(0, exponent + 1);
        text += decimalPoint;
        text += digitsFrom(exponent + 1);
    }
    return text;
}

QString songSizeText(qint64 bytes, const QString& decimalPoint) {
    QString text = generalFloatText(double(bytes) / 1024 / 1024, 15, decimalPoint);
    const qsizetype dot = text.indexOf(QLatin1Char('.'));
    if (dot >= 0)
        text.truncate(dot + 3);
    return text += QLatin1StringView("MB");
}

} // namespace korvid
