/*
 * Checks songSizeText, which writes a byte count as megabytes cut to two places after a "." point,
 * and generalFloatText, which writes a number with up to 15 significant digits and switches to an
 * exponent at the edges. Fixed tables pin the edge cases. 20,000 seeded random values are then
 * held against a reference form built from the C library's own rounding.
 */
#include "SizeText.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>

using korvid::generalFloatText;
using korvid::songSizeText;

namespace {

// 3,623,878 bytes are 3.45599937 MB. The places past the second are cut, not rounded, so the text
// is 3.45 and not 3.46.
TEST(SizeText, MegabytesCutTwoPlacesBehindADot) {
    const struct {
        qint64 bytes;
        const char* point;
        const char* text;
    } cases[] = {
        {1000000, ".", "0.95MB"},
        {1572864, ".", "1.5MB"},
        {2097152, ".", "2MB"},
        {0, ".", "0MB"},
        {5, ".", "4.76MB"}, // 4.76837158203125E-6: the cut applies to the mantissa
        {3623878, ".", "3.45MB"},
        {3623878, ",", "3,45599937438965MB"}, // only "." is looked for
        {1073741824000LL, ".", "1024000MB"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(songSizeText(c.bytes, QString::fromLatin1(c.point)), QString::fromLatin1(c.text))
            << c.bytes;
}

TEST(SizeText, GeneralFormSwitchesToExponentAtTheEdges) {
    const struct {
        double value;
        const char* text;
    } cases[] = {
        {0.00001, "0.00001"},
        {0.000009, "9E-6"},
        {0.5, "0.5"},
        {123456789012345.0, "123456789012345"},
        {1234567890123456.0, "1.23456789012346E15"},
        {1.0 / 3, "0.333333333333333"},
        {-2.5, "-2.5"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(generalFloatText(c.value, 15, QStringLiteral(".")), QString::fromLatin1(c.text)) << c.value;
}

// The digits as the C library prints them, put together as the general form puts them: the
// form's rules written out plainly, against which the text built in place is checked.
QString printfGeneralForm(double value, const QString& point) {
    if (value == 0)
        return QStringLiteral("0");
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.14e", std::fabs(value));
    const char* e = std::strchr(buf, 'e');
    const int exponent = std::atoi(e + 1);
    QString digits;
    for (const char* p = buf; p < e; ++p)
        if (*p != '.')
            digits += QLatin1Char(*p);
    while (digits.size() > 1 && digits.endsWith(QLatin1Char('0')))
        digits.chop(1);
    const QString sign = value < 0 ? QStringLiteral("-") : QString();
    // Exponents of 15 or more, and magnitudes below 0.00001, take the exponent form. It has a
    // point only when more than one digit is left.
    if (exponent >= 15 || std::fabs(value) < 0.00001)
        return sign + digits.left(1) + (digits.size() > 1 ? point + digits.mid(1) : QString()) +
               QStringLiteral("E%1").arg(exponent);
    // A negative exponent e puts -e-1 zeros after the point: 0.00001 has exponent -5, so four
    // zeros precede the 1.
    if (exponent < 0)
        return sign + QStringLiteral("0") + point + QString(-exponent - 1, QLatin1Char('0')) + digits;
    // When the digits end before the point, zeros fill up to it: 1024000 has digits 1024 and
    // exponent 6, so three zeros follow.
    if (digits.size() <= exponent + 1)
        return sign + digits + QString(exponent + 1 - digits.size(), QLatin1Char('0'));
    return sign + digits.left(exponent + 1) + point + digits.mid(exponent + 1);
}

TEST(SizeText, EveryDigitAsTheCLibraryRoundsIt) {
    // The fixed seed keeps every run on the same values.
    std::mt19937_64 random(7);
    for (int i = 0; i < 20000; ++i) {
        // Sizes of every magnitude a file has, and values across the form's edges.
        const qint64 bytes = qint64(random() >> (random() % 64));
        // 53 random bits are scaled by a power of two from -110 to 9, and every seventh value is
        // negative, so values cross both edges of the form.
        const double value = std::ldexp(double(random() >> 11), int(random() % 120) - 110) * (i % 7 ? 1 : -1);
        EXPECT_EQ(generalFloatText(double(bytes) / 1024 / 1024, 15, QStringLiteral(".")),
                  printfGeneralForm(double(bytes) / 1024 / 1024, QStringLiteral(".")))
            << bytes;
        EXPECT_EQ(generalFloatText(value, 15, QStringLiteral(",")),
                  printfGeneralForm(value, QStringLiteral(",")))
            << value;
    }
}

} // namespace
