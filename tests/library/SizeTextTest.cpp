#include "SizeText.h"

#include <gtest/gtest.h>

using korvid::generalFloatText;
using korvid::songSizeText;

namespace {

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

} // namespace
